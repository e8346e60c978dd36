#include "common/os_error.h"

#include <cerrno>
#include <cstring>

namespace tilora {

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in `buffer`.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

Error errno_error() { return Error{os_error_text(errno)}; }

}  // namespace tilora
