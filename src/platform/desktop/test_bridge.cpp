/*
 * Serves end-to-end test requests on a local socket. Each connection's one line is read
 * synchronously inside the incoming signal, then the named window's web view evaluates the
 * expression asynchronously. A heap Request carries a connection reference from the signal handler
 * to that callback, where answer replies and frees both. Builds without TILORA_TEST_BRIDGE get an
 * empty start_test_bridge.
 */
#include "platform/desktop/test_bridge.h"

#include "platform/desktop/windows_gtk.h"

#ifdef TILORA_TEST_BRIDGE

#include <gio/gio.h>
#include <unistd.h>
#include <gio/gunixsocketaddress.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace tilora {
namespace {

// Holds its own reference to the connection, so the connection outlives on_incoming; answer
// releases it and deletes the Request, so neither may be used afterwards.
struct Request {
  GSocketConnection* connection = nullptr;
};

// Main thread. Writes the reply line and closes the connection.
void answer(Request* request, const std::string& reply) {
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(request->connection));
  const std::string line = reply + "\n";
  // Errors from writing and closing pass unreported; the connection and request are freed either
  // way.
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(request->connection), nullptr, nullptr);
  g_object_unref(request->connection);
  delete request;
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* windows = static_cast<GtkWindows*>(data);
  // The test writes its whole line at once; a short blocking read keeps this simple.
  GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  // The reply goes out later on this same connection, so unreffing the line reader at 635 must not
  // close it.
  g_filter_input_stream_set_close_base_stream(G_FILTER_INPUT_STREAM(in), FALSE);
  gchar* raw = g_data_input_stream_read_line_utf8(in, nullptr, nullptr, nullptr);
  g_object_unref(in);
  auto* request = new Request{G_SOCKET_CONNECTION(g_object_ref(connection))};
  // A failed or closed read gives an empty line, which has no space and gets the format error.
  const std::string line = raw ? raw : "";
  g_free(raw);
  // Only the first space splits: "main document.title" gives label "main" and expression
  // "document.title", so the expression may itself hold spaces.
  const size_t space = line.find(' ');
  if (space == std::string::npos) {
    answer(request, "error: expected \"<label> <expression>\"");
    return TRUE;
  }
  GtkWidget* view = windows->view(line.substr(0, space));
  if (view == nullptr || !WEBKIT_IS_WEB_VIEW(view)) {
    answer(request, "error: no page in window " + line.substr(0, space));
    return TRUE;
  }
  // Undefined has no JSON: it reads as null.
  const std::string script = "JSON.stringify((" + line.substr(space + 1) + ")) ?? 'null'";
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer pending) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string reply;
        if (value == nullptr) {
          reply = std::string("error: ") + (error ? error->message : "no value");
        } else {
          gchar* text = jsc_value_to_string(value);
          reply = text ? text : "null";
          g_free(text);
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        // Keeps the reply on one line, since an error message could hold line breaks.
        for (char& c : reply) {
          if (c == '\n') c = ' ';
        }
        answer(static_cast<Request*>(pending), reply);
      },
      request);
  // TRUE marks the connection as handled; the Request's reference keeps it open until answer.
  return TRUE;
}

}  // namespace

void start_test_bridge(GtkWindows& windows) {
  const char* path = std::getenv("TILORA_TEST_BRIDGE");
  if (path == nullptr || *path == '\0') return;
  ::unlink(path);  // a socket left by an earlier run of the same test
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(path);
  GError* error = nullptr;
  // On failure the error is printed and everything is freed, so the app runs without the bridge.
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    g_printerr("[tilora] test bridge: %s\n", error->message);
    g_error_free(error);
    g_object_unref(address);
    g_object_unref(service);
    return;
  }
  g_object_unref(address);
  // `windows` is reached from every request, so it must outlive the service, which is never
  // stopped.
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &windows);
  g_socket_service_start(service);
  // Kept for the life of the process.
}

}  // namespace tilora

#else

namespace tilora {

void start_test_bridge(GtkWindows&) {}

}  // namespace tilora

#endif
