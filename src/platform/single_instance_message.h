// What a later copy of the program reads to reach the running one, and the message it then
// sends: its command line. Kept apart from the socket so that the decoders, which read bytes
// from any local process of the user, can be tested and fuzzed on their own.
//
// Form: "TLR1", a u32 argument count, then each argument as a u32 length and its bytes (host
// byte order: both ends are on this machine); at most kSingleInstanceMaxArgs arguments and
// kSingleInstanceMaxArgBytes bytes of argument text.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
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

// Where the copy that owns a library listens, as its lock file in the library says:
// "<pid> <socket path>\n", the process id in decimal without leading zeros, the path absolute
// and short enough for a Unix socket address. The line break ends a complete record: a record
// being written has none yet.
struct ListenerRecord {
  pid_t pid = 0;
  std::string socket_path;
  bool operator==(const ListenerRecord&) const = default;
};

// Longest socket path a record holds (what a Unix socket address takes, without its NUL).
inline constexpr size_t kListenerRecordMaxPath = 107;

// The record's text. Error (French) when the path cannot be written in one. Any thread.
Result<std::string> encode_listener_record(const ListenerRecord& record);

// The record in `text`, or none when it is incomplete or malformed. Any thread.
std::optional<ListenerRecord> parse_listener_record(std::string_view text);

}  // namespace tilora
