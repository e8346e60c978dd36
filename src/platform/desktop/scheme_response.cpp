#include "platform/desktop/scheme_response.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <strings.h>

#include "platform/desktop/paced_input_stream.h"

namespace tilora {

namespace {

// Measured with the gallery's 3 MB list: the web process takes 20 to 30 kB a millisecond on this
// machine, depending on its load. A window of 96 kB every 4 ms arrives about as fast as a slow
// run takes it, in pieces of a few ms; faster than it takes them, the pieces pile up again and
// arrive as one batch (128 kB every 4 ms did, at 20 kB/ms: gaps of 50 to 110 ms).
constexpr gsize kPacedFrom = 512 * 1024;
constexpr gsize kPacedWindow = 96 * 1024;
constexpr unsigned kPacedPauseMs = 4;

}  // namespace

GBytes* bytes_taking(std::vector<uint8_t> data) {
  auto* owned = new std::vector<uint8_t>(std::move(data));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); },
                                    owned);
}

GBytes* bytes_taking(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(owned->data(), owned->size(),
                                    [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& mime_type,
                           const std::map<std::string, std::string>& headers, GBytes* body,
                           BodyDelivery delivery) {
  const gsize length = g_bytes_get_size(body);
  GInputStream* stream = delivery == BodyDelivery::paced_when_large && length >= kPacedFrom
                             ? paced_input_stream_new(body, kPacedWindow, kPacedPauseMs)
                             : g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  const char* phrase = soup_status_get_phrase(status);
  webkit_uri_scheme_response_set_status(response, status, phrase ? phrase : "Status");

  SoupMessageHeaders* set = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_type = false;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) has_type = true;
    soup_message_headers_append(set, name.c_str(), value.c_str());
  }
  if (!has_type && !mime_type.empty()) {
    soup_message_headers_append(set, "Content-Type", mime_type.c_str());
  }
  if (!mime_type.empty()) webkit_uri_scheme_response_set_content_type(response, mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, set);  // takes the set
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace tilora
