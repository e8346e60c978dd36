#include "store/captures_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/os_error.h"
#include "common/paths.h"
#include "store/dirs.h"
#include "store/store.h"

namespace tilora {
namespace {

// Copies the bytes and the permission bits of `source` into `destination` (created or
// truncated). A source that is not a regular file is refused before anything is created.
Status copy_contents(const std::filesystem::path& source, const std::filesystem::path& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_error();
  struct stat st;
  if (::fstat(in, &st) != 0) {
    Error error = errno_error();
    ::close(in);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return Error{"the source path is neither a regular file nor a symlink to a regular file"};
  }
  const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    Error error = errno_error();
    ::close(in);
    return error;
  }
  Status status;
  static constexpr size_t kChunk = size_t{1} << 17;
  std::string buffer(kChunk, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), kChunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      status = errno_error();
      break;
    }
    const char* p = buffer.data();
    while (n > 0) {
      const ssize_t written = ::write(out, p, static_cast<size_t>(n));
      if (written < 0) {
        if (errno == EINTR) continue;
        status = errno_error();
        break;
      }
      p += written;
      n -= written;
    }
    if (!status) break;
  }
  if (status && ::fchmod(out, st.st_mode & 07777) != 0) status = errno_error();
  if (::close(out) != 0 && status) status = errno_error();
  ::close(in);
  return status;
}

bool in_folder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto parent = parent_folder(path);
  return parent && same_components(*parent, folder);
}

// True when `path` is `folder` or lies inside it, both taken as written.
bool lexically_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

// As lexically_inside, and also once links and dot segments are resolved.
bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (lexically_inside(path, folder)) return true;
  std::error_code e1, e2;
  const std::filesystem::path resolved_path = std::filesystem::weakly_canonical(path, e1);
  const std::filesystem::path resolved_folder = std::filesystem::weakly_canonical(folder, e2);
  return !e1 && !e2 && lexically_inside(resolved_path, resolved_folder);
}

std::optional<uint64_t> size_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path candidate = folder / name;
  if (!attributes_readable(candidate)) return candidate;
  const std::filesystem::path as_path(name);
  const std::string stem = as_path.stem().native();
  const std::string extension = as_path.extension().native();
  for (uint64_t n = 2;; ++n) {
    candidate = folder / (stem + "-" + std::to_string(n) + extension);
    if (!attributes_readable(candidate)) return candidate;
  }
}

bool is_usable_captures_dir(const std::filesystem::path& dir, const std::filesystem::path& library_root) {
  if (!dir.is_absolute()) return false;
  for (const char* own : {"thumbs", "originals", "pending"}) {
    if (inside(dir, library_root / own)) return false;
  }
  return true;
}

MoveOutcome move_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
  if (::rename(source.c_str(), destination.c_str()) == 0) return {};
  struct stat st;
  const bool destination_existed = ::lstat(destination.c_str(), &st) == 0;
  if (Status copied = copy_contents(source, destination); !copied) {
    // A half-written copy would take the name and look like a capture: remove what we made.
    if (!destination_existed) ::unlink(destination.c_str());
    return {std::move(copied), false};
  }
  if (::unlink(source.c_str()) != 0) return {errno_error(), true};
  return {};
}

std::filesystem::path Store::capture_dir() {
  auto configured = configured_dir_.lock();
  if (!*configured) return default_dir_;
  // The user's own folder follows the user's umask; the pending folder is the library's.
  if (ensure_dir(**configured, FileAccess::user_umask)) return **configured;
  (void)ensure_dir(pending_dir(), FileAccess::owner_only);
  return pending_dir();
}

std::filesystem::path Store::capture_dir_made() {
  std::filesystem::path folder = capture_dir();
  (void)ensure_dir(folder, FileAccess::user_umask);
  return folder;
}

std::filesystem::path Store::current_captures_dir() {
  auto configured = configured_dir_.lock();
  return *configured ? **configured : default_dir_;
}

uint64_t Store::pending_count() {
  const std::filesystem::path pending = pending_dir();
  auto captures = captures_.lock();
  uint64_t count = 0;
  for (const Capture& capture : *captures) count += in_folder(capture.path, pending) ? 1 : 0;
  return count;
}

uint64_t Store::flush_pending() {
  if (pending_count() == 0) return 0;
  const std::filesystem::path target = capture_dir();
  const std::filesystem::path pending = pending_dir();
  if (same_components(target, pending)) return 0;

  auto captures = captures_.lock();
  uint64_t moved = 0;
  for (Capture& capture : *captures) {
    if (!in_folder(capture.path, pending)) continue;
    const std::filesystem::path destination = unique_destination(target, capture.path.filename().native());
    const MoveOutcome outcome = move_file(capture.path, destination);
    if (!outcome.status) {
      // Only a complete copy whose source could not be deleted counts, and the sizes must agree.
      if (!outcome.copy_completed) continue;
      const auto source_size = size_of(capture.path);
      const auto destination_size = size_of(destination);
      if (!source_size || !destination_size || *source_size != *destination_size) continue;
      ::unlink(capture.path.c_str());
    }
    capture.path = destination;
    ++moved;
  }
  if (moved > 0) (void)save_index(*captures);
  return moved;
}

}  // namespace tilora
