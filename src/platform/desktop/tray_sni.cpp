/*
 * Puts the program's icon in the desktop tray. create() copies the icon, tooltip and menu and
 * builds a GTK menu; with a session bus it also exports a StatusNotifierItem object, a dbusmenu
 * copy of the menu and a unique bus name, then watches for the StatusNotifierWatcher. The
 * watcher's arrival registers the item; no bus, a name not obtained, a refused registration or a
 * missing watcher shows a GtkStatusIcon instead. Host calls, dbusmenu activations and GTK signals
 * all return through the public callbacks, with this object as user data, and both menus resolve
 * to the same index into menu_.
 */
#include "platform/desktop/tray_sni.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

#include "common/app_identity.h"

namespace tilora {
namespace {

// The watcher's well-known name doubles as its interface name in the RegisterStatusNotifierItem
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Shown when the program gives no image of its own.
constexpr const char* kDefaultIconName = "camera-photo";
// Key under which each GTK menu entry stores its index into menu_, read back by the shared
// activate callback.
constexpr const char* kIndexKey = "tilora-tray-index";

// Introspection data for the exported item, parsed once in export_item; the property getter there
// answers each property named here, while the method handler replies to every method but acts only
// on Activate, SecondaryActivate and ContextMenu.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Trays made in this process; incremented before use, so the first tray's bus name ends in -1.
std::atomic<int> g_tray_count{0};

// Every GLib callback in this file is registered with the tray as user data; this turns that
// pointer back into the tray.
StatusNotifierTray* self_of(gpointer data) { return static_cast<StatusNotifierTray*>(data); }

// An image is usable only when non-empty with exactly four bytes per pixel, counted in size_t: a
// 16×16 icon needs 1024 bytes, and 1023 or 1025 makes it unusable, so both the D-Bus pixmap and
// the fallback icon use the named default instead.
bool valid_image(const RgbaImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == size_t{image.width} * image.height * 4;
}

// The item's pixmaps are ARGB32 in network byte order: A, R, G, B for each pixel.
GVariant* pixmap_variant(const std::optional<RgbaImage>& icon) {
  // Always yields an array, empty when there is no usable icon, since the property's declared type
  // is a(iiay).
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (icon && valid_image(*icon)) {
    std::vector<uint8_t> argb(icon->pixels.size());
    // Each pixel's last byte moves to the front: RGBA bytes 10, 20, 30, 255 become 255, 10, 20,
    // 30.
    for (size_t i = 0; i < argb.size(); i += 4) {
      argb[i] = icon->pixels[i + 3];
      argb[i + 1] = icon->pixels[i];
      argb[i + 2] = icon->pixels[i + 1];
      argb[i + 3] = icon->pixels[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<int>(icon->width),
                          static_cast<int>(icon->height), bytes);
  }
  return g_variant_builder_end(&pixmaps);
}

// dbusmenu labels take "_" as the mnemonic mark; ours are plain text.
std::string dbusmenu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// ---- the exported item ----

struct ItemCallbacks {
  // One handler for every item method, picking the action by name alone; a method it does not act
  // on still gets its empty reply.
  static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    StatusNotifierTray* tray = self_of(data);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Answer first: a handler may take its time, and the host waits for the reply.
    if (g_strcmp0(name, "Activate") == 0) {
      tray->click(TrayButton::Left);
    } else if (g_strcmp0(name, "SecondaryActivate") == 0) {
      // The host's secondary activation is passed on as a middle click.
      tray->click(TrayButton::Middle);
    } else if (g_strcmp0(name, "ContextMenu") == 0) {
      // The host gives screen coordinates of the pointer; they reach popup_menu so the GTK menu
      // opens there, after the icon handler has seen a right-button press and release.
      gint32 x = 0;
      gint32 y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      tray->click(TrayButton::Right);
      tray->popup_menu(x, y, 3, GDK_CURRENT_TIME);
    }
  }
};

}  // namespace

StatusNotifierTray::StatusNotifierTray() = default;

// Cancelling first makes a pending RegisterStatusNotifierItem reply end as cancelled, so its
// callback returns without touching this object; the watch and the menu server go before the
// connection they use, and ReleaseName is sent without a callback, so nothing calls back into the
// tray being destroyed.
StatusNotifierTray::~StatusNotifierTray() {
  auto* connection = static_cast<GDBusConnection*>(connection_);
  if (cancellable_) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
    g_object_unref(cancellable_);
  }
  if (watcher_watch_) g_bus_unwatch_name(watcher_watch_);
  if (menu_server_) g_object_unref(menu_server_);
  if (menu_root_) g_object_unref(menu_root_);
  if (connection) {
    if (item_registration_) g_dbus_connection_unregister_object(connection, item_registration_);
    // Only a name we own is released: bus_name_ stays empty unless RequestName made us primary
    // owner.
    if (!bus_name_.empty()) {
      g_dbus_connection_call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", bus_name_.c_str()),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
    g_object_unref(connection);
  }
  if (status_icon_) g_object_unref(status_icon_);
  if (gtk_menu_) gtk_widget_destroy(static_cast<GtkWidget*>(gtk_menu_));
}

void StatusNotifierTray::set_menu_handler(std::function<void(const std::string&)> handler) {
  menu_handler_ = std::move(handler);
}

void StatusNotifierTray::set_icon_handler(std::function<void(const TrayIconEvent&)> handler) {
  icon_handler_ = std::move(handler);
}

// Keeps copies of icon, tooltip and menu because the property getter, the fallback icon and both
// menus read them long after this call returns.
Status StatusNotifierTray::create(const std::optional<RgbaImage>& icon, const std::string& tooltip,
                                  const std::vector<TrayMenuItem>& menu) {
  if (created_) return err("l'icône de notification existe déjà");
  // Set before anything else, so a second call is refused even when the first one found no bus.
  created_ = true;
  icon_ = icon;
  tooltip_ = tooltip;
  menu_ = menu;
  // Built in every case: both the fallback icon's popup and the host's ContextMenu open this menu.
  build_gtk_menu();

  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) {
    // Without a session bus only the XEmbed icon can exist.
    g_error_free(error);
    // connection_ and bus_name_ stay empty here, so the destructor skips all D-Bus teardown.
    show_fallback_icon(true);
    return ok_status();
  }
  connection_ = connection;
  // Shared by the async calls made later and cancelled only by the destructor.
  cancellable_ = g_cancellable_new();
  export_item();
  return ok_status();
}

