#include "store/dirs.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/os_error.h"

namespace tilora {
namespace {

bool is_dir(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tries the folder itself first so that the common case, an existing folder, costs one call;
// only a missing parent sends us up the tree. A folder made meanwhile by another thread or
// process counts as success.
int make_dirs(const std::filesystem::path& dir, mode_t mode) {
  if (dir.empty()) return 0;
  if (::mkdir(dir.c_str(), mode) == 0) return 0;
  int error = errno;
  if (error != ENOENT) return is_dir(dir) ? 0 : error;

  std::filesystem::path parent = dir.parent_path();
  if (parent == dir) return error;  // a root that does not exist: nothing more to try
  if (int parent_error = make_dirs(parent, mode)) return parent_error;

  if (::mkdir(dir.c_str(), mode) == 0) return 0;
  error = errno;
  return is_dir(dir) ? 0 : error;
}

}  // namespace

Status ensure_dir(const std::filesystem::path& dir, FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0700 : 0777;
  if (int error = make_dirs(dir, mode)) return err(os_error_text(error));
  return ok_status();
}

}  // namespace tilora
