#include "common/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/os_error.h"

namespace tilora {
namespace {

// Opens, writes and optionally syncs; closes in every case. Error text from errno.
Status write_all(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode,
                 bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode.value_or(0666));
  if (fd < 0) return errno_error();
  auto fail = [fd]() -> Status {
    Error error = errno_error();
    ::close(fd);
    return error;
  };
  // An existing file keeps its old mode through open(): set it explicitly.
  if (mode && ::fchmod(fd, *mode) != 0) return fail();
  if (Status written = write_all_to(fd, bytes.data(), bytes.size()); !written) {
    ::close(fd);
    return written;
  }
  if (sync && ::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) return errno_error();
  return ok_status();
}

// Links followed before giving up, as the kernel does for a path.
constexpr int kMaxLinkHops = 40;

}  // namespace

Status write_all_to(int fd, const void* bytes, size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return ok_status();
}

Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  Status synced = ::fsync(fd) == 0 ? ok_status() : Status(errno_error());
  ::close(fd);
  return synced;
}

Result<int> create_exclusive(const std::filesystem::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_error();
  return fd;
}

Result<std::filesystem::path> final_link_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) return errno_error();
      if (static_cast<size_t>(n) < target.size()) {
        target.resize(static_cast<size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link changed size since lstat
    }
    const std::filesystem::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return Error{os_error_text(ELOOP)};
}

Status write_file(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  return write_all(path, bytes, mode, /*sync=*/false);
}

Status replace_file_durably(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  auto target = final_link_target(path);
  if (!target) return std::move(target).take_error();
  std::filesystem::path temp = *target;
  temp += ".tmp";
  // A temporary left by a crash, or anything planted at its name, is removed (a link itself,
  // never what it names); whatever still stands there makes the exclusive create fail.
  const int unlinked = ::unlink(temp.c_str()) == 0 ? 0 : errno;
  auto fd = create_exclusive(temp, mode.value_or(0666));
  if (!fd) {
    // What stands there and could not be removed (a folder) says more than "File exists".
    if (unlinked != 0 && unlinked != ENOENT) return Error{os_error_text(unlinked)};
    return std::move(fd).take_error();
  }
  auto fail = [&](Error error) -> Status {
    ::close(*fd);
    (void)::unlink(temp.c_str());
    return error;
  };
  // The umask narrowed the mode at creation: set it exactly.
  if (mode && ::fchmod(*fd, *mode) != 0) return fail(errno_error());
  if (Status written = write_all_to(*fd, bytes.data(), bytes.size()); !written) {
    return fail(std::move(written).take_error());
  }
  if (::fsync(*fd) != 0) return fail(errno_error());
  if (::close(*fd) != 0) {
    Error error = errno_error();
    (void)::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), target->c_str()) != 0) {
    Error error = errno_error();
    (void)::unlink(temp.c_str());
    return error;
  }
  return ok_status();
}

Result<std::string> read_file(const std::filesystem::path& path, FinalLink link) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Its only other effect is on reads
  // of FIFOs and devices, which are refused below before any read.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return errno_error();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Error error = errno_error();
    ::close(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
    return err(kNotRegularFileText);
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      Error error = errno_error();
      ::close(fd);
      return error;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace tilora
