#include "platform/desktop/autostart_xdg.h"

#include <errno.h>
#include <glib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "common/app_identity.h"
#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/user_dirs.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;

// One argument of an Exec line, as freedesktop desktop entries quote it: inside double quotes,
// '"', '`', '$' and '\' take a backslash; '%' is doubled since Exec gives it a meaning.
std::string quote_exec_argument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

// A string value of a desktop entry: backslashes and control characters are escaped. This is
// applied over the Exec quoting, so a backslash in a path ends up as four.
std::string escape_value(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> installed_executable(const fs::path& exe_link) {
  std::error_code ec;
  std::string target = fs::read_symlink(exe_link, ec).string();
  if (ec) return Error{os_error_text(ec)};
  // Once the file we run from was replaced (a package upgrade), the kernel names it with this
  // suffix; the installed program is what now lies at the original path.
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted)) {
    const std::string original = target.substr(0, target.size() - kDeleted.size());
    if (access(original.c_str(), X_OK) == 0 && fs::is_regular_file(original, ec)) return original;
    if (access(target.c_str(), X_OK) == 0 && fs::is_regular_file(target, ec)) return target;
    return err("le programme en cours a été supprimé : " + original);
  }
  return target;
}

std::optional<std::string> started_launcher() {
  const char* launcher = getenv(kLauncherVariable);
  if (launcher == nullptr || launcher[0] != '/') return std::nullopt;
  struct stat info;
  if (stat(launcher, &info) != 0 || !S_ISREG(info.st_mode) || access(launcher, X_OK) != 0) return std::nullopt;
  return std::string(launcher);
}

XdgAutostart::XdgAutostart(std::string executable) : executable_(std::move(executable)) {}

Result<fs::path> XdgAutostart::entry_path() {
  // The configuration base folder is the parent of our own configuration folder.
  Result<fs::path> config = app_config_dir();
  if (!config.ok()) return std::move(config).take_error();
  return config->parent_path() / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() {
  Result<fs::path> path = entry_path();
  if (!path.ok()) return std::move(path).take_error();
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(*path, ec))) return false;

  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file, path->c_str(), G_KEY_FILE_NONE, &error)) {
    Error failure{error->message};
    g_error_free(error);
    g_key_file_free(file);
    return failure;
  }
  // Missing keys read as false and leave the entry on.
  const bool hidden = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, "Hidden", nullptr);
  const bool switched_off =
      g_key_file_has_key(file, G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr) &&
      !g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, "X-GNOME-Autostart-enabled", nullptr);
  g_key_file_free(file);
  return !hidden && !switched_off;
}

Status XdgAutostart::enable() {
  Result<fs::path> path = entry_path();
  if (!path.ok()) return std::move(path).take_error();
  std::string executable = executable_;
  if (executable.empty()) executable = started_launcher().value_or("");
  if (executable.empty()) {
    // Started without the launcher (by hand, or by a test): this program is what can be run.
    Result<std::string> self = installed_executable();
    if (!self.ok()) return std::move(self).take_error();
    executable = *self;
  }
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tilora\n"
      "Exec=" + escape_value(quote_exec_argument(executable) + " --hidden") + "\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n";
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return Error{os_error_text(ec)};
  return replace_file_durably(*path, entry, 0644);
}

Status XdgAutostart::disable() {
  Result<fs::path> path = entry_path();
  if (!path.ok()) return std::move(path).take_error();
  // unlink, unlike a recursive remove, refuses a folder in the entry's place.
  if (unlink(path->c_str()) != 0 && errno != ENOENT) return errno_error();
  return ok_status();
}

}  // namespace tilora
