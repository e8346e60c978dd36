/*
 * Keeps the program's path and command line from start-up in one mutex-guarded record, then
 * replaces the process with that program through execv. remember_start must run first; otherwise
 * restart_process and run_again find an empty path and fail. restart_process strips the capture
 * and hiding flags and ends the WebKit children before the exec, while run_again reuses the
 * arguments unchanged. end_children finds direct children through the /proc children lists and
 * escalates from SIGTERM to SIGKILL.
 */
#include "app/restart.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace tilora {
namespace {

struct Start {
  std::mutex mutex;
  std::filesystem::path program;
  std::vector<std::string> args;
};

Start& start() {
  // A function-local static is created on first use, and C++ makes that creation thread-safe.
  static Start s;
  return s;
}

}  // namespace

void remember_start(const std::vector<std::string>& args) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::lock_guard lock(start().mutex);
  // A failed read_symlink stores an empty path, which exec_program later turns into an error.
  start().program = error ? std::filesystem::path() : std::move(program);
  start().args = args;
}

std::filesystem::path started_program() {
  std::lock_guard lock(start().mutex);
  return start().program;
}

std::vector<std::string> restart_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    // Index 0, the program path, is always kept. ["tilora", "--capture", "zone", "--gallery"]
    // gives ["tilora", "--gallery"].
    if (i > 0 && args[i] == "--capture") {
      ++i;  // and its action
      continue;
    }
    if (i > 0 && (args[i] == "--helper" || args[i] == "--hidden")) continue;
    kept.push_back(args[i]);
  }
  return kept;
}

namespace {

std::vector<pid_t> children_named(const std::string& prefix) {
  std::vector<pid_t> found;
  std::error_code error;
  // Each thread lists only the children it created, so every task is read, and the find below
  // drops any duplicates.
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream list(it->path() / "children");
    for (pid_t pid; list >> pid;) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      // comm holds the kernel's short command name, at most 15 characters, and the prefix is
      // matched against it.
      std::getline(comm, name);
      if (name.starts_with(prefix) && std::find(found.begin(), found.end(), pid) == found.end()) {
        found.push_back(pid);
      }
    }
  }
  return found;
}

// Reaps `pid` if it has ended; true when it is gone (reaped here or by someone else).
bool reaped(pid_t pid) {
  const pid_t got = waitpid(pid, nullptr, WNOHANG);
  // ECHILD means no such child is left to wait for.
  return got == pid || (got < 0 && errno == ECHILD);
}

Status exec_program(std::filesystem::path program, std::vector<std::string> args) {
  if (program.empty()) return err("redémarrage impossible : le chemin du programme est inconnu");
  // execv still receives an argv[0] when no arguments were remembered.
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // exec discards unflushed stdio buffers, so pending output is written first.
  std::fflush(nullptr);
  execv(program.c_str(), argv.data());
  return err("redémarrage impossible : " + std::string(std::strerror(errno)));
}

}  // namespace

int end_children(const std::string& prefix, int grace_ms) {
  std::vector<pid_t> children = children_named(prefix);
  for (pid_t pid : children) kill(pid, SIGTERM);
  std::vector<pid_t> left = children;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
  while (!left.empty()) {
    // Polls every 10 ms until all are gone or the grace period ends.
    std::erase_if(left, reaped);
    if (left.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t pid : left) {
    kill(pid, SIGKILL);
    // Blocks until the killed child is reaped, and retries when a signal interrupts the wait.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Counts every child found, whether it left on SIGTERM or was killed.
  return static_cast<int>(children.size());
}

Status restart_process() {
  std::filesystem::path program;
  std::vector<std::string> args;
  {
    std::lock_guard lock(start().mutex);
    program = start().program;
    args = restart_arguments(start().args);
  }
  // WebKit's web and network processes.
  end_children("WebKit", 2000);
  return exec_program(std::move(program), std::move(args));
}

Status run_again() {
  std::filesystem::path program;
  std::vector<std::string> args;
  {
    std::lock_guard lock(start().mutex);
    program = start().program;
    args = start().args;
  }
  return exec_program(std::move(program), std::move(args));
}

}  // namespace tilora
