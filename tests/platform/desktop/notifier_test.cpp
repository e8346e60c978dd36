// Desktop notifications on the test's session bus: a stand-in notification service receives
// what a failed capture says, and without one the notifier reports an error instead of
// pretending.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/desktop/notifier_dbus.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;

// Introspection data for the one method the service answers: Notify with the argument types s, u,
// s, s, s, as, a{sv}, i in this order, which is the tuple the handler below unpacks with
// g_variant_get.
constexpr const char* kInterface =
    "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "</method></interface></node>";

// The notifier waits for the service, which this thread's main loop serves: call it from a worker.
Status notify_from_worker(DbusNotifier& notifier, const std::string& title, const std::string& body) {
  // Atomic because the worker sets it while this thread polls it; result itself is only read after
  // join, once the worker has finished writing it.
  std::atomic<bool> done = false;
  Status result = err("not run");
  std::thread worker([&] {
    result = notifier.notify(title, body);
    done = true;
  });
  // The loop keeps dispatching on this thread until the worker returns, so the bus reply can reach
  // the blocked call; join then orders the worker's write to result before it is read.
  pump_until([&] { return done.load(); });
  worker.join();
  return result;
}

TEST(DbusNotifierTest, TheServiceReceivesTheTitleAndTheFrenchText) {
  std::string app, title, body, entry;
  // The callback runs on this thread for each call that reaches the object; calls to any method
  // other than Notify are ignored, so app, title, body and entry stay empty and the expectations
  // fail.
  FakeBusService service("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kInterface,
                         [&](const std::string& method, GVariant* parameters) {
                           if (method != "Notify") return;
                           const char *a, *icon, *t, *b;
                           guint32 replaces = 0;
                           GVariantIter* actions = nullptr;
                           GVariant* hints = nullptr;
                           gint32 timeout = 0;
                           // The & forms yield strings that point into parameters and live only as
                           // long as it does, hence the copies into std::string right after; "as"
                           // yields a new iterator and @a{sv} a new reference, both released at
                           // the end.
                           g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &a, &replaces, &icon, &t, &b, &actions,
                                         &hints, &timeout);
                           app = a;
                           title = t;
                           body = b;
                           const char* desktop = nullptr;
                           // When the hints carry no desktop-entry string, entry stays empty and
                           // the last expectation reports it instead of reading a null pointer.
                           if (g_variant_lookup(hints, "desktop-entry", "&s", &desktop)) entry = desktop;
                           g_variant_iter_free(actions);
                           g_variant_unref(hints);
                         });
  const std::string text = "Capture impossible : No space left on device (os error 28)";
  DbusNotifier notifier;
  const Status sent = notify_from_worker(notifier, "Tilora", text);
  ASSERT_TRUE(sent.ok()) << sent.error();
  EXPECT_EQ(app, "Tilora");
  EXPECT_EQ(title, "Tilora");
  EXPECT_EQ(body, text);
  EXPECT_EQ(entry, "ch.tilora.app");
}

TEST(DbusNotifierTest, WithoutAServiceItIsAnError) {
  // If the bus can start a notification service on demand, the call below would reach it and
  // succeed, so the test first asks which names are activatable and skips in that case.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // A failed call leaves names null and counts as no activatable service; otherwise the printed
  // array is searched as plain text for the service name.
  gchar* printed = names ? g_variant_print(names, FALSE) : nullptr;
  const bool activatable = printed && g_strrstr(printed, "org.freedesktop.Notifications");
  g_free(printed);
  if (names) g_variant_unref(names);
  g_object_unref(bus);
  if (activatable) GTEST_SKIP() << "a notification service is installed for this bus";
  DbusNotifier notifier;
  const Status sent = notify_from_worker(notifier, "Tilora", "x");
  ASSERT_FALSE(sent.ok());
  // rfind with position 0 only matches at the start, so this checks that the message begins with
  // the prefix whatever bus error text follows it.
  EXPECT_EQ(sent.error().rfind("aucun service de notification : ", 0), 0u) << sent.error();
}

}  // namespace
}  // namespace tilora
