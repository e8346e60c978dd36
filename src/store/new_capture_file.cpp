#include "store/new_capture_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "common/durable_file.h"
#include "common/os_error.h"
#include "common/paths.h"

namespace tilora {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tilora-";
constexpr std::string_view kTemporarySuffix = ".part";

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Hidden, so that a file manager open on the folder does not flash it; the process id and a
// counter keep two saves, or two programs sharing the folder, apart.
std::filesystem::path temporary_name(const std::filesystem::path& folder) {
  static std::atomic<uint64_t> counter{0};
  return folder / (std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)) + std::string(kTemporarySuffix));
}

// Creates a fresh temporary in `folder` and writes the bytes, flushed to disk: a power cut
// after the file takes its name must not leave it empty under that name while the index,
// flushed right after, lists it. Result: the temporary's path.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& folder, std::span<const uint8_t> png) {
  for (;;) {
    std::filesystem::path temp = temporary_name(folder);
    auto fd = create_exclusive(temp, 0666);
    if (!fd) {
      if (fd.error() == os_error_text(EEXIST)) continue;  // a leftover of an earlier process
      return std::move(fd).take_error();
    }
    Status written = write_all_to(*fd, png.data(), png.size());
    if (written && ::fsync(*fd) != 0) written = errno_error();
    if (::close(*fd) != 0 && written) written = errno_error();
    if (!written) {
      (void)::unlink(temp.c_str());
      return std::move(written).take_error();
    }
    return temp;
  }
}

enum class Placed { done, taken, failed };

// Gives the whole temporary the name `path`, never replacing what has it.
Placed place(const std::filesystem::path& temp, const std::filesystem::path& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return Placed::done;
  if (errno == EEXIST) return Placed::taken;
  if (errno != EINVAL && errno != ENOSYS) return Placed::failed;
  // A file system without an exclusive rename (some network and FUSE ones): a hard link never
  // replaces either. Killed before the unlink, the temporary is a second name that the next
  // start removes.
  if (::link(temp.c_str(), path.c_str()) == 0) {
    (void)::unlink(temp.c_str());
    return Placed::done;
  }
  if (errno == EEXIST) return Placed::taken;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Placed::failed;
  // Neither (a FAT drive on an old kernel): a plain rename onto a name tested free just before.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return Placed::taken;
  return ::rename(temp.c_str(), path.c_str()) == 0 ? Placed::done : Placed::failed;
}

}  // namespace

Result<NewCaptureFile> write_new_capture_file(const std::filesystem::path& folder, const std::string& base,
                                              std::span<const uint8_t> png,
                                              const std::function<bool(const std::string& id)>& id_taken) {
  auto temp = write_temporary(folder, png);
  if (!temp) return std::move(temp).take_error();
  std::string id = base;
  uint64_t n = 2;
  for (;; id = base + "-" + std::to_string(n++)) {
    std::filesystem::path path = folder / (id + ".png");
    if (attributes_readable(path) || id_taken(id)) continue;
    switch (place(*temp, path)) {
      case Placed::done:
        return NewCaptureFile{std::move(id), std::move(path)};
      case Placed::taken:
        continue;  // taken since the test: the next id, as if it had been taken before
      case Placed::failed: {
        Error error = errno_error();
        (void)::unlink(temp->c_str());
        return error;
      }
    }
  }
}

bool is_capture_write_temporary(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const size_t dash = name.find('-');
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

void remove_interrupted_capture_writes(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_capture_write_temporary(entry->d_name)) continue;
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    (void)::unlinkat(dir_fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace tilora