// Needs connection_ set by create(). Exports the menu, registers the item at kItemPath, takes a
// unique bus name, and only then starts watching for the watcher, since registering with it sends
// that name.
void StatusNotifierTray::export_item() {
  auto* connection = static_cast<GDBusConnection*>(connection_);

  // The menu first, so that a host finds it as soon as the item appears.
  DbusmenuMenuitem* root = dbusmenu_menuitem_new_with_id(0);
  for (size_t i = 0; i < menu_.size(); ++i) {
    // dbusmenu ids are positions in menu_ plus one, leaving 0 to the root: the third entry gets id
    // 3, and its activation maps back to index 2.
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new_with_id(static_cast<gint>(i + 1));
    // Separators take an id too, so later entries keep position-based ids, but they get no label
    // and no activation handler.
    if (menu_[i].separator()) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
    } else {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, dbusmenu_label(menu_[i].text).c_str());
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                       G_CALLBACK(+[](DbusmenuMenuitem* item, guint, gpointer data) {
                         self_of(data)->menu_chosen(static_cast<size_t>(dbusmenu_menuitem_get_id(item) - 1));
                       }),
                       this);
    }
    dbusmenu_menuitem_child_append(root, entry);
    g_object_unref(entry);
  }
  DbusmenuServer* server = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(server, root);
  menu_server_ = server;
  menu_root_ = root;

  // Parsed once and shared by every tray in the process, as is the vtable; registrations tell
  // trays apart only through their user data.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      &ItemCallbacks::method,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
          gpointer data) -> GVariant* {
        StatusNotifierTray* tray = self_of(data);
        const std::string property = name;
        if (property == "Category") return g_variant_new_string("ApplicationStatus");
        if (property == "Id") return g_variant_new_string(kTrayIdentifier);
        if (property == "Title") return g_variant_new_string(tray->tooltip_.c_str());
        if (property == "Status") return g_variant_new_string("Active");
        if (property == "WindowId") return g_variant_new_int32(0);
        // An empty name beside a usable pixmap lets hosts draw IconPixmap; otherwise they show the
        // named default icon.
        if (property == "IconName") {
          return g_variant_new_string(tray->icon_ && valid_image(*tray->icon_) ? "" : kDefaultIconName);
        }
        if (property == "IconPixmap") return pixmap_variant(tray->icon_);
        if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") {
          return pixmap_variant(std::nullopt);
        }
        if (property == "ToolTip") {
          // The tooltip structure is icon name, pixmaps, title and text; only the title is filled,
          // with the tooltip text.
          return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(std::nullopt), tray->tooltip_.c_str(), "");
        }
        if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (property == "Menu") return g_variant_new_object_path(kMenuPath);
        // The overlay, attention and movie names, and the icon theme folder: we have none.
        return g_variant_new_string("");
      },
      nullptr,
      {}};
  item_registration_ = g_dbus_connection_register_object(connection, kItemPath, node->interfaces[0],
                                                         &vtable, this, nullptr, nullptr);

  // The name is taken at once, so that the item can be reached as soon as create() returns.
  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                           std::to_string(++g_tray_count);
  // Synchronous so that bus_name_ is settled when create() returns; the do-not-queue flag makes
  // the bus daemon refuse at once rather than queue us for the name.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (reply) {
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Any other result, or no reply, leaves bus_name_ empty: the item stays registered at
    // kItemPath, but no watcher is asked to list it.
    if (result == 1 /* PRIMARY_OWNER */) bus_name_ = name;
  }
  if (bus_name_.empty()) {
    // Hosts could not tell our item from others: the XEmbed icon is all we can show.
    show_fallback_icon(true);
    return;
  }

  // Called at once with the watcher's current state, and again whenever a host comes or goes.
  watcher_watch_ = g_bus_watch_name_on_connection(
      connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) { self_of(data)->watcher_appeared(); },
      +[](GDBusConnection*, const gchar*, gpointer data) { self_of(data)->watcher_vanished(); }, this,
      nullptr);
}

