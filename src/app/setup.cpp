#include "app/setup.h"

#include <memory>

#include "app/command_line.h"
#include "app/shortcuts.h"
#include "app/tray.h"
#include "commands/events.h"
#include "flow/app.h"
#include "flow/app_state.h"
#include "store/move_journal.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/watcher.h"

namespace tilora {
namespace {

AppTheme to_app_theme(std::optional<Theme> forced) {
  if (!forced) return AppTheme::System;
  return *forced == Theme::dark ? AppTheme::Dark : AppTheme::Light;
}

WatcherEnv watcher_env(const App& app) {
  WatcherEnv env;
  env.cleanup_days = [app] { return app.state().settings.lock()->cleanupDays; };
  env.emit_signal = [app](std::string_view event) { (void)emit_signal(app, event); };
  env.monotonic_now = [app] { return app.environment().monotonic_now(); };
  return env;
}

}  // namespace

Status setup(const App& app, const Context& context, const std::vector<std::string>& args) {
  Platform& platform = app.platform();

  // A move of the captures that a kill or a power cut stopped is finished or undone before
  // anything reads the settings or the library, so that both name the folder that holds them.
  finish_interrupted_move(settings_path());

  // 1-2. Settings (never fails) and the theme they ask for.
  Settings settings = load_settings();
  apply_theme([&platform](std::optional<Theme> forced) { platform.theme().set_theme(to_app_theme(forced)); },
              settings.theme);

  // 3. The library.
  Result<std::shared_ptr<Store>> store = Store::load(settings.capturesDir);
  if (!store.ok()) return std::move(store).take_error();

  // 4. Shared state: the Store first, then AppState; the shortcut registration that the
  // settings command re-runs goes with them.
  platform.state().manage(*store);
  platform.state().manage(std::make_shared<AppState>(std::move(settings)));
  platform.state().manage<ShortcutRegistrar>(std::make_shared<ShellShortcutRegistrar>());

  // 5. The four windows, hidden, in declaration order. Linux has no icon resource: the
  // windows take the embedded logo.
  if (context.default_window_icon) platform.windows().set_default_icon(*context.default_window_icon);
  for (const WindowConfig& window : context.manifest.windows) {
    TILORA_TRY(platform.windows().create(window.decl));
  }

  // 6. The tray.
  TILORA_TRY(build_tray(app, context.default_window_icon));

  // 7. Shortcuts; their failures are reported by the registration itself.
  (void)register_shortcuts(app);

  // 8. The command line.
  handle_args(app, args);

  // 9. The watcher lives as long as the process.
  spawn_watcher(*store, watcher_env(app)).detach();
  return ok_status();
}

}  // namespace tilora
