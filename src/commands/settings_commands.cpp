#include "commands/settings_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "commands/events.h"
#include "commands/library_commands.h"
#include "commands/shortcut_registrar.h"
#include "common/fatal.h"
#include "common/json.h"
#include "common/os_error.h"
#include "common/paths.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "store/captures_folder.h"
#include "store/dirs.h"
#include "store/store.h"

namespace tilora::commands {
namespace {

namespace fs = std::filesystem;

// Two saves at once would interleave their folder switches and moves.
std::mutex save_settings_mutex;

std::string path_text(const fs::path& path) { return path_text_lossy(path.native()); }

// A captures folder must be absolute and must not be one of the library's own folders: a
// capture could then be its own thumbnail or original.
Status check_captures_folder(const Store& store, const fs::path& target) {
  if (!target.is_absolute()) {
    return err("le dossier des captures doit être un chemin absolu : " + path_text(target));
  }
  if (!is_usable_captures_dir(target, store.root())) {
    return err("le dossier " + path_text(target) + " appartient à la bibliothèque de Tilora et ne peut pas recevoir les captures");
  }
  return ok_status();
}

// Writes "ok" into a new or existing regular file without following a link.
Status write_probe(const fs::path& probe) {
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errno_error();
  struct stat info {};
  int errnum = 0;
  if (::fstat(fd, &info) != 0) {
    errnum = errno;
  } else if (!S_ISREG(info.st_mode)) {
    errnum = EINVAL;
  } else if (::ftruncate(fd, 0) != 0 || ::write(fd, "ok", 2) != 2) {
    errnum = errno == 0 ? EIO : errno;
  }
  if (::close(fd) != 0 && errnum == 0) errnum = errno;
  // A probe that could not be written whole must not stay among the user's files.
  if (errnum != 0 && S_ISREG(info.st_mode)) (void)::unlink(probe.c_str());
  if (errnum != 0) return Error{os_error_text(errnum)};
  return ok_status();
}

std::string offline_folder_text(const fs::path& target) {
  return "le dossier " + path_text(target) +
         " est sur un partage qui n'est pas monté : les captures ne peuvent pas y être déplacées et restent où elles sont";
}

AppTheme app_theme(Theme theme) {
  switch (theme) {
    case Theme::light: return AppTheme::Light;
    case Theme::dark: return AppTheme::Dark;
    case Theme::system: break;
  }
  return AppTheme::System;
}

}  // namespace

Result<std::string> get_settings(const App& app, AppState& state, Store& store) {
  Settings settings = *state.settings.lock();
  auto registered = app.platform().autostart().is_enabled();
  settings.launchAtStartup = registered.ok() && *registered;
  settings.capturesDir = store.current_captures_dir();
  const fs::path default_dir = store.default_dir();
  const fs::path in_use = store.capture_dir();
  const bool available = same_path(in_use, store.current_captures_dir());
  const uint64_t pending = store.pending_count();
  const uint64_t count = store.count();

  // The settings writer closes its object; the four extra keys go inside it.
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  TILORA_TRY(write_settings_json(out, settings));
  text.pop_back();
  std::string extra;
  json::Writer more(extra, json::Writer::Style::compact);
  more.begin_object();
  more.key("defaultCapturesDir");
  TILORA_TRY(more.path(default_dir));
  more.key("capturesDirAvailable");
  more.boolean(available);
  more.key("pendingCount");
  more.unsigned_integer(pending);
  more.key("captureCount");
  more.unsigned_integer(count);
  more.end_object();
  text += ',';
  text.append(extra, 1, std::string::npos);
  return text;
}

Result<std::string> save_settings(const App& app, AppState& state, Store& store, Settings settings,
                                  bool move_captures) {
  std::lock_guard one_at_a_time(save_settings_mutex);

  const fs::path target = settings.capturesDir ? *settings.capturesDir : store.default_dir();
  TILORA_TRY(check_captures_folder(store, target));

  // What the settings file stores: none for the default folder.
  const std::optional<fs::path> stored_folder =
      same_components(target, store.default_dir()) ? std::nullopt : std::optional<fs::path>(target);
  uint64_t moved_from_old = 0;
  if (!same_components(target, store.current_captures_dir())) {
    // On the bare mount point of a share that is not mounted, the captures would hide under the
    // share once it is mounted, and their records would then be dropped.
    if (move_captures && store.mounts().unmounted(target)) return err(offline_folder_text(target));
    if (auto made = ensure_dir(target, FileAccess::user_umask); !made) {
      return err(path_text(target) + " : " + made.error());
    }
    const fs::path probe = target / kProbeFileName;
    if (auto probed = write_probe(probe); !probed) {
      return err(kCannotWritePrefix + path_text(target) + " : " + probed.error());
    }
    (void)::unlink(probe.c_str());

    const fs::path old_folder = store.capture_dir();
    const bool is_default = same_path(target, store.default_dir());
    std::optional<fs::path> previous;
    {
      auto configured = store.configured_dir().lock();
      previous = *configured;
      *configured = is_default ? std::nullopt : std::optional<fs::path>(target);
    }
    if (move_captures && !same_path(old_folder, target)) {
      auto move = store.move_captures(old_folder, target, stored_folder);
      moved_from_old = move.moved;
      if (!move.saved) {
        // Nothing moved and the settings file still names the old folder: new captures keep
        // going there rather than into a folder that the next start would forget.
        *store.configured_dir().lock() = previous;
        return std::move(move.saved).take_error();
      }
    }
  }

  settings.capturesDir = stored_folder;
  std::vector<std::string> errors;
  Autostart& autostart = app.platform().autostart();
  const bool wanted = settings.launchAtStartup;
  auto registered = autostart.is_enabled();
  Status switched;
  if (registered.ok()) {
    if (*registered != wanted) switched = wanted ? autostart.enable() : autostart.disable();
  } else if (wanted) {
    switched = autostart.enable();
  }
  if (!switched) errors.push_back(kStartAtLoginPrefix + switched.error());

  TILORA_TRY(write_settings_file(settings));
  // The journal of a move goes only now that the settings file names the folder: a start after
  // a kill in between makes it name it.
  store.finish_settings_move();
  // Only now: the pending captures follow the captures folder that the settings file names.
  const uint64_t flushed = store.flush_pending();
  app.platform().theme().set_theme(app_theme(settings.theme));
  const uint32_t cleanup_days = settings.cleanupDays;
  *state.settings.lock() = std::move(settings);

  auto registrar = app.platform().state().try_get<ShortcutRegistrar>();
  if (!registrar) fatal("enregistrement des raccourcis non installé");
  const std::vector<ShortcutError> shortcut_failures = registrar->register_shortcuts(app);

  (void)emit_signal(app, kEventSettingsChanged);
  const uint64_t cleaned = store.cleanup_keeping_count(cleanup_days);
  const uint64_t moved = moved_from_old + flushed;
  if (moved + cleaned != 0) (void)emit_signal(app, kEventCapturesChanged);

  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_object();
  out.key("errors");
  out.begin_array();
  for (const auto& e : errors) out.string(e);
  out.end_array();
  out.key("shortcutErrors");
  write_shortcut_errors(out, shortcut_failures);
  out.key("moved");
  out.unsigned_integer(moved);
  out.key("cleaned");
  out.unsigned_integer(cleaned);
  out.end_object();
  return text;
}

std::string shortcut_errors(AppState& state) {
  const std::vector<ShortcutError> errors = *state.shortcut_errors.lock();
  return shortcut_errors_to_json(errors);
}

void pick_folder(const App& app, const std::optional<std::string>& start,
                 std::function<void(std::optional<std::string>)> done) {
  app.platform().folder_picker().pick_folder(
      kFolderDialogTitle, start, [done = std::move(done)](std::optional<std::string> folder) {
        if (folder) folder = path_text_lossy(*folder);
        done(std::move(folder));
      });
}

}  // namespace tilora::commands
