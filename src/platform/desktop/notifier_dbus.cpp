#include "platform/desktop/notifier_dbus.h"

#include <gio/gio.h>

#include "common/app_identity.h"

namespace tilora {
namespace {

// Long enough for a notification daemon started on demand, short enough that a capture
// thread is not held up by a bus that never answers.
constexpr int kCallTimeoutMs = 3000;

Error no_service(GError* error) {
  std::string text = "aucun service de notification : ";
  text += error ? error->message : "?";
  if (error) g_error_free(error);
  return Error{std::move(text)};
}

}  // namespace

Status DbusNotifier::notify(const std::string& title, const std::string& body) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return no_service(error);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Lets the desktop group the bubble with the program and pick its icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(kAppIdentifier));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "Tilora", 0u, "dialog-error", title.c_str(), body.c_str(), nullptr, &hints,
                    -1),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) return no_service(error);
  g_variant_unref(reply);
  return ok_status();
}

}  // namespace tilora
