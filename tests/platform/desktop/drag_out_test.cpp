// Dragging files out of a page window on the headless display, driven as a user would: the
// pointer pressed over the page with XTest, the page asking for the drag through the bridge,
// the pointer carried onto a drop target and released there. No window manager runs: XDND
// needs none.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/json.h"
#include "support/bridge_support.h"

// Last: Xlib defines `Status` as a macro, which would clash with ours.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

namespace tilora {
namespace {

using bridge_support::DesktopHarness;
using bridge_support::js_string;
using namespace std::chrono_literals;

// Where the page window sits, in root pixels (no window manager moves it).
constexpr int kSourceX = 100;
constexpr int kSourceY = 100;

// Any thread. The pointer as the user moves it, through XTest on a connection of its own.
class FakePointer {
 public:
  FakePointer() : x_(XOpenDisplay(nullptr)) {}
  ~FakePointer() {
    if (!x_) return;
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);  // never leave the button down
    XSync(x_, False);
    XCloseDisplay(x_);
  }
  bool ok() const { return x_ != nullptr; }
  void move(int x, int y) {
    XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
    XSync(x_, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(x_, 1, down ? True : False, CurrentTime);
    XSync(x_, False);
  }
  // Moves from (x0, y0) to (x1, y1) in steps, as a hand does, so the drag sees positions on
  // the way.
  void glide(int x0, int y0, int x1, int y1, int steps = 12) {
    for (int i = 1; i <= steps; ++i) {
      move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
      std::this_thread::sleep_for(10ms);  // worker thread: the main loop keeps turning
    }
  }

 private:
  ::Display* x_;
};

// A plain GTK window of this process that takes file lists. Main thread, except the
// readers, which any thread may call.
class DropTarget {
 public:
  DropTarget(int x, int y, int width, int height) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(window_, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
    gtk_drag_dest_set_track_motion(window_, TRUE);
    g_signal_connect(window_, "drag-motion", G_CALLBACK(on_motion), this);
    g_signal_connect(window_, "drag-data-received", G_CALLBACK(on_received), this);
    gtk_widget_show(window_);
  }
  ~DropTarget() { gtk_widget_destroy(window_); }
  GtkWidget* window() const { return window_; }

  int motions() const {
    std::lock_guard lock(mutex_);
    return motions_;
  }
  std::optional<std::vector<std::string>> dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  // The size of the drag image while the drag passed over.
  std::pair<int, int> icon_size() const {
    std::lock_guard lock(mutex_);
    return icon_size_;
  }

 private:
  static gboolean on_motion(GtkWidget*, GdkDragContext*, int, int, guint, gpointer data) {
    auto* self = static_cast<DropTarget*>(data);
    std::lock_guard lock(self->mutex_);
    ++self->motions_;
    // GTK shows the drag image in a popup window of the source's process, this one. It keeps
    // 1 × 1 helper popups as well: the widest is the image.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next) {
      GtkWidget* popup = GTK_WIDGET(it->data);
      if (gtk_window_get_window_type(GTK_WINDOW(popup)) != GTK_WINDOW_POPUP ||
          !gtk_widget_get_visible(popup)) {
        continue;
      }
      const int width = gtk_widget_get_allocated_width(popup);
      if (width > self->icon_size_.first) self->icon_size_ = {width, gtk_widget_get_allocated_height(popup)};
    }
    g_list_free(toplevels);
    return TRUE;
  }
  static void on_received(GtkWidget*, GdkDragContext*, int, int, GtkSelectionData* data, guint, guint,
                          gpointer user) {
    auto* self = static_cast<DropTarget*>(user);
    gchar** uris = gtk_selection_data_get_uris(data);
    std::vector<std::string> list;
    for (gchar** u = uris; u && *u; ++u) list.push_back(*u);
    g_strfreev(uris);
    std::lock_guard lock(self->mutex_);
    self->dropped_ = std::move(list);
  }

  GtkWidget* window_ = nullptr;
  mutable std::mutex mutex_;
  int motions_ = 0;
  std::pair<int, int> icon_size_{0, 0};
  std::optional<std::vector<std::string>> dropped_;
};

class DragOutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    harness_ = new DesktopHarness();
    harness_->set_extra_handler([](CommandCall& call) {
      if (call.name != "plugin:drag|start_drag") return false;
      // The page's own arguments, handed to the service as the core does once it has checked
      // them: this runs in a bridge callback, with no input event being handled.
      auto args = json::parse(call.json_args.value_or(""));
      std::vector<std::string> items;
      std::string image;
      if (args && args->is_object()) {
        if (const json::Value* item = args->find("item"); item && item->is_array()) {
          for (const auto& v : item->as_array()) items.push_back(v.as_string());
        }
        if (const json::Value* i = args->find("image"); i && i->is_string()) image = i->as_string();
      }
      Status started = harness_->platform().drag_out().start_drag(call.window_label, items, image);
      call.reply.send(started ? CommandReply::null() : CommandReply::error(started.error()));
      return true;
    });
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  DesktopHarness& h() { return *harness_; }
  DesktopPlatform& p() { return harness_->platform(); }

