/*
 * Implements the in-memory single instance, opener, notifier, folder picker, autostart and theme
 * services. Each overridden operation logs its call first, and those using record_status stop at
 * once with the scripted error before touching any state. Each object keeps the fields tests can
 * read behind its own mutex_, held only while a field is read or written. Callbacks into the
 * program run on the main thread through main_: call waits for them, while post and run_or_post do
 * not.
 */
#include "platform/fake/fake_services.h"

namespace tilora {

// ---- single instance ----

Result<bool> FakeSingleInstance::claim_or_hand_over(const std::vector<std::string>& args) {
  // A scripted failure returns before the answer is read, so first_copy_ only matters when the
  // claim succeeds.
  TILORA_TRY(record_status("claim_or_hand_over", args));
  std::lock_guard lock(mutex_);
  return first_copy_;
}

void FakeSingleInstance::set_handler(std::function<void(std::vector<std::string> args)> handler) {
  record("set_handler", {});
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeSingleInstance::set_first_copy(bool first) {
  std::lock_guard lock(mutex_);
  first_copy_ = first;
}

void FakeSingleInstance::hand_over(std::vector<std::string> args) {
  // Blocks until the handler has run on the main thread; if the loop has already ended, the task
  // is dropped and the false fallback is returned and ignored.
  main_.call([this, args = std::move(args)] {
    std::function<void(std::vector<std::string>)> handler;
    {
      std::lock_guard lock(mutex_);
      // The handler is copied under the lock and run after it is released, so a handler that calls
      // set_handler does not deadlock on mutex_.
      handler = handler_;
    }
    if (handler) handler(args);
    return true;
  }, false);
}

// ---- opener ----

Status FakeOpener::open_path(const std::string& path) { return record_status("open_path", {path}); }
Status FakeOpener::open_url(const std::string& url) { return record_status("open_url", {url}); }
Status FakeOpener::reveal(const std::string& path) { return record_status("reveal", {path}); }

// ---- notifications ----

Status FakeNotifier::notify(const std::string& title, const std::string& body) {
  return record_status("notify", {title, body});
}

// ---- folder picker ----

void FakeFolderPicker::pick_folder(const std::string& title,
                                   const std::optional<std::string>& start,
                                   std::function<void(std::optional<std::string>)> done) {
  std::vector<std::string> args{title};
  if (start) args.push_back(*start);
  // On a scripted failure the callback still gets an answer, posted with no folder, so the caller
  // is never left waiting.
  if (!record_status("pick_folder", std::move(args))) {
    main_.post([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  std::lock_guard lock(mutex_);
  // With no scripted answer the callback waits in pending_. For example, with two picks and one
  // scripted answer, the first pick gets the answer and the second waits for answer_pending.
  if (answers_.empty()) {
    pending_.push_back(std::move(done));
    return;
  }
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  // The callback is always posted, even from the main thread, so it never runs inside pick_folder
  // while mutex_ is held.
  main_.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
}

void FakeFolderPicker::script_answer(std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(folder));
}

size_t FakeFolderPicker::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

bool FakeFolderPicker::answer_pending(std::optional<std::string> folder) {
  std::function<void(std::optional<std::string>)> done;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return false;
    done = std::move(pending_.front());
    pending_.pop_front();
  }
  // The callback is posted after the lock is released, and pending picks are answered oldest
  // first.
  main_.post([done = std::move(done), folder = std::move(folder)] { done(folder); });
  return true;
}

// ---- start at login ----

Result<bool> FakeAutostart::is_enabled() {
  TILORA_TRY(record_status("is_enabled", {}));
  // enabled() takes the lock itself, so it is called here without holding it.
  return enabled();
}

Status FakeAutostart::enable() {
  TILORA_TRY(record_status("enable", {}));
  set_enabled(true);
  return ok_status();
}

Status FakeAutostart::disable() {
  TILORA_TRY(record_status("disable", {}));
  set_enabled(false);
  return ok_status();
}

bool FakeAutostart::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void FakeAutostart::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

// ---- theme ----

namespace {

// These texts are what set_theme logs; "?" covers any value outside the three named ones.
const char* theme_text(AppTheme theme) {
  switch (theme) {
    case AppTheme::System: return "system";
    case AppTheme::Light: return "light";
    case AppTheme::Dark: return "dark";
  }
  return "?";
}

}  // namespace

void FakeThemeSetter::set_theme(AppTheme theme) {
  // The caller's thread id is captured now, so the log names the thread that asked even when the
  // entry is written later on the main thread; current() changes only once the task has run.
  main_.run_or_post([this, theme, caller = std::this_thread::get_id()] {
    record("set_theme", {theme_text(theme)}, caller);
    std::lock_guard lock(mutex_);
    current_ = theme;
  });
}

std::optional<AppTheme> FakeThemeSetter::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace tilora
