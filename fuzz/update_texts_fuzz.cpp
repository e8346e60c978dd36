// The texts an update server controls: the description, the signature file and its trusted
// comment, and (built in, but read by the same code) the key file; and the install journal an
// interrupted install leaves on disk. None may crash, hang or read out of bounds; a signature
// that reads must also go through verification without harm.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/minisign.h"
#include "updater/package_install.h"
#include "updater/update_description.h"
#include "updater/updater.h"
#include "updater/version_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace tilora::updater;
  if (auto description = parse_update_description(text); description.ok()) {
    auto a = parse_semantic_version(description->version);
    auto b = parse_semantic_version("0.1.2");
    if (a.ok() && b.ok()) (void)compare_versions(*a, *b);
  }
  (void)parse_semantic_version(text);
  (void)signed_release_version(text);
  (void)parse_install_journal(text, {{"lib/tilora/tilora", 0755}, {"bin/tilora", 0755}});
  (void)parse_public_key_file(text);
  (void)parse_public_key_base64(text);
  auto signature = parse_signature_file(text);
  if (!signature.ok()) signature = parse_signature_base64(text);
  if (signature.ok()) {
    MinisignPublicKey key;
    key.key_id = signature->key_id;
    (void)verify_bytes(key, *signature, text);
  }
  return 0;
}
