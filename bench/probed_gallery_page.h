// The gallery page as the program serves it, with a bench's probe script added to its head:
// the WebKitGTK benches measure the real embedded page and read their figures from the probe.
#pragma once

#include <string>

#include "manifest/page_assets.h"
#include "manifest/page_server.h"

namespace tilora {

// Main thread (the page server runs there). Answers `probe_path` with `probe_script`, every
// other path as the program would; the gallery's index gets
// <script src="probe_path" attributes> at the top of its head (an inline script would need a
// nonce, so what the probe must know rides on its element's attributes).
inline PageResponse serve_probed_gallery(const ContentSecurityPolicy& policy, const PageRequest& request,
                                         const std::string& probe_path, const std::string& probe_script,
                                         const std::string& attributes = "") {
  if (request.path == probe_path) {
    PageResponse probe;
    probe.mime_type = "text/javascript";
    probe.body.assign(probe_script.begin(), probe_script.end());
    return probe;
  }
  PageResponse response = serve_page_request(embedded_page_assets(), policy, request);
  if (request.path == "/" || request.path == "/index.html") {
    std::string page(response.body.begin(), response.body.end());
    const auto head = page.find("<head>");
    if (head != std::string::npos) {
      page.insert(head + 6, "<script src=\"" + probe_path + "\"" + (attributes.empty() ? "" : " ") +
                                attributes + "></script>");
    }
    response.body.assign(page.begin(), page.end());
  }
  return response;
}

}  // namespace tilora
