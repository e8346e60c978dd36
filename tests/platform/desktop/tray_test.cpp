// The tray over the real session bus: the menu is clicked with gdbus as a tray host would, the
// item's methods and properties are read back, and a stand-in StatusNotifierWatcher checks the
// registration. Under the headless session no tray host runs, which start-up must survive.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/desktop/tray_sni.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;

// The dbusmenu ids follow list position from 1 (helper 1, separator 2, under_score 3, quit 4),
// which the click and layout tests depend on. The entry with an empty id and label is exported as
// a separator.
const std::vector<TrayMenuItem> kMenu = {
    {"helper", "Nouvelle capture…"}, {"", ""}, {"under_score", "a_b"}, {"quit", "Quitter"}};

// RGBA bytes for two pixels, the second half transparent (alpha 0x80); IconAndTooltipAreExported
// expects them reordered to ARGB.
RgbaImage two_pixels() {
  RgbaImage image(2, 1);
  image.pixels = {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0x80};
  return image;
}

// Calls a method on the bus while the main loop keeps serving our own objects.
GVariant* call(const std::string& dest, const char* path, const char* interface, const char* method,
               GVariant* parameters) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
  } outcome;
  // Asynchronous so that the main loop stays free to answer when `dest` is this process's own
  // tray; a blocking call would stall the loop that must reply. The timeout is 5000 ms.
  g_dbus_connection_call(
      bus, dest.c_str(), path, interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Outcome*>(data);
        // With no error out-parameter, a failed call just leaves a null reply.
        o->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        o->done = true;
      },
      &outcome);
  pump_until([&] { return outcome.done; });
  g_object_unref(bus);
  // The caller owns the reply and must unref it; it is null when the call failed or had not
  // finished before pumping stopped.
  return outcome.reply;
}

class TrayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void SetUp() override {
    // The handlers are set before create() so that no early event is lost.
    tray_.set_menu_handler([this](const std::string& id) { chosen_.push_back(id); });
    tray_.set_icon_handler([this](const TrayIconEvent& e) { clicks_.push_back(e); });
  }
  void create() {
    ASSERT_TRUE(tray_.create(two_pixels(), "Tilora", kMenu).ok());
    ASSERT_FALSE(tray_.bus_name().empty());
  }
  // Clicks a menu entry the way a tray host does, from another process. The menu is exported
  // from the main loop a moment after create(), so the first attempts may find nothing yet.
  void click_entry(int dbusmenu_id) {
    // The whole gdbus run is repeated until it exits with 0; run_pumping keeps the loop serving so
    // the tray in this process can answer gdbus.
    ASSERT_TRUE(pump_until([&] {
      return run_pumping({"gdbus", "call", "--session", "--dest", tray_.bus_name(), "--object-path",
                          StatusNotifierTray::kMenuPath, "--method", "com.canonical.dbusmenu.Event", "--",
                          std::to_string(dbusmenu_id), "clicked", "<int32 0>", "0"}) == 0;
    }));
  }
  GVariant* property(const char* name) {
    GVariant* reply = call(tray_.bus_name(), StatusNotifierTray::kItemPath, "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  StatusNotifierTray tray_;
  std::vector<std::string> chosen_;
  std::vector<TrayIconEvent> clicks_;
};

TEST_F(TrayTest, StartsWithoutATrayHostAndAMenuClickOverDBusReachesTheHandler) {
  create();
  // Waiting for "quit" before clicking the others keeps the order of `chosen_` fixed.
  click_entry(4);
  ASSERT_TRUE(pump_until([&] { return !chosen_.empty(); }));
  // The separator click still succeeds on the bus; that it records nothing shows in the final list
  // holding exactly two ids.
  click_entry(2);  // the separator: nothing to choose
  click_entry(1);
  ASSERT_TRUE(pump_until([&] { return chosen_.size() >= 2; }));
  EXPECT_EQ(chosen_, (std::vector<std::string>{"quit", "helper"}));
}

TEST_F(TrayTest, TheMenuLayoutShowsLabelsAndSeparators) {
  create();
  GVariant* reply = nullptr;
  // Retried because the menu is exported shortly after create(). The arguments are parent 0, depth
  // -1 for the whole tree, and no property filter.
  pump_until([&] {
    reply = call(tray_.bus_name(), StatusNotifierTray::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    return reply != nullptr;
  });
  ASSERT_NE(reply, nullptr);
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  // The layout is (id, properties, children); child 2 holds the items, each wrapped in a variant.
  GVariant* children = g_variant_get_child_value(layout, 2);
  ASSERT_EQ(g_variant_n_children(children), kMenu.size());
  std::vector<std::string> seen;
  for (size_t i = 0; i < kMenu.size(); ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char* text = nullptr;
    // Separators carry no label, only type "separator", so that is looked up when there is no
    // label.
    if (g_variant_lookup(props, "label", "&s", &text)) {
      seen.push_back(std::to_string(id) + " " + text);
    } else if (g_variant_lookup(props, "type", "&s", &text)) {
      seen.push_back(std::to_string(id) + " " + text);
    }
  }
  // Underscores are doubled: dbusmenu would take a single one as a mnemonic mark.
  EXPECT_EQ(seen, (std::vector<std::string>{"1 Nouvelle capture…", "2 separator", "3 a__b", "4 Quitter"}));
  g_variant_unref(reply);
}

TEST_F(TrayTest, HostClicksBecomeIconEvents) {
  create();
  // Activate should turn into a left press and release, SecondaryActivate into a middle press and
  // release, making four events in all.
  for (const char* method : {"Activate", "SecondaryActivate"}) {
    GVariant* reply = call(tray_.bus_name(), StatusNotifierTray::kItemPath, "org.kde.StatusNotifierItem",
                           method, g_variant_new("(ii)", 10, 20));
    ASSERT_NE(reply, nullptr) << method;
    g_variant_unref(reply);
  }
  // Checked right after the replies, so the events must already be recorded when each call
  // returns.
  ASSERT_EQ(clicks_.size(), 4u);
  const std::pair<TrayButton, TrayButtonState> expected[] = {
      {TrayButton::Left, TrayButtonState::Down},
      {TrayButton::Left, TrayButtonState::Up},
      {TrayButton::Middle, TrayButtonState::Down},
      {TrayButton::Middle, TrayButtonState::Up}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(clicks_[i].button, expected[i].first) << i;
    EXPECT_EQ(clicks_[i].state, expected[i].second) << i;
  }
}

TEST_F(TrayTest, IconAndTooltipAreExported) {
  create();
  GVariant* pixmaps = property("IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 width = 0;
  gint32 height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  // An element size of 1 reads the "ay" bytes directly.
  const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 1);
  // ARGB in network byte order.
  EXPECT_EQ(std::vector<uint8_t>(data, data + size),
            (std::vector<uint8_t>{0xFF, 0x10, 0x20, 0x30, 0x80, 0xA0, 0xB0, 0xC0}));

  GVariant* tooltip = property("ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* title = nullptr;
  // ToolTip is (icon name, pixmaps, title, description), so child 2 is the title.
  g_variant_get_child(tooltip, 2, "&s", &title);
  EXPECT_STREQ(title, "Tilora");
  GVariant* id = property("Id");
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(g_variant_get_string(id, nullptr), "tilora");
  GVariant* menu = property("Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), StatusNotifierTray::kMenuPath);
  // Panels such as lxqt-panel ask for it; no theme folder of our own, so it is empty.
  GVariant* theme_path = property("IconThemePath");
  ASSERT_NE(theme_path, nullptr) << "IconThemePath is not answered";
  EXPECT_STREQ(g_variant_get_string(theme_path, nullptr), "");
  // Every property the item declares is answered by GetAll, in its declared type.
  GVariant* all = call(tray_.bus_name(), StatusNotifierTray::kItemPath, "org.freedesktop.DBus.Properties",
                       "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  GVariant* dict = g_variant_get_child_value(all, 0);
  // Returns null when the key is missing or has another type, so this also checks the declared
  // type "s".
  GVariant* listed = g_variant_lookup_value(dict, "IconThemePath", G_VARIANT_TYPE_STRING);
  EXPECT_NE(listed, nullptr);
  if (listed) g_variant_unref(listed);
  g_variant_unref(dict);
  g_variant_unref(all);
  for (GVariant* v : {pixmaps, tooltip, menu, theme_path}) g_variant_unref(v);
}

TEST_F(TrayTest, CreatingTwiceIsRefused) {
  create();
  // The second create() is refused whatever its arguments, even with no icon and an empty menu.
  EXPECT_FALSE(tray_.create(std::nullopt, "x", {}).ok());
}

// A stand-in tray host's watcher, recording who registers.
class FakeWatcher {
 public:
  // Filled by the service callback, which runs on the main loop, so it only grows while the loop
  // is pumped.
  std::vector<std::string> registered;

 private:
  FakeBusService service_{
      "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "</interface></node>",
      [this](const std::string&, GVariant* parameters) {
        const char* service = nullptr;
        // "&s" borrows the string from `parameters`; push_back copies it before the parameters go
        // away.
        g_variant_get(parameters, "(&s)", &service);
        registered.push_back(service);
      }};
};

TEST_F(TrayTest, RegistersWithTheWatcherWhenOneRuns) {
  // The watcher owns its name before create(), so the tray finds it at start-up.
  FakeWatcher watcher;
  create();
  ASSERT_TRUE(pump_until([&] { return !watcher.registered.empty(); }));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{tray_.bus_name()});
  // The name must have the form org.kde.StatusNotifierItem-<pid>-…, followed by a suffix.
  EXPECT_TRUE(tray_.bus_name().rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0) == 0);
}

}  // namespace
}  // namespace tilora
