// install <package> <root>: installs the package file over the copy of this build's layout
// under <root>, as the program does once the package is verified. Exit 0 on success; the error
// text on standard error otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "updater/package_install.h"

int main(int argc, char** argv) {
  using namespace tilora::updater;
  if (argc != 4 || std::string(argv[1]) != "install") {
    std::fputs("usage: updater_install_probe install <package> <root>\n", stderr);
    return 2;
  }
  const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  const std::filesystem::path root = argv[3];
  auto copy = find_installed_copy(root / TILORA_INSTALL_EXECUTABLE, {{TILORA_INSTALL_EXECUTABLE, 0755},
                                                                     {TILORA_INSTALL_LAUNCHER, 0755},
                                                                     {TILORA_INSTALL_WEB_EXTENSION, 0644}});
  if (!copy) {
    std::fprintf(stderr, "%s\n", copy.error().c_str());
    return 1;
  }
  tilora::Status installed = install_package(fd, *copy, 512ull << 20);
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().c_str());
    return 1;
  }
  return 0;
}
