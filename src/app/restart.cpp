#include "app/restart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tilora {
namespace {

struct Start {
  std::mutex mutex;
  std::filesystem::path program;
  std::vector<std::string> args;
};

Start& start() {
  static Start s;
  return s;
}

}  // namespace

void remember_start(const std::vector<std::string>& args) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  std::lock_guard lock(start().mutex);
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
    if (i > 0 && args[i] == "--capture") {
      ++i;  // and its action
      continue;
    }
    if (i > 0 && args[i] == "--helper") continue;
    kept.push_back(args[i]);
  }
  return kept;
}

Status restart_process() {
  std::filesystem::path program;
  std::vector<std::string> args;
  {
    std::lock_guard lock(start().mutex);
    program = start().program;
    args = restart_arguments(start().args);
  }
  if (program.empty()) return err("redémarrage impossible : le chemin du programme est inconnu");
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  execv(program.c_str(), argv.data());
  return err("redémarrage impossible : " + std::string(std::strerror(errno)));
}

}  // namespace tilora
