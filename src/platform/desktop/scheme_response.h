// Answers to requests of our custom URI schemes (the app origin, the bridge, the assets).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _GBytes GBytes;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tilora {

// Any thread. Wraps the buffer without copying it; the GBytes frees it.
GBytes* bytes_taking(std::vector<uint8_t> data);
GBytes* bytes_taking(std::string text);

// How a body reaches the page: all at once, or, when it is large, a window at a time with
// pauses between, so that the page's own tasks run while it arrives (see paced_input_stream.h).
enum class BodyDelivery { at_once, paced_when_large };

// Main thread. Finishes the request with this status, MIME type, extra headers and body
// (`body` is taken). The Content-Type travels inside the header set: once headers are set,
// WebKit hides a content type given separately.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& mime_type,
                           const std::map<std::string, std::string>& headers, GBytes* body,
                           BodyDelivery delivery = BodyDelivery::at_once);

}  // namespace tilora
