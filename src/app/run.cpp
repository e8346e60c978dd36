#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/page_calls.h"
#include "app/restart.h"
#include "app/setup.h"
#include "app/shortcuts.h"
#include "app/update_service.h"
#include "app/window_events.h"
#include "flow/app.h"
#include "manifest/context.h"
#include "manifest/page_server.h"

namespace tilora {
namespace {

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

struct ContextJob {
  std::optional<Result<Context>> result;
  std::string failure;  // set when the build threw instead of returning
};

void* build_context_on_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  try {
    job->result.emplace(build_context(embedded_page_assets()));
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "exception inconnue";
  }
  return nullptr;
}

// Builds the context on a thread of its own with a large stack (the embedded tables are big
// aggregates) and waits for it. Error: the text of the line to write before exiting 101.
Result<std::shared_ptr<const Context>> build_context_on_big_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, &build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) return err("unable to create thread with 8MiB stack");
  pthread_setname_np(thread, "tilora-context");
  pthread_join(thread, nullptr);

  const std::string panicked = "le contexte généré de l'application a échoué pendant sa création : ";
  if (!job.result) return err(panicked + job.failure);
  if (!job.result->ok()) return err(panicked + job.result->error());
  return std::make_shared<const Context>(std::move(*job.result).value());
}

}  // namespace

void install_handlers(const App& app, std::shared_ptr<const Context> context) {
  Platform& platform = app.platform();
  WebBridge& bridge = platform.bridge();
  bridge.set_page_server([context](const PageRequest& request) {
    return serve_page_request(context->assets, context->manifest.security.csp, request);
  });
  // Without a data folder the library cannot load either; the scope then stays empty.
  std::vector<std::string> scope;
  if (auto folders = resolve_asset_scope(context->manifest.security); folders.ok()) {
    for (const auto& folder : *folders) scope.push_back(folder.string());
  }
  bridge.set_asset_scope(std::move(scope));
  bridge.set_command_handler(make_page_call_handler(app, context));
  platform.windows().set_event_handler(
      [app](const std::string& label, WindowEvent& event) { window_event_handler(app, label, event); });
  platform.hotkeys().set_handler(
      [app](uint32_t id, HotkeyState state) { shortcut_handler(app, id, state); });
}

int run(Platform& platform, const std::vector<std::string>& args) {
  remember_start(args);
  const App app(platform);

  // The single-instance service acts before anything else, the application context included:
  // a second start hands its command line over and ends without building the page tables or
  // creating a window, a tray icon or a shortcut.
  SingleInstance& single_instance = platform.single_instance();
  single_instance.set_handler(
      [app](std::vector<std::string> later_args) { single_instance_callback(app, std::move(later_args)); });
  const std::vector<std::string> own_flags(args.empty() ? args.begin() : args.begin() + 1, args.end());
  Result<bool> first_copy = single_instance.claim_or_hand_over(own_flags);
  if (!first_copy.ok()) {
    report(std::string(kStartFailurePrefix) + first_copy.error());
    return kStartFailureExitCode;
  }
  if (!*first_copy) return 0;
  // The only copy now: an install stopped by a kill or a power cut is finished before anything
  // of the installed files is used.
  settle_updates_at_start();

  Result<std::shared_ptr<const Context>> context = build_context_on_big_stack();
  if (!context.ok()) {
    report("[tilora] " + context.error());
    return kStartFailureExitCode;
  }

  bool setup_ran = false;
  Result<int> exit_code = platform.run([&]() -> Status {
    setup_ran = true;
    install_handlers(app, *context);
    return setup(app, **context, args);
  });
  remove_downloads_at_exit();
  if (!exit_code.ok()) {
    report(std::string(setup_ran ? kSetupFailurePrefix : kStartFailurePrefix) + exit_code.error());
    return kStartFailureExitCode;
  }
  return *exit_code;
}

}  // namespace tilora
