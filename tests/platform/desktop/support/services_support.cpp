/*
 * Test helpers that keep the default GLib main context running while they wait, run child
 * processes, make scratch folders and stand in for D-Bus services. pump_until is the loop the
 * others build on: it dispatches pending sources without blocking until a condition holds or a
 * deadline passes. run_pumping relies on it so that a child talking back to this process gets
 * answers while its output is collected. FakeBusService opens its own session-bus connection,
 * exports one object whose method calls go to a callback, and claims a bus name until it is
 * destroyed.
 */
#include "support/services_support.h"

#include <gio/gio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace tilora::services_test {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The iteration does not block; when it dispatched nothing, a 2 ms sleep avoids spinning. The
    // condition is checked before the deadline, so one already true returns true without pumping.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The extra second keeps pump_until's own limit from cutting the wait short, so it always ends
  // through the condition.
  pump_until([&] { return std::chrono::steady_clock::now() >= deadline; }, duration + 1s);
}

int run_pumping(const std::vector<std::string>& argv, std::string* output) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(
      args.data(), output ? G_SUBPROCESS_FLAGS_STDOUT_PIPE : G_SUBPROCESS_FLAGS_NONE, &error);
  if (!process) {
    g_error_free(error);
    return -1;
  }
  struct Outcome {
    bool done = false;
    GBytes* out = nullptr;  // bytes, not text: clipboard images come through here too
  } outcome;
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Outcome*>(data);
        // Only stdout is collected; o->out stays null when nothing was piped.
        g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &o->out, nullptr, nullptr);
        o->done = true;
      },
      &outcome);
  int status = -1;
  // status stays -1 on timeout or when the child did not exit normally.
  if (pump_until([&] { return outcome.done; }, 20s)) {
    g_subprocess_wait(process, nullptr, nullptr);
    if (g_subprocess_get_if_exited(process)) status = g_subprocess_get_exit_status(process);
  } else {
    g_subprocess_force_exit(process);
    // The callback writes into `outcome`: it must have run before this frame ends.
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  }
  if (output && outcome.out) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(outcome.out, &size));
    // The bytes are copied together with their size, so zero bytes inside binary clipboard data
    // survive.
    output->assign(bytes ? bytes : "", size);
  }
  if (outcome.out) g_bytes_unref(outcome.out);
  g_object_unref(process);
  return status;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tilora-services-XXXXXX").string();
  // mkdtemp writes the created folder's name over the XXXXXX in the string's own buffer; failure
  // aborts the process.
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

FakeBusService::FakeBusService(const std::string& bus_name, const std::string& object_path,
                               const std::string& introspection_xml, OnCall on_call)
    : on_call_(std::move(on_call)) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // A connection of its own rather than the shared session bus, so closing it releases the bus
  // name and the object together. The flags make GIO authenticate and say Hello, which a message
  // bus needs before any other call.
  connection_ = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml.c_str(), nullptr);
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        // Every method of the interface gets an empty reply once the callback returns; only the
        // first interface in the XML is exported.
        static_cast<FakeBusService*>(data)->on_call_(method, parameters);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      nullptr, nullptr, {}};
  // The object is exported before the name is requested, so a caller that sees the name appear
  // already finds the object.
  registration_ = g_dbus_connection_register_object(connection_, object_path.c_str(), node->interfaces[0],
                                                    &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(node);  // the registration keeps its interface
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", bus_name.c_str(), 4u /* do not queue */), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
}

FakeBusService::~FakeBusService() {
  // Unregistering before closing stops further callbacks into this object.
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

}  // namespace tilora::services_test
