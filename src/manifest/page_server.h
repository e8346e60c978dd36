// The page server: answers every request a window makes under the app origin from the
// embedded pages, completing each page shell's policy with fresh nonces and the script digests.
// It keeps no state between requests, so requests may be served on any thread at once.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/content_security_policy.h"
#include "manifest/page_assets.h"
#include "platform/web_bridge.h"

namespace tilora {

// The table key that a request address names before the fallbacks are tried ("/index.html"
// for the bare origin), and the path as the failure text quotes it. Any thread.
struct PagePath {
  std::string key;   // "/" followed by the path's components joined by "/"
  std::string path;  // the decoded path without its leading "/"
};
PagePath page_path_of(std::string_view address);

// Serves the full address of a request under the app origin: the file's bytes and MIME type,
// and for a page shell the "Content-Security-Policy" header (`policy` completed with nonces
// and digests). Error: "asset not found: {path}" when no file matches. Any thread.
Result<PageResponse> serve_page_request(const PageAssets& assets,
                                        const ContentSecurityPolicy& policy,
                                        std::string_view address);

// The web bridge's form: a failure becomes a 404 response whose body is the failure text.
// Any thread.
PageResponse serve_page_request(const PageAssets& assets, const ContentSecurityPolicy& policy,
                                const PageRequest& request);

// The MIME type of a served file, from its name. Any thread.
std::string page_mime_type(std::string_view key);

}  // namespace tilora
