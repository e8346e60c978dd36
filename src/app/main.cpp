// The `tilora` program: the desktop backend and the application shell.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run.h"
#include "common/memory_release.h"
#include "platform/desktop/desktop_platform.h"

int main(int argc, char** argv) {
  tilora::configure_allocator();
  std::vector<std::string> args(argv, argv + argc);
  // Never destroyed: the watcher and capture threads are detached and keep using it until
  // the process ends, so the process ends without tearing the platform down under them.
  auto* platform = new tilora::DesktopPlatform();
  const int code = tilora::run(*platform, args);
  std::fflush(nullptr);
  std::_Exit(code);
}
