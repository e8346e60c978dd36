// The mapping of a request address under the app origin to a file of the built pages, served
// from the real page table.
#include "fuzz_support.h"
#include "manifest/app_manifest.h"
#include "manifest/page_assets.h"
#include "manifest/page_server.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and shared by every input, since neither the page table nor the policy depends on
  // the input.
  static const PageAssets& assets = embedded_page_assets();
  static const ContentSecurityPolicy policy = make_app_manifest().security.csp;
  const std::string_view address = fuzz::as_text(data, size);

  // The key must start at the root, with no empty component and no backslash, whatever the address
  // holds.
  const PagePath path = page_path_of(address);
  TILORA_FUZZ_CHECK(!path.key.empty() && path.key.front() == '/', "key %s does not start at the root", path.key.c_str());
  TILORA_FUZZ_CHECK(path.key.find("//") == std::string::npos, "key %s has an empty component", path.key.c_str());
  TILORA_FUZZ_CHECK(path.key.find('\\') == std::string::npos, "key %s kept a backslash", path.key.c_str());

  // The address overload may refuse; whatever it does serve must carry a MIME type.
  auto served = serve_page_request(assets, policy, address);
  if (served) TILORA_FUZZ_CHECK(!served->mime_type.empty(), "served without a type");

  // The request overload always answers, with 200 or 404 as the only statuses.
  PageRequest request;
  request.path = std::string(address);
  const PageResponse response = serve_page_request(assets, policy, request);
  TILORA_FUZZ_CHECK(response.status == 200 || response.status == 404, "status %d", response.status);
  return 0;
}
