// Local date-times: an instant with the offset of the local time zone at that instant, written
// as RFC 3339 text. Instants are compared, never the wall-clock texts, so values read with
// different offsets still order by their real time.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tilora {

struct LocalDateTime {
  int64_t seconds = 0;         // since 1970-01-01T00:00:00Z
  uint32_t nanos = 0;          // 0 .. 999'999'999
  int32_t offset_seconds = 0;  // east of UTC, as the local zone gives it for this instant

  // Orders and compares instants only; the offset plays no part.
  friend std::strong_ordering operator<=>(const LocalDateTime& a, const LocalDateTime& b) {
    if (auto c = a.seconds <=> b.seconds; c != 0) return c;
    return a.nanos <=> b.nanos;
  }
  friend bool operator==(const LocalDateTime& a, const LocalDateTime& b) {
    return a.seconds == b.seconds && a.nanos == b.nanos;
  }
};

// Earliest instant that the RFC 3339 text form can hold: 0000-01-01T00:00:00Z.
inline constexpr int64_t kEarliestSeconds = -62167219200;

// The current local date-time at 100-nanosecond precision. Any thread.
LocalDateTime now_local();

// The same instant with the offset that the machine's current local zone gives for it.
// Any thread.
LocalDateTime to_local(int64_t seconds, uint32_t nanos);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff](Z|+HH:MM|-HH:MM)": the fraction only when not
// zero, with 3, 6 or 9 digits, the fewest that hold it exactly. Every instant that
// parse_rfc3339 accepts is written so that it reads back as the same instant: when the local
// offset cannot be written exactly (it has seconds) or puts the year outside 0000-9999, the
// UTC form with "Z" is written instead. Any thread.
std::string format_rfc3339(const LocalDateTime& time);

// Reads any RFC 3339 date-time with an offset ("T", "t" or a space between date and time, "Z" or
// "z" or a numeric offset) and converts it to local time. Error: an English reader text.
// Any thread.
Result<LocalDateTime> parse_rfc3339(std::string_view text);

// `time` moved back by `seconds`, or none when that falls before the earliest representable
// instant. Any thread.
std::optional<LocalDateTime> minus_seconds(const LocalDateTime& time, int64_t seconds);

}  // namespace tilora
