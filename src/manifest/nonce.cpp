/*
 * Draws eight bytes from getrandom and prints them as one unsigned decimal number.
 */
#include "manifest/nonce.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/fatal.h"

namespace tilora {

std::string random_nonce() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  size_t filled = 0;
  // getrandom may return fewer bytes than asked, so the loop resumes where it stopped and retries
  // after EINTR.
  while (filled < sizeof value) {
    ssize_t n = getrandom(bytes + filled, sizeof value - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal(std::string("getrandom: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return std::to_string(value);
}

}  // namespace tilora