  // Two capture-like files whose names need escaping in an address, and a thumbnail larger
  // than the drag image may be.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = h().temp() / ("drag-" + std::string(info->name()));
    std::filesystem::create_directories(dir_);
    files_ = {(dir_ / "Capture 2026-03-05 à 14.07.09.png").string(), (dir_ / "100% #1.png").string()};
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 300, 200);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    thumb_ = (dir_ / "thumb.png").string();
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf, thumb_.c_str(), "png", nullptr, nullptr));
    for (const auto& file : files_) {
      ASSERT_TRUE(gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr));
    }
    g_object_unref(pixbuf);
  }

  // Worker thread. Shows the page window "main" at (kSourceX, kSourceY) with a page of this
  // test: one draggable tile over the whole window which, as the gallery's tiles, cancels the
  // web view's own drag and asks for a drag of `paths` with `image` instead; a click (which
  // comes after the button is up) asks too. The page reports each answer. Returns once the
  // page runs and the window is on screen.
  void open_source(const std::vector<std::string>& paths, const std::string& image) {
    std::string list = "[";
    for (const auto& path : paths) list += (list.size() > 1 ? "," : "") + js_string(path);
    list += "]";
    // A page and script of their own per test: the window outlives the test, the cache too.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string page = "drag-" + name + ".html";
    h().add_module_page("/" + page, "/drag-" + name + ".js",
                        "import { startDrag } from './bridge/drag.js';\n"
                        "import { invoke } from './bridge/core.js';\n"
                        "const report = (event, error) => invoke('report', { event, error });\n"
                        "const drag = () => startDrag(" + list + ", " + js_string(image) + ").then(\n"
                        "  () => report('started'), (e) => report('refused', String(e)));\n"
                        "const tile = document.createElement('div');\n"
                        "tile.draggable = true;\n"
                        "Object.assign(tile.style, { position: 'fixed', inset: '0' });\n"
                        "document.body.append(tile);\n"
                        "tile.addEventListener('dragstart', (e) => { e.preventDefault(); drag(); });\n"
                        "tile.addEventListener('click', drag);\n"
                        "report('ready');\n");
    if (!p().windows().exists("main")) {
      h().open_window("main", page);
    } else {
      (void)p().main_thread().call([&] {
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(p().gtk_windows().widget("main")));
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(kAppOrigin) + "/" + page).c_str());
        return true;
      });
    }
    ASSERT_TRUE(p().main_thread().call([&] {
      gtk_window_move(GTK_WINDOW(p().gtk_windows().widget("main")), kSourceX, kSourceY);
      return p().windows().show("main");
    }).ok());
    ASSERT_EQ(next_event(), "ready");
    wait_viewable(p().gtk_windows().widget("main"));
  }

  // Worker thread. Waits until the X server shows the window.
  void wait_viewable(GtkWidget* window) {
    bool viewable = false;
    for (int i = 0; i < 500 && !viewable; ++i) {
      viewable = p().main_thread().call([&] {
        GdkWindow* w = gtk_widget_get_window(window);
        return w && gdk_window_is_viewable(w);
      });
      if (!viewable) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(viewable);
    // The map request may still be on its way from GTK's connection to the server.
    (void)p().main_thread().call([] {
      gdk_display_sync(gdk_display_get_default());
      return true;
    });
  }

  // Worker thread. The next thing the page reported ("ready", "started", "refused: <text>").
  std::string next_event() {
    auto report = h().next_report("main");
    if (!report) return "(nothing)";
    auto value = json::parse(*report);
    if (!value || !value->is_object()) return *report;
    std::string out = value->find("event")->as_string();
    if (const json::Value* error = value->find("error"); error && error->is_string()) {
      out += ": " + error->as_string();
    }
    return out;
  }

  // Worker thread. Presses over the page and moves a little, so the page sees a drag start;
  // waits for the page's answer and on a started drag carries the pointer to (x, y) and waits
  // for `target_saw_motion` before releasing: the target must have answered a position, or
  // the release would cancel the drag.
  std::string drag_to(FakePointer& pointer, int x, int y, const std::function<bool()>& target_saw_motion) {
    const int from_x = kSourceX + 160;
    const int from_y = kSourceY + 100;
    pointer.move(from_x, from_y);
    pointer.button(true);
    pointer.glide(from_x, from_y, from_x + 20, from_y + 10, 5);
    std::string answer = next_event();
    if (answer != "started") {
      pointer.button(false);
      return answer;
    }
    pointer.glide(from_x + 20, from_y + 10, x, y);
    for (int i = 0; i < 300 && !target_saw_motion(); ++i) {
      pointer.move(x + (i % 2), y);  // each move is one more position for the target
      std::this_thread::sleep_for(10ms);
    }
    pointer.button(false);
    return answer;
  }

  std::vector<std::string> paths_of(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
      EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
      gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
      paths.push_back(path ? path : "(not a file address: " + uri + ")");
      g_free(path);
    }
    return paths;
  }

  static DesktopHarness* harness_;
  std::filesystem::path dir_;
  std::vector<std::string> files_;
  std::string thumb_;
};
DesktopHarness* DragOutTest::harness_ = nullptr;

