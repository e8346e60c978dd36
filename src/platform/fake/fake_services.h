// The small plug-in services in memory: single instance, opener, folder picker, start at
// login and theme. Each records its calls and can be scripted to fail per operation.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_call_log.h"
#include "platform/services.h"

namespace tilora {

// Log text: "claim_or_hand_over <args...>". Scripted failure: "claim_or_hand_over".
class FakeSingleInstance final : public SingleInstance, public FakeService {
 public:
  explicit FakeSingleInstance(MainThread& main) : FakeService(main) {}

  Result<bool> claim_or_hand_over(const std::vector<std::string>& args) override;
  void set_handler(std::function<void(std::vector<std::string> args)> handler) override;

  // ---- for tests; any thread ----
  // What claim_or_hand_over answers (default true: we are the first copy).
  void set_first_copy(bool first);
  // A later copy hands over `args`: the handler runs on the main thread; this waits for it.
  void hand_over(std::vector<std::string> args);

 private:
  mutable std::mutex mutex_;
  bool first_copy_ = true;
  std::function<void(std::vector<std::string>)> handler_;
};

// Log texts: "open_path <path>", "open_url <url>", "reveal <path>"; failures by those names.
class FakeOpener final : public Opener, public FakeService {
 public:
  explicit FakeOpener(MainThread& main) : FakeService(main) {}
  Status open_path(const std::string& path) override;
  Status open_url(const std::string& url) override;
  Status reveal(const std::string& path) override;
};

// Log text: "pick_folder <title> [<start>]". Each pick takes the oldest scripted answer; with
// none scripted it stays pending until answer_pending(). A scripted failure of "pick_folder"
// answers none at once (the dialog could not be shown). Answers run `done` on the main thread.
class FakeFolderPicker final : public FolderPicker, public FakeService {
 public:
  explicit FakeFolderPicker(MainThread& main) : FakeService(main) {}
  void pick_folder(const std::string& title, const std::optional<std::string>& start,
                   std::function<void(std::optional<std::string>)> done) override;

  // ---- for tests; any thread ----
  void script_answer(std::optional<std::string> folder);
  size_t pending() const;
  // Answers the oldest pending pick (posted to the main thread); false when none is pending.
  bool answer_pending(std::optional<std::string> folder);

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
  std::deque<std::function<void(std::optional<std::string>)>> pending_;
};

// Log texts: "is_enabled", "enable", "disable"; failures by those names.
class FakeAutostart final : public Autostart, public FakeService {
 public:
  explicit FakeAutostart(MainThread& main) : FakeService(main) {}
  Result<bool> is_enabled() override;
  Status enable() override;
  Status disable() override;

  // ---- for tests; any thread ----
  bool enabled() const;
  void set_enabled(bool enabled);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
};

// Log text: "notify <title> <body>"; failure by that name (no notification service).
class FakeNotifier final : public DesktopNotifier, public FakeService {
 public:
  explicit FakeNotifier(MainThread& main) : FakeService(main) {}
  Status notify(const std::string& title, const std::string& body) override;
};

// Log text: "set_theme system|light|dark", recorded when carried out on the main thread.
class FakeThemeSetter final : public ThemeSetter, public FakeService {
 public:
  explicit FakeThemeSetter(MainThread& main) : FakeService(main) {}
  void set_theme(AppTheme theme) override;

  // ---- for tests; any thread ----
  // The last theme set, none before any.
  std::optional<AppTheme> current() const;

 private:
  mutable std::mutex mutex_;
  std::optional<AppTheme> current_;
};

}  // namespace tilora