// Asks the watcher to list the item under bus_name_; the reply decides between the
// StatusNotifierItem and the fallback icon.
void StatusNotifierTray::watcher_appeared() {
  auto* connection = static_cast<GDBusConnection*>(connection_);
  g_dbus_connection_call(
      connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      static_cast<GCancellable*>(cancellable_),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) g_variant_unref(reply);
        // The cancellable is cancelled only by the destructor, so a cancelled call means data may
        // no longer point to a live tray.
        const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (cancelled) return;  // the tray is gone
        // A watcher that refuses us leaves the icon to the XEmbed tray.
        self_of(data)->show_fallback_icon(reply == nullptr);
      },
      this);
}

// Also runs at start-up when no watcher exists yet, since the watch reports the current state at
// once.
void StatusNotifierTray::watcher_vanished() { show_fallback_icon(true); }

// false only hides an icon made earlier and never creates one; true creates the GtkStatusIcon on
// first need and reuses it afterwards, so its signals are connected once.
void StatusNotifierTray::show_fallback_icon(bool visible) {
  if (!visible) {
    if (status_icon_) gtk_status_icon_set_visible(static_cast<GtkStatusIcon*>(status_icon_), FALSE);
    return;
  }
  if (!status_icon_) {
    GtkStatusIcon* icon = nullptr;
    if (icon_ && valid_image(*icon_)) {
      GBytes* bytes = g_bytes_new(icon_->pixels.data(), icon_->pixels.size());
      // Bytes are read as 8-bit RGB with alpha, rows of width × 4 bytes: a 32-pixel-wide icon has
      // a row stride of 128.
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                    static_cast<int>(icon_->width),
                                                    static_cast<int>(icon_->height),
                                                    static_cast<int>(icon_->width * 4));
      g_bytes_unref(bytes);
      icon = gtk_status_icon_new_from_pixbuf(pixbuf);
      g_object_unref(pixbuf);
    } else {
      icon = gtk_status_icon_new_from_icon_name(kDefaultIconName);
    }
    gtk_status_icon_set_tooltip_text(icon, tooltip_.c_str());
    gtk_status_icon_set_title(icon, tooltip_.c_str());
    // Shared by the press and release signals; the event type says which, and returning FALSE lets
    // GTK go on to its own handling.
    auto on_button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
      if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;  // double clicks
      const TrayButton button = event->button == 1   ? TrayButton::Left
                                : event->button == 2 ? TrayButton::Middle
                                                     : TrayButton::Right;
      // Buttons 1, 2 and 3 become left, middle and right; higher buttons are dropped before the
      // handler sees them.
      if (event->button > 3) return FALSE;
      self_of(data)->icon_clicked(button, event->type == GDK_BUTTON_PRESS ? TrayButtonState::Down
                                                                           : TrayButtonState::Up);
      return FALSE;  // the right button's press still opens the menu
    };
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);
    // GTK's own menu request on the fallback icon; GTK's positioning function places the menu
    // beside the icon.
    g_signal_connect(icon, "popup-menu",
                     G_CALLBACK(+[](GtkStatusIcon* status, guint button, guint time, gpointer data) {
                       auto* tray = self_of(data);
                       if (!tray->gtk_menu_) return;
                       gtk_menu_popup(GTK_MENU(tray->gtk_menu_), nullptr, nullptr,
                                      gtk_status_icon_position_menu, status, button, time);
                     }),
                     this);
    status_icon_ = icon;
  }
  gtk_status_icon_set_visible(static_cast<GtkStatusIcon*>(status_icon_), TRUE);
}

