// The `tilora` command as the user starts it. A second start only hands its flags to the
// running copy, and for that it needs none of the desktop: the program proper links GTK,
// WebKitGTK and some 190 libraries, whose loading alone took longer than the whole hand-over.
// So this small launcher tries the hand-over first, and only when no copy runs does it become
// the program, by executing it in its own place (same process id, same arguments).
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/run.h"
#include "common/app_identity.h"
#include "platform/desktop/single_instance_socket.h"

namespace {

using tilora::kStartFailureExitCode;

void report(const std::string& error) {
  std::fputs((tilora::kStartFailurePrefix + error + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The program beside an installed launcher (in the library folder), else the one of the build
// tree this launcher was built in. Both places are fixed when the launcher is built.
std::filesystem::path program_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed = (self.parent_path() / TILORA_PROGRAM_FROM_BINDIR).lexically_normal();
    if (std::filesystem::is_regular_file(installed, error) && ::access(installed.c_str(), X_OK) == 0) {
      return installed;
    }
  }
  return TILORA_PROGRAM_BUILD_PATH;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> flags(argv + (argc > 0 ? 1 : 0), argv + argc);
  tilora::SocketSingleInstance single_instance;
  tilora::Result<bool> handed = single_instance.hand_over_to_running_copy(flags);
  if (!handed.ok()) {
    report(handed.error());
    return kStartFailureExitCode;
  }
  if (*handed) return 0;

  // No copy runs: become the program. It claims the single instance itself, so a copy that
  // starts meanwhile is still met by one running copy only. It learns where this command lies,
  // which it cannot tell from its own file; a value inherited from elsewhere is not passed on.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    ::unsetenv(tilora::kLauncherVariable);
  } else {
    ::setenv(tilora::kLauncherVariable, self.c_str(), 1);
  }
  const std::filesystem::path program = program_path();
  ::execv(program.c_str(), argv);
  report(program.string() + " : " + std::strerror(errno));
  return kStartFailureExitCode;
}
