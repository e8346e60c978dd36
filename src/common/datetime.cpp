#include "common/datetime.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace tilora {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

int32_t local_offset(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

// A tiny cursor over the text with the digit readers the grammar needs.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool digits(int count, unsigned& out) {
    if (pos + static_cast<size_t>(count) > text.size()) return false;
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text[pos + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += static_cast<size_t>(count);
    out = value;
    return true;
  }
  bool literal(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos == text.size(); }
};

// The latest instant whose wall clock the text form can hold at offset zero:
// 9999-12-31T23:59:59Z.
constexpr int64_t kLatestSeconds = 253402300799;
// The reader takes offsets of whole minutes up to 23:59 either way.
constexpr int32_t kMaxOffsetSeconds = 23 * 3600 + 59 * 60;

// The offset the text is written with. Every text must read back as the same instant, so the
// local offset is kept only when the text can hold it exactly: whole minutes, within what the
// reader takes, and a wall clock in years 0000 to 9999. Otherwise the instant is written in
// UTC; an instant so close to either end that even UTC falls outside those years (the reader
// takes "0000-01-01T00:00:00+23:59") gets the whole-minute offset nearest to zero that brings
// its wall clock back inside.
int32_t writable_offset(int64_t seconds, int32_t local) {
  const bool exact = local % 60 == 0 && local >= -kMaxOffsetSeconds && local <= kMaxOffsetSeconds;
  if (exact && seconds + local >= kEarliestSeconds && seconds + local <= kLatestSeconds) return local;
  if (seconds < kEarliestSeconds) {
    const int64_t behind = kEarliestSeconds - seconds;
    return static_cast<int32_t>(std::min<int64_t>((behind + 59) / 60 * 60, kMaxOffsetSeconds));
  }
  if (seconds > kLatestSeconds) {
    const int64_t ahead = seconds - kLatestSeconds;
    return -static_cast<int32_t>(std::min<int64_t>((ahead + 59) / 60 * 60, kMaxOffsetSeconds));
  }
  return 0;
}

Error bad(std::string_view why) { return Error{"input is not a valid RFC 3339 date-time: " + std::string(why)}; }

}  // namespace

LocalDateTime to_local(int64_t seconds, uint32_t nanos) {
  return LocalDateTime{seconds, nanos, local_offset(seconds)};
}

LocalDateTime now_local() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Capture times carry 100-nanosecond ticks.
  const auto nanos = static_cast<uint32_t>(ts.tv_nsec - ts.tv_nsec % 100);
  return to_local(ts.tv_sec, nanos);
}

std::string format_rfc3339(const LocalDateTime& time) {
  const int32_t offset = writable_offset(time.seconds, time.offset_seconds);
  const int64_t wall = time.seconds + offset;
  const int64_t days = floor_div(wall, 86400);
  const int64_t second_of_day = wall - days * 86400;
  const Civil date = civil_from_days(days);
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(date.year),
                        date.month, date.day, static_cast<int>(second_of_day / 3600),
                        static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  std::string out(buffer, static_cast<size_t>(n));
  if (time.nanos != 0) {
    if (time.nanos % 1'000'000 == 0) {
      n = std::snprintf(buffer, sizeof buffer, ".%03u", time.nanos / 1'000'000);
    } else if (time.nanos % 1'000 == 0) {
      n = std::snprintf(buffer, sizeof buffer, ".%06u", time.nanos / 1'000);
    } else {
      n = std::snprintf(buffer, sizeof buffer, ".%09u", time.nanos);
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  if (offset == 0) {
    out += 'Z';
  } else {
    const int32_t magnitude = offset < 0 ? -offset : offset;
    n = std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600,
                      magnitude / 60 % 60);
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

Result<LocalDateTime> parse_rfc3339(std::string_view text) {
  Cursor c{text};
  unsigned year, month, day, hour, minute, second;
  if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') || !c.digits(2, day)) {
    return bad("bad date");
  }
  if (!(c.literal('T') || c.literal('t') || c.literal(' '))) return bad("missing date-time separator");
  if (!c.digits(2, hour) || !c.literal(':') || !c.digits(2, minute) || !c.literal(':') || !c.digits(2, second)) {
    return bad("bad time");
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return bad("date out of range");
  // A leap second (60) is read as the end of the 59th, which keeps the instant in order.
  if (hour > 23 || minute > 59 || second > 60) return bad("time out of range");
  uint32_t nanos = 0;
  if (c.literal('.')) {
    int count = 0;
    uint32_t scale = 100'000'000;
    while (c.pos < text.size() && text[c.pos] >= '0' && text[c.pos] <= '9') {
      if (count < 9) nanos += static_cast<uint32_t>(text[c.pos] - '0') * scale, scale /= 10;
      ++count;
      ++c.pos;
    }
    if (count == 0) return bad("empty fraction");
  }
  int32_t offset = 0;
  if (c.literal('Z') || c.literal('z')) {
    offset = 0;
  } else if (c.pos < text.size() && (text[c.pos] == '+' || text[c.pos] == '-')) {
    const bool negative = text[c.pos] == '-';
    ++c.pos;
    unsigned oh, om;
    if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59) return bad("bad offset");
    offset = static_cast<int32_t>(oh * 3600 + om * 60) * (negative ? -1 : 1);
  } else {
    return bad("missing offset");
  }
  if (!c.at_end()) return bad("trailing input");
  if (second == 60) second = 59, nanos = 999'999'999;
  const int64_t wall = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return to_local(wall - offset, nanos);
}

std::optional<LocalDateTime> minus_seconds(const LocalDateTime& time, int64_t seconds) {
  int64_t result;
  if (__builtin_sub_overflow(time.seconds, seconds, &result) || result < kEarliestSeconds) return std::nullopt;
  return LocalDateTime{result, time.nanos, time.offset_seconds};
}

}  // namespace tilora
