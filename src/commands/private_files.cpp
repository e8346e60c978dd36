#include "commands/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/os_error.h"

namespace tilora {

Status write_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes, mode_t mode) {
  // unlink removes a link itself, never its target; a folder of that name stays and makes the
  // exclusive create below fail.
  (void)::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno_error();
  auto fail = [&](int errnum) -> Status {
    ::close(fd);
    (void)::unlink(path.c_str());
    return Error{os_error_text(errnum)};
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int errnum = errno;
    (void)::unlink(path.c_str());
    return Error{os_error_text(errnum)};
  }
  return ok_status();
}

}  // namespace tilora
