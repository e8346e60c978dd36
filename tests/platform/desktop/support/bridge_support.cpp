/*
 * Gives each bridge test an isolated desktop backend. The constructor points HOME and XDG_* at a
 * fresh temporary folder before building DesktopPlatform, and preloads the shared page library
 * into an in-memory file table. run installs serve and handle on the bridge from inside the event
 * loop, then starts the test body on a worker thread that quits the loop when the body returns.
 * Pages fetch files through serve and send commands through handle, which logs every command name
 * and queues the arguments of "report" calls for next_report to hand back per window label. One
 * mutex guards the file table, report queue, command log and extra handler, and a condition
 * variable wakes waiters for reports.
 */
#include "support/bridge_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tilora::bridge_support {

namespace fs = std::filesystem;

DesktopHarness::DesktopHarness() {
  char pattern[] = "/tmp/tilora-bridge-XXXXXX";
  temp_ = ::mkdtemp(pattern);
  // The folders are created and the variables set before DesktopPlatform is constructed, so the
  // backend sees the temporary folders rather than the real user's.
  for (const char* sub : {"home", "data", "config", "cache"}) fs::create_directories(temp_ / sub);
  ::setenv("HOME", (temp_ / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (temp_ / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (temp_ / "cache").c_str(), 1);
  platform_ = std::make_unique<DesktopPlatform>();

  // The page library comes from the source tree, as the real pages load it.
  const fs::path library = fs::path(TILORA_SOURCE_DIR) / "ui/shared/bridge";
  for (const auto& entry : fs::directory_iterator(library)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Each file of the folder is served under /bridge/ with its own name, e.g.
    // ui/shared/bridge/x.js becomes /bridge/x.js.
    add_file("/bridge/" + entry.path().filename().string(), text.str(), "text/javascript");
  }
}

DesktopHarness::~DesktopHarness() {
  // The backend is destroyed first, while the folders its environment points at still exist;
  // errors while removing them are ignored.
  platform_.reset();
  std::error_code ignored;
  fs::remove_all(temp_, ignored);
}

void DesktopHarness::add_file(const std::string& path, std::string body, std::string mime,
                              std::map<std::string, std::string> headers) {
  PageResponse response;
  response.mime_type = std::move(mime);
  response.headers = std::move(headers);
  response.body.assign(body.begin(), body.end());
  std::lock_guard lock(mutex_);
  // Adding the same path again replaces the earlier response.
  files_[path] = std::move(response);
}

void DesktopHarness::add_module_page(const std::string& page_path, const std::string& script_path,
                                     std::string script) {
  // The page carries kDefaultPolicy as its Content-Security-Policy header, so its module script
  // must come from the same origin, which is why the script is served by this harness too.
  add_file(page_path,
           "<!doctype html><meta charset=\"utf-8\"><script type=\"module\" src=\"" + script_path +
               "\"></script>",
           "text/html", {{"Content-Security-Policy", kDefaultPolicy}});
  add_file(script_path, std::move(script), "text/javascript");
}

void DesktopHarness::set_extra_handler(std::function<bool(CommandCall&)> handler) {
  std::lock_guard lock(mutex_);
  extra_ = std::move(handler);
}

PageResponse DesktopHarness::serve(const PageRequest& request) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(request.path);
  if (it == files_.end()) {
    PageResponse missing;
    missing.status = 404;
    missing.mime_type = "text/plain";
    return missing;
  }
  // A copy is returned, so later add_file calls do not change a response already handed out.
  return it->second;
}

void DesktopHarness::handle(CommandCall call) {
  std::function<bool(CommandCall&)> extra;
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(call.name);
    // The handler is copied here and called after the lock is released, so it may itself call
    // add_file or set_extra_handler without deadlocking on the same mutex.
    extra = extra_;
  }
  // Names are logged even for calls the extra handler takes; a call that neither it nor "report"
  // takes gets an error reply.
  if (extra && extra(call)) return;
  if (call.name == "report") {
    {
      std::lock_guard lock(mutex_);
      reports_.emplace_back(call.window_label, call.json_args.value_or(""));
    }
    // Waiters are notified after the lock is dropped; a report without arguments is queued as an
    // empty string.
    changed_.notify_all();
    call.reply.send(CommandReply::null());
    return;
  }
  call.reply.send(CommandReply::error("Command " + call.name + " not found"));
}

void DesktopHarness::run(const std::function<void()>& body) {
  std::thread worker;
  auto result = platform_->run([&]() -> Status {
    platform_->bridge().set_page_server([this](const PageRequest& r) { return serve(r); });
    platform_->bridge().set_command_handler([this](CommandCall call) { handle(std::move(call)); });
    // worker is captured by reference and joined after platform_->run returns; quit(0) after the
    // body ends the loop that run is blocked in.
    worker = std::thread([&] {
      body();
      platform_->quit(0);
    });
    return ok_status();
  });
  if (worker.joinable()) worker.join();
  ASSERT_TRUE(result.ok());
}

void DesktopHarness::open_window(const std::string& label, const std::string& page,
                                 const std::function<void()>& then) {
  auto status = platform_->main_thread().call(
      [&]() -> Status {
        WindowDecl decl;
        decl.label = label;
        decl.page = page;
        decl.title = label;
        decl.width = 320;
        decl.height = 200;
        auto created = platform_->windows().create(decl);
        if (created && then) then();
        return created;
      },
      Status(err("boucle arrêtée")));
  ASSERT_TRUE(status.ok()) << status.error();
}

std::optional<std::string> DesktopHarness::next_report(const std::string& label,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  // Only the oldest report of this label is taken; reports of other windows stay queued in order.
  // found stays empty when the timeout passes first.
  changed_.wait_for(lock, timeout, [&] {
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
      if (it->first == label) {
        found = it->second;
        reports_.erase(it);
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> DesktopHarness::seen_commands() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes get a backslash in front, e.g. the text a"b becomes the literal
    // "a\"b" including its outer quotes.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace tilora::bridge_support
