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
#include <string_view>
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

// Any thread. The root of the install tree whose file `relative` is `executable`. Error: a
// French text saying the program does not run from an installed copy.
Result<std::filesystem::path> installed_root(const std::filesystem::path& executable, const std::string& relative);

// Names an install leaves beside the files it replaces: each new file is unpacked under a name
// that begins with the first, and the list of renames still to do is the second, in the
// executable's folder, while the renames run.
inline constexpr const char* kUnpackedPrefix = ".tilora-update-";
inline constexpr const char* kJournalName = ".tilora-install-journal";

// One rename a journal lists: the target relative to the root, and the unpacked file's name in
// the target's folder.
struct JournalEntry {
  std::string target;
  std::string unpacked;
};

// Any thread. The journal's text: one line "<target>\t<unpacked name>\n" per rename. Every
// target must be one of `files` and every name one of an unpacked file in its folder (no "/").
// Error: a French text.
Result<std::vector<JournalEntry>> parse_install_journal(std::string_view text, const std::vector<PackageFile>& files);

// Any thread; blocking. Unpacks the package read from `fd` (from its start) beside each file it
// replaces. Only once every file of the copy is unpacked whole and on disk is the journal put
// in place, listing the renames; the renames follow, the executable last, and the journal goes.
// A failure before the journal removes what was unpacked and leaves the old files untouched;
// from the journal on, the install is committed, and whatever stops it is finished by
// finish_interrupted_install at the next start.
Status install_package(int fd, const InstalledCopy& copy, uint64_t max_file_bytes);

// Any thread; blocking; before anything of the copy is used and while no install runs. Makes
// the copy under `root` one release whole after an install was stopped at any point (a kill,
// a power cut): with a journal in place the renames it lists that were not done are done, then
// the journal goes; without one, the install had not committed and its unpacked files go. Any
// other file named like an unpacked one in the copy's folders is removed too. True when the
// executable was replaced, so the caller must run the new one.
Result<bool> finish_interrupted_install(const std::filesystem::path& root, const std::vector<PackageFile>& files);

}  // namespace tilora::updater
