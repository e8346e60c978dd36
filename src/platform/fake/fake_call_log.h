// What every fake service shares: a log of the calls it received, with the thread each came
// from, and failures a test scripts per operation.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/main_thread.h"

namespace tilora {

// The text of every error a fake gives when the main thread's loop has ended and a waited-for
// request could not run.
inline constexpr const char* kFakeLoopEnded = "la boucle principale est arrêtée";

// One recorded call.
struct FakeCall {
  std::string op;                 // the operation, e.g. "show", "register_hotkey"
  std::vector<std::string> args;  // its arguments as text, e.g. {"main"} or {"10", "20"}
  std::thread::id caller;         // the thread that made the call
  std::thread::id thread;         // the thread it was carried out on (a posted request: main)
  bool on_main_thread = false;    // whether `thread` was the main thread

  // "op arg1 arg2 ...": the form tests usually compare.
  std::string text() const;
};

// The log and scripted failures of one fake service. Every member: any thread.
class FakeService {
 public:
  explicit FakeService(MainThread& main) : main_(main) {}

  std::vector<FakeCall> log() const;
  // The calls as text ("show main", ...), in order.
  std::vector<std::string> log_texts() const;
  // How many calls of `op` were recorded.
  size_t count(const std::string& op) const;
  void clear_log();

  // From now on `op` fails with `message` (until cleared) once it has been recorded.
  void fail(const std::string& op, const std::string& message);
  void clear_failure(const std::string& op);

 protected:
  // Records a call made by `caller`, carried out on the current thread.
  void record(std::string op, std::vector<std::string> args,
              std::thread::id caller = std::this_thread::get_id());
  // The scripted failure of `op`, if any.
  std::optional<Error> failure(const std::string& op) const;
  // Records the call, then answers with its scripted failure or success.
  Status record_status(std::string op, std::vector<std::string> args,
                       std::thread::id caller = std::this_thread::get_id());

  // Runs `fn` (returning Result<T>) on the main thread while the caller waits, inline when
  // already there; when the loop has ended, the error kFakeLoopEnded.
  template <class T, class F>
  Result<T> on_main(F fn) {
    return main_.call(std::move(fn), Result<T>(err(kFakeLoopEnded)));
  }

  MainThread& main_;

 private:
  mutable std::mutex log_mutex_;
  std::vector<FakeCall> log_;
  std::map<std::string, std::string> failures_;
};

}  // namespace tilora