TEST_F(DragOutTest, DropTargetInThisProcessReceivesTheFileAddresses) {
  h().run([&] {
    FakePointer pointer;
    ASSERT_TRUE(pointer.ok());
    open_source(files_, thumb_);

    // To the right of the page window.
    std::unique_ptr<DropTarget> target;
    (void)p().main_thread().call([&] {
      target = std::make_unique<DropTarget>(900, 100, 300, 300);
      return true;
    });
    wait_viewable(target->window());

    const std::string answer = drag_to(pointer, 1050, 250, [&] { return target->motions() >= 2; });
    ASSERT_EQ(answer, "started");
    for (int i = 0; i < 500 && !target->dropped(); ++i) std::this_thread::sleep_for(10ms);
    const auto dropped = target->dropped();
    ASSERT_TRUE(dropped) << "the target saw " << target->motions() << " positions but no drop";
    EXPECT_EQ(paths_of(*dropped), files_);
    // The 300 × 200 thumbnail, scaled down to 128 on its long side.
    EXPECT_EQ(target->icon_size().first, 128);
    EXPECT_NEAR(target->icon_size().second, 85, 1);
    (void)p().main_thread().call([&] {
      target.reset();
      return true;
    });
  });
}

TEST_F(DragOutTest, AnotherProgramReceivesTheFileEvenWithoutAReadableImage) {
  h().run([&] {
    FakePointer pointer;
    ASSERT_TRUE(pointer.ok());
    // Not an image: the drag goes on with GTK's default image.
    open_source({files_[0]}, (dir_ / "absent.png").string());

    // The receiving program, started from a worker so this process's loop keeps serving.
    GError* error = nullptr;
    GSubprocess* target = g_subprocess_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        &error,
        TILORA_DROP_TARGET, "900", "100", "300", "300", "20000", nullptr);
    ASSERT_NE(target, nullptr) << error->message;
    GDataInputStream* err_lines = g_data_input_stream_new(g_subprocess_get_stderr_pipe(target));
    std::string ready;
    while (ready.rfind("ready", 0) != 0) {  // GTK may say other things first
      gchar* line = g_data_input_stream_read_line_utf8(err_lines, nullptr, nullptr, nullptr);
      ASSERT_NE(line, nullptr) << "the drop target ended before showing its window";
      ready = line;
      g_free(line);
    }
    EXPECT_EQ(ready, "ready 900 100 300 300");

    // The target answers positions out of sight; release once a few went by.
    int glides = 0;
    const std::string answer = drag_to(pointer, 1050, 250, [&] { return ++glides > 20; });
    ASSERT_EQ(answer, "started");

    GDataInputStream* out_lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(target));
    std::vector<std::string> uris;
    while (gchar* line = g_data_input_stream_read_line_utf8(out_lines, nullptr, nullptr, nullptr)) {
      uris.push_back(line);
      g_free(line);
    }
    ASSERT_TRUE(g_subprocess_wait(target, nullptr, nullptr));
    EXPECT_EQ(g_subprocess_get_exit_status(target), 0) << "3: nothing was dropped";
    EXPECT_EQ(paths_of(uris), std::vector<std::string>{files_[0]});
    g_object_unref(out_lines);
    g_object_unref(err_lines);
    g_object_unref(target);
  });
}

TEST_F(DragOutTest, RefusalsComeBackAsTexts) {
  h().run([&] {
    FakePointer pointer;
    ASSERT_TRUE(pointer.ok());
    open_source(files_, thumb_);

    // A click: the button is up again by the time the page's call arrives.
    pointer.move(kSourceX + 160, kSourceY + 100);
    pointer.button(true);
    pointer.button(false);
    EXPECT_EQ(next_event(), std::string("refused: ") + kDragButtonReleasedText);

    ASSERT_TRUE(p().main_thread().call([&] {
      WindowDecl hidden{.label = "hidden", .page = "blank.html"};
      return p().windows().create(hidden);
    }).ok());
    struct Case {
      const char* name;
      std::string label;
      std::vector<std::string> paths;
      std::string error;
    };
    const Case cases[] = {
        {"no file", "main", {}, kDragNoFileText},
        {"unknown window", "absent", files_, "fenêtre inconnue : absent"},
        {"hidden window", "hidden", files_, "la fenêtre « hidden » n'est pas affichée"},
        {"relative path", "main", {"capture.png"}, "chemin de fichier inutilisable : capture.png"},
    };
    // Pressed where no window of ours is, so no page asks for a drag of its own.
    pointer.move(3000, 2000);
    pointer.button(true);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Status started = p().main_thread().call([&] { return p().drag_out().start_drag(c.label, c.paths, thumb_); },
                                              Status(err("boucle arrêtée")));
      ASSERT_FALSE(started.ok());
      EXPECT_EQ(started.error(), c.error);
    }
    pointer.button(false);
  });
}

}  // namespace
}  // namespace tilora
