#include "platform/desktop/clipboard_gtk.h"

#include <gtk/gtk.h>

#include <utility>

namespace tilora {
namespace {

constexpr const char* kUnknownError = "Unknown error while interacting with the clipboard: ";

// What the clipboard serves for an image, owned by GTK from the moment it is offered until
// another owner takes the clipboard (then clear_image frees it).
struct ImageOffer {
  std::vector<uint8_t> png;
  std::vector<uint8_t> bmp;
};

enum TargetInfo : guint { kPng = 0, kBmp = 1 };

// Main thread: GTK calls it when a program asks for the data.
void provide_image(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* offer = static_cast<const ImageOffer*>(data);
  const std::vector<uint8_t>& bytes = info == kPng ? offer->png : offer->bmp;
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, bytes.data(),
                         static_cast<gint>(bytes.size()));
}

// Main thread.
void clear_image(GtkClipboard*, gpointer data) { delete static_cast<ImageOffer*>(data); }

// The text targets, each served by us: GTK's own conversion would give text/plain CR LF line
// ends and "\u00e9" escapes. All but STRING carry the UTF-8 bytes unchanged.
enum TextTarget : guint { kUtf8 = 0, kLatin1 = 1 };
const GtkTargetEntry kTextTargets[] = {
    {const_cast<gchar*>("UTF8_STRING"), 0, kUtf8},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, kUtf8},
    {const_cast<gchar*>("text/plain"), 0, kUtf8},
    {const_cast<gchar*>("TEXT"), 0, kUtf8},
    {const_cast<gchar*>("STRING"), 0, kLatin1},
};

// Main thread: GTK calls it when a program asks for the text.
void provide_text(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  GdkAtom target = gtk_selection_data_get_target(selection);
  if (info == kLatin1) {
    // X11 defines STRING as Latin-1; a letter beyond it becomes "?".
    gsize length = 0;
    gchar* latin1 = g_convert_with_fallback(text->data(), static_cast<gssize>(text->size()),
                                            "ISO-8859-1", "UTF-8", "?", nullptr, &length, nullptr);
    if (latin1 == nullptr) return;  // not valid UTF-8: the request is refused
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(latin1),
                           static_cast<gint>(length));
    g_free(latin1);
    return;
  }
  // TEXT lets the owner choose the encoding; the reply says it is UTF-8.
  const GdkAtom type =
      target == gdk_atom_intern_static_string("TEXT") ? gdk_atom_intern_static_string("UTF8_STRING") : target;
  gtk_selection_data_set(selection, type, 8, reinterpret_cast<const guchar*>(text->data()),
                         static_cast<gint>(text->size()));
}

// Main thread.
void clear_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

// Main thread.
GtkClipboard* system_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  return gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

Error loop_ended() { return err(std::string(kUnknownError) + "the main loop has ended"); }

}  // namespace

GtkClipboardWriter::GtkClipboardWriter(MainThread& main_thread) : main_thread_(main_thread) {}

Status GtkClipboardWriter::set_image(std::vector<uint8_t> png, std::vector<uint8_t> bmp) {
  auto offer = std::make_shared<ImageOffer>(ImageOffer{std::move(png), std::move(bmp)});
  return main_thread_.call(
      [offer]() -> Status {
        GtkClipboard* clipboard = system_clipboard();
        if (clipboard == nullptr) return err(std::string(kUnknownError) + "no display");
        // The order is what pasting programs see first: the lossless PNG before the bitmap.
        static const GtkTargetEntry targets[] = {
            {const_cast<gchar*>("image/png"), 0, kPng},
            {const_cast<gchar*>("image/bmp"), 0, kBmp},
        };
        auto* owned = new ImageOffer(std::move(*offer));
        if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), provide_image,
                                         clear_image, owned)) {
          delete owned;
          return err(std::string(kUnknownError) + "gtk_clipboard_set_with_data failed");
        }
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return ok_status();
      },
      Status(loop_ended()));
}

Status GtkClipboardWriter::set_text(std::string text) {
  auto shared = std::make_shared<std::string>(std::move(text));
  return main_thread_.call(
      [shared]() -> Status {
        GtkClipboard* clipboard = system_clipboard();
        if (clipboard == nullptr) {
          return err(std::string(kUnknownError) +
                     "Could not place the specified text to the clipboard");
        }
        auto* owned = new std::string(std::move(*shared));
        const bool set = gtk_clipboard_set_with_data(clipboard, kTextTargets, G_N_ELEMENTS(kTextTargets),
                                                     provide_text, clear_text, owned);
        if (!set) {
          delete owned;
          return err(std::string(kUnknownError) +
                     "Could not place the specified text to the clipboard");
        }
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        return ok_status();
      },
      Status(loop_ended()));
}

}  // namespace tilora