// Entries follow menu_ in order; each non-separator keeps its own index as object data, so one
// callback serves them all.
void StatusNotifierTray::build_gtk_menu() {
  GtkWidget* menu = gtk_menu_new();
  // Takes ownership of the floating reference, so the menu lives on while hidden until the
  // destructor destroys it.
  g_object_ref_sink(menu);
  for (size_t i = 0; i < menu_.size(); ++i) {
    GtkWidget* entry = menu_[i].separator() ? gtk_separator_menu_item_new()
                                            : gtk_menu_item_new_with_label(menu_[i].text.c_str());
    if (!menu_[i].separator()) {
      g_object_set_data(G_OBJECT(entry), kIndexKey, GSIZE_TO_POINTER(i));
      g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                         self_of(data)->menu_chosen(GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), kIndexKey)));
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  // Shown in advance, so a popup needs no further setup.
  gtk_widget_show_all(menu);
  gtk_menu_ = menu;
}

// Does nothing before create() has built the menu.
void StatusNotifierTray::popup_menu(int x, int y, unsigned int button, unsigned int time) {
  if (!gtk_menu_) return;
  // Kept in members because GTK calls the positioning function later with only this as data;
  // push_in asks GTK to keep the menu on screen.
  popup_x_ = x;
  popup_y_ = y;
  // The host gives the pointer's place on screen; the menu opens there.
  gtk_menu_popup(
      GTK_MENU(gtk_menu_), nullptr, nullptr,
      +[](GtkMenu*, gint* px, gint* py, gboolean* push_in, gpointer data) {
        *px = self_of(data)->popup_x_;
        *py = self_of(data)->popup_y_;
        *push_in = TRUE;
      },
      this, button, time);
}

// Both menus end here with an index into menu_; an out-of-range index, a separator or an unset
// handler is ignored silently.
void StatusNotifierTray::menu_chosen(size_t index) {
  if (index >= menu_.size() || menu_[index].separator() || !menu_handler_) return;
  // The handler may end the program and this object with it: it runs on copies.
  auto handler = menu_handler_;
  const std::string id = menu_[index].id;
  handler(id);
}

// Without a handler clicks are dropped; the copy lets the handler replace itself or destroy the
// tray during the call.
void StatusNotifierTray::icon_clicked(TrayButton button, TrayButtonState state) {
  if (!icon_handler_) return;
  auto handler = icon_handler_;
  handler(TrayIconEvent{button, state});
}

// D-Bus activation carries no press or release, so the icon handler gets a Down followed by an Up
// for the same button.
void StatusNotifierTray::click(TrayButton button) {
  icon_clicked(button, TrayButtonState::Down);
  icon_clicked(button, TrayButtonState::Up);
}

}  // namespace tilora
