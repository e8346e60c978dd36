// A desktop backend for the bridge and window tests: one DesktopPlatform for the whole test
// binary (one web context, one web process), pages served from memory, and a command handler
// that records what the pages report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop/desktop_platform.h"

namespace tilora::bridge_support {

// The Content-Security-Policy every test page gets unless it sets its own.
inline constexpr const char* kDefaultPolicy = "default-src 'self'; img-src 'self' asset:";

class DesktopHarness {
 public:
  // Main thread. Points HOME and XDG_* at a fresh temporary folder, then builds the backend.
  DesktopHarness();
  ~DesktopHarness();

  DesktopPlatform& platform() { return *platform_; }
  const std::filesystem::path& temp() const { return temp_; }

  // Any thread. Serves `body` at `path` of the app origin ("/t/x.js").
  void add_file(const std::string& path, std::string body, std::string mime,
                std::map<std::string, std::string> headers = {});
  // Any thread. A page whose only content is the module script at `script_path`.
  void add_module_page(const std::string& page_path, const std::string& script_path,
                       std::string script);

  // Any thread. Extra command handling for one test: return true when the call was taken.
  void set_extra_handler(std::function<bool(CommandCall&)> handler);

  // Main thread. Runs the event loop while `body` runs on a worker thread; the loop ends
  // when `body` returns.
  void run(const std::function<void()>& body);

  // Any thread but the main one. Makes a hidden window `label` showing `page` and, on the
  // main thread right after, runs `then` (for messages sent before the page is ready).
  void open_window(const std::string& label, const std::string& page,
                   const std::function<void()>& then = {});

  // Any thread but the main one. The next JSON text a page of `label` passed to the command
  // "report", or none after `timeout`. The wait is generous because it only ends early on
  // failure: with the whole suite running beside them, pages moving tens of megabytes have
  // taken over 15 s.
  std::optional<std::string> next_report(const std::string& label,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // Any thread. Names of every command that reached the handler so far.
  std::vector<std::string> seen_commands() const;

 private:
  void handle(CommandCall call);  // main thread
  PageResponse serve(const PageRequest& request);  // main thread

  std::filesystem::path temp_;
  std::unique_ptr<DesktopPlatform> platform_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, PageResponse> files_;
  std::deque<std::pair<std::string, std::string>> reports_;
  std::vector<std::string> seen_;
  std::function<bool(CommandCall&)> extra_;
};

// The JS text of a string literal holding `text` (quotes and backslashes escaped).
std::string js_string(const std::string& text);

}  // namespace tilora::bridge_support
