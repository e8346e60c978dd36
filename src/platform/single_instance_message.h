// The message a later copy of the program sends to the running one: its command line. Kept
// apart from the socket so that the decoder, which reads bytes from any local process of the
// user, can be tested and fuzzed on its own.
//
// Form: "TLR1", a u32 argument count, then each argument as a u32 length and its bytes (host
// byte order: both ends are on this machine); at most kSingleInstanceMaxArgs arguments and
// kSingleInstanceMaxArgBytes bytes of argument text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tilora {

inline constexpr size_t kSingleInstanceMaxArgs = 256;
inline constexpr size_t kSingleInstanceMaxArgBytes = 64 * 1024;
// No valid message is longer than this.
inline constexpr size_t kSingleInstanceMaxMessage = 4 + 4 + kSingleInstanceMaxArgs * 4 + kSingleInstanceMaxArgBytes;

// The message for `args`. Error: a French text when they exceed the limits. Any thread.
Result<std::string> encode_single_instance_message(const std::vector<std::string>& args);

enum class MessageParse { incomplete, invalid, complete };

// Reads a whole message from `buffer`, checking every bound before it trusts a length:
// `incomplete` when more bytes may still make it valid, `invalid` when none can (wrong magic,
// limits exceeded, bytes after the message), `complete` with `args` filled. Any thread.
MessageParse parse_single_instance_message(std::string_view buffer, std::vector<std::string>& args);

}  // namespace tilora
