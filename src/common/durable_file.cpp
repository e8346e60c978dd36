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
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) return fail();
  if (::close(fd) != 0) return errno_error();
  return ok_status();
}

}  // namespace

Status write_file(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode) {
  return write_all(path, bytes, mode, /*sync=*/false);
}

Status replace_file_durably(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                            std::string_view bytes, std::optional<mode_t> mode) {
  TILORA_TRY(write_all(temp_path, bytes, mode, /*sync=*/true));
  if (::rename(temp_path.c_str(), path.c_str()) != 0) return errno_error();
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
