// Nonces for the content security policy of served pages.
#pragma once

#include <cstdint>
#include <string>

namespace tilora {

// A fresh unsigned 64-bit number from the operating system's random source, in decimal
// without leading zeros. The kernel's generator never fails once seeded; a failure is a broken
// system and stops the process. Any thread.
std::string random_nonce();

}  // namespace tilora
