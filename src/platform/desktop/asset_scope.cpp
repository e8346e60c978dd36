/*
 * Checks the local file requests of the asset scheme and decodes them. asset_url_path turns an
 * asset URL into a file path. resolve_in_asset_scope then accepts the path only as an existing
 * regular file whose real path lies under the real path of some scope folder. asset_mime_type
 * picks the served type from the extension.
 */
#include "platform/desktop/asset_scope.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/web_bridge.h"

namespace tilora {
namespace {

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  // Fails when the path, or a link along it, does not exist. Otherwise every link, "." and ".." is
  // resolved.
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

bool is_inside(const std::string& real_file, const std::string& real_folder) {
  // Requires a '/' right after the folder prefix, so "/data/lib" contains "/data/lib/a.png" but
  // neither "/data/library/a.png" nor itself.
  if (real_folder == "/") return true;
  return real_file.size() > real_folder.size() &&
         real_file.compare(0, real_folder.size(), real_folder) == 0 &&
         real_file[real_folder.size()] == '/';
}

}  // namespace

Result<std::string> resolve_in_asset_scope(const std::string& requested,
                                           const std::vector<std::string>& scope) {
  if (requested.empty() || requested.front() != '/') return err("chemin de fichier non absolu");
  auto real = real_path(requested);
  if (!real) return err("fichier introuvable");
  struct stat info {};
  // stat runs on the resolved path, so a folder reached through a link is refused as well.
  if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return err("pas un fichier ordinaire");
  }
  // Folders are resolved at each request: the library folder may appear after start-up.
  for (const auto& folder : scope) {
    auto real_folder = real_path(folder);
    if (real_folder && is_inside(*real, *real_folder)) return *real;
  }
  return err("fichier hors du dossier autorisé");
}

Result<std::string> asset_url_path(const std::string& url) {
  const std::string prefix = std::string(kAssetOrigin) + "/";
  if (url.compare(0, prefix.size(), prefix) != 0) return err("adresse d'asset invalide");
  std::string encoded = url.substr(prefix.size());
  // Query and fragment are cut before unescaping, so an encoded "%3F" stays part of the file name.
  if (auto cut = encoded.find_first_of("?#"); cut != std::string::npos) encoded.resize(cut);
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded) return err("adresse d'asset invalide");
  std::string path(decoded);
  g_free(decoded);
  // A decoded NUL would cut the path short at the system call: refuse it outright.
  if (path.find('\0') != std::string::npos) return err("adresse d'asset invalide");
  return path;
}

std::string asset_mime_type(const std::string& path) {
  auto dot = path.find_last_of("./");
  // Searching for '.' and '/' together finds a dot only in the last component, so "/a.b/readme"
  // has no extension.
  if (dot == std::string::npos || path[dot] != '.') return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  // The extension is lowercased first, so "PHOTO.JPG" gives image/jpeg.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace tilora
