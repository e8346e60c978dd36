/*
 * Turns a path or address into a URI and hands it to GIO's default-application lookup. Paths are
 * made absolute against the working directory, checked to exist and normalised, then converted to
 * file URIs. reveal asks the session bus's file manager to select the item and, when that call
 * fails, opens the parent folder's URI instead. Failures come back as a Status with GIO's message
 * or a French text naming the input.
 */
#include "platform/desktop/opener_gio.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

namespace tilora {
namespace {

// How long reveal waits for the file manager before opening the folder instead.
constexpr int kShowItemsTimeoutMs = 5000;

Status launch_uri(const char* uri) {
  GError* error = nullptr;
  // A null launch context starts the handler with no startup data. On failure, GIO's message is
  // copied before the GError is freed.
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return ok_status();
  Error failure{error->message};
  g_error_free(error);
  return failure;
}

Result<std::string> file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  // g_filename_to_uri refuses relative paths, so callers pass it the output of absolute_existing.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    Error failure{error->message};
    g_error_free(error);
    return failure;
  }
  std::string text = uri;
  g_free(uri);
  return text;
}

Result<std::filesystem::path> absolute_existing(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return err("chemin invalide : " + path);
  if (!std::filesystem::exists(absolute, ec)) return err("fichier introuvable : " + path);
  // lexically_normal drops "." and ".." textually, without resolving symlinks: "/a/./b/../c"
  // becomes "/a/c".
  return absolute.lexically_normal();
}

// True when a file manager took the request.
bool show_items(const std::string& uri) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const char* uris[] = {uri.c_str(), nullptr};
  // The (^ass) format packs the null-terminated URI list as an array of strings plus an empty
  // startup id. Any error or timeout yields a null reply, which is reported only as false.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs,
      nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

Status GioOpener::open_path(const std::string& path) {
  Result<std::filesystem::path> absolute = absolute_existing(path);
  if (!absolute.ok()) return std::move(absolute).take_error();
  Result<std::string> uri = file_uri(*absolute);
  if (!uri.ok()) return std::move(uri).take_error();
  return launch_uri(uri->c_str());
}

Status GioOpener::open_url(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return err("adresse invalide : " + url);
  return launch_uri(url.c_str());
}

Status GioOpener::reveal(const std::string& path) {
  Result<std::filesystem::path> absolute = absolute_existing(path);
  if (!absolute.ok()) return std::move(absolute).take_error();
  Result<std::string> uri = file_uri(*absolute);
  if (!uri.ok()) return std::move(uri).take_error();
  if (show_items(*uri)) return ok_status();
  Result<std::string> folder = file_uri(absolute->parent_path());
  if (!folder.ok()) return std::move(folder).take_error();
  return launch_uri(folder->c_str());
}

}  // namespace tilora
