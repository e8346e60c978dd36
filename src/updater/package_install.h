// The update package and its installation over the running program's files.
//
// The package is a gzip-compressed tar archive of the program's installed files at their
// install-relative paths (for instance "bin/tilora" and
// "lib/tilora/web-extensions/libtilora-web-extension.so"); a leading "./" and directory
// entries are allowed, anything else (another path, a link, a device, a repeated file) makes
// the whole package refused before any file is touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora::updater {

struct PackageFile {
  std::string relative_path;  // from the install root, "/"-separated
  mode_t mode = 0644;
};

// The files of the running installed copy; the first one is the executable.
struct InstalledCopy {
  std::filesystem::path root;
  std::vector<PackageFile> files;
};

// Any thread. The installed copy that `executable` (the running program's real path) belongs
// to: `files[0]` must be the executable's path relative to some root, every file must be a
// regular file there, and the user must be able to replace each of them. Error: a French text
// saying why the update cannot be installed in place.
Result<InstalledCopy> find_installed_copy(const std::filesystem::path& executable, std::vector<PackageFile> files);

// Any thread; blocking. Unpacks the package read from `fd` (from its start) beside each file it
// replaces, and only once every file of the copy is unpacked whole renames each over its old
// file, the executable last. A failure before the renames removes what was unpacked and leaves
// the old files untouched; each file is always either the old or the new one.
Status install_package(int fd, const InstalledCopy& copy, uint64_t max_file_bytes);

}  // namespace tilora::updater
