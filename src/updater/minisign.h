// minisign public keys and signatures, checked with libsodium: the legacy form ("Ed", over the
// bytes themselves), the prehashed form ("ED", over their BLAKE2b-512 digest), the key id, and
// the global signature that binds the trusted comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tilora::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the bytes
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// Any thread. The text of a public-key file: an "untrusted comment:" line, then the key line.
Result<MinisignPublicKey> parse_public_key_file(std::string_view text);
// Any thread. The base64 of a whole public-key file, as the build settings hold it.
Result<MinisignPublicKey> parse_public_key_base64(std::string_view base64);

// Any thread. The text of a .minisig file (four lines).
Result<MinisignSignature> parse_signature_file(std::string_view text);
// Any thread. The base64 of a whole .minisig file, as the update description carries it.
Result<MinisignSignature> parse_signature_base64(std::string_view base64);

// Any thread; reads the file from its start to its end, up to `max_bytes`. Passes only when
// the key ids match, the signature verifies over the file's bytes and the global signature
// over the signature and trusted comment. Error: a French text.
Status verify_file(const MinisignPublicKey& key, const MinisignSignature& signature, int fd,
                   uint64_t max_bytes);

// Any thread. Passes only when the key ids match and the global signature holds over the
// signature and its trusted comment, so the comment is the signer's own text; needs no file.
Status verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

// Any thread. The same over bytes in memory.
Status verify_bytes(const MinisignPublicKey& key, const MinisignSignature& signature,
                    std::string_view bytes);

}  // namespace tilora::updater
