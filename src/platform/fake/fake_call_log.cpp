/*
 * The call log and scripted failures shared by the fake services. log_mutex_ guards both the log
 * and the failure table, so every member can be called from any thread. record stamps each call
 * with its caller, the thread that carried it out and whether that was the main thread.
 * record_status combines a failure lookup with a record.
 */
#include "platform/fake/fake_call_log.h"

namespace tilora {

std::string FakeCall::text() const {
  std::string out = op;
  // Op "set_position" with args {"10", "20"} gives "set_position 10 20"; with no args, just the
  // op.
  for (const auto& arg : args) out += " " + arg;
  return out;
}

std::vector<FakeCall> FakeService::log() const {
  std::lock_guard lock(log_mutex_);
  return log_;
}

std::vector<std::string> FakeService::log_texts() const {
  std::lock_guard lock(log_mutex_);
  std::vector<std::string> texts;
  texts.reserve(log_.size());
  for (const auto& call : log_) texts.push_back(call.text());
  return texts;
}

size_t FakeService::count(const std::string& op) const {
  std::lock_guard lock(log_mutex_);
  size_t n = 0;
  for (const auto& call : log_) n += call.op == op ? 1 : 0;
  return n;
}

void FakeService::clear_log() {
  std::lock_guard lock(log_mutex_);
  log_.clear();
}

void FakeService::fail(const std::string& op, const std::string& message) {
  std::lock_guard lock(log_mutex_);
  // A later fail for the same op replaces the earlier message.
  failures_[op] = message;
}

void FakeService::clear_failure(const std::string& op) {
  std::lock_guard lock(log_mutex_);
  failures_.erase(op);
}

void FakeService::record(std::string op, std::vector<std::string> args, std::thread::id caller) {
  // A posted request passes the caller it captured; otherwise caller and thread are the same
  // thread.
  FakeCall call{std::move(op), std::move(args), caller, std::this_thread::get_id(),
                main_.is_main_thread()};
  std::lock_guard lock(log_mutex_);
  log_.push_back(std::move(call));
}

std::optional<Error> FakeService::failure(const std::string& op) const {
  std::lock_guard lock(log_mutex_);
  auto it = failures_.find(op);
  if (it == failures_.end()) return std::nullopt;
  return Error{it->second};
}

Status FakeService::record_status(std::string op, std::vector<std::string> args,
                                  std::thread::id caller) {
  // The failure is looked up first and the call recorded either way, so count also counts failed
  // calls.
  auto failed = failure(op);
  record(std::move(op), std::move(args), caller);
  if (failed) return *failed;
  return ok_status();
}

}  // namespace tilora
