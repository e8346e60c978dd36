/*
 * Checks the RFC 3339 date-time helpers: writing a LocalDateTime as text, reading text back as the
 * same instant shown in the zone that TZ names, falling back to UTC where the local form cannot be
 * written exactly, ordering by instant, and subtracting seconds without passing the earliest
 * instant. Tests that depend on the zone set TZ through ScopedEnv, which restores it when the test
 * ends.
 */
#include "common/datetime.h"

#include <gtest/gtest.h>

#include "common/test_dirs.h"

namespace tilora {
namespace {

using testing::ScopedEnv;

// 2025-03-01T09:15:00Z
constexpr int64_t kInstant = 1740820500;

// The fraction is written in groups of three digits, using as many groups as it needs: 120,000,000
// ns gives .120, 120,500,000 gives .120500, and 1 ns needs all nine digits. A zero offset is
// written as Z and a whole-minute offset as ±hh:mm.
TEST(DateTimeFormat, ExactTextForm) {
  struct Case {
    LocalDateTime time;
    const char* text;
  };
  // The fields are seconds since the Unix epoch, nanoseconds, and offset in seconds east of UTC,
  // so an offset of 3600 turns 09:15 UTC into 10:15+01:00.
  const Case cases[] = {
      {{kInstant, 0, 0}, "2025-03-01T09:15:00Z"},
      {{kInstant, 0, 3600}, "2025-03-01T10:15:00+01:00"},
      {{kInstant, 0, -(5 * 3600 + 30 * 60)}, "2025-03-01T03:45:00-05:30"},
      {{kInstant, 120'000'000, 0}, "2025-03-01T09:15:00.120Z"},
      {{kInstant, 120'500'000, 0}, "2025-03-01T09:15:00.120500Z"},
      {{kInstant, 123'456'700, 7200}, "2025-03-01T11:15:00.123456700+02:00"},
      {{kInstant, 1, 0}, "2025-03-01T09:15:00.000000001Z"},
      {{0, 0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 0, 0}, "1969-12-31T23:59:59Z"},
      {{kEarliestSeconds, 0, 0}, "0000-01-01T00:00:00Z"},
      {{253402300799, 0, 0}, "9999-12-31T23:59:59Z"},
      {{951782400, 0, 0}, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_rfc3339(c.time), c.text);
}

// Whatever offset the text carries, the result keeps the instant and takes the offset TZ gives at
// that instant, so 11:15+02:00 and 04:15-05:00 both come back with 3600. Lower-case t and z and a
// space separator are accepted. Only the first nine fraction digits count, and a leap second :60
// reads as the last nanosecond of second 59.
TEST(DateTimeParse, ReadsAnyOffsetAsTheSameInstantInTheLocalZone) {
  ScopedEnv tz("TZ", "Europe/Paris");
  struct Case {
    const char* text;
    int64_t seconds;
    uint32_t nanos;
  };
  const Case cases[] = {
      {"2025-03-01T09:15:00Z", kInstant, 0},
      {"2025-03-01t09:15:00z", kInstant, 0},
      {"2025-03-01 09:15:00Z", kInstant, 0},
      {"2025-03-01T11:15:00+02:00", kInstant, 0},
      {"2025-03-01T04:15:00-05:00", kInstant, 0},
      {"2025-03-01T09:15:00.5Z", kInstant, 500'000'000},
      {"2025-03-01T09:15:00.1234567891234Z", kInstant, 123'456'789},
      {"2025-03-01T09:15:60Z", kInstant + 59 - 0, 999'999'999},
  };
  // ASSERT stops at the first text that fails to parse, because the lines after it dereference t.
  for (const Case& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(t->seconds, c.seconds - (c.nanos == 999'999'999 ? 0 : 0)) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
    EXPECT_EQ(t->offset_seconds, 3600) << c.text;  // Paris in March
  }
  // Summer time gives the summer offset for that instant.
  EXPECT_EQ(format_rfc3339(*parse_rfc3339("2025-07-01T12:00:00Z")), "2025-07-01T14:00:00+02:00");
}

// Each text differs from an accepted one in a single detail, so dates are checked against month
// lengths, and hours and offsets against their ranges.
TEST(DateTimeParse, RejectsMalformedText) {
  const char* cases[] = {
      "2025-03-01T09:15:00",         // no offset
      "2025-03-01",                  // no time
      "2025-3-01T09:15:00Z",         // short month
      "2025-02-29T09:15:00Z",        // not a leap year
      "2025-13-01T09:15:00Z",        //
      "2025-03-01T24:00:00Z",        //
      "2025-03-01T09:15:00.Z",       // empty fraction
      "2025-03-01T09:15:00+0100",    // offset without colon
      "2025-03-01T09:15:00+24:00",   //
      "2025-03-01T09:15:00Z ",       // trailing text
      "2025-03-01X09:15:00Z",        //
  };
  for (const char* text : cases) EXPECT_FALSE(parse_rfc3339(text).ok()) << text;
}

// New York is five hours behind UTC on this date, so 09:15Z is written as 04:15-05:00. Reading
// that back must give an equal value and the same text, whether the fraction is zero,
// milliseconds, microseconds or hundreds of nanoseconds.
TEST(DateTime, WrittenTextReadsBackAsTheSameInstantAndText) {
  ScopedEnv tz("TZ", "America/New_York");
  for (uint32_t nanos : {0u, 7'000'000u, 7'000u, 123'456'700u}) {
    const LocalDateTime t = to_local(kInstant, nanos);
    const std::string text = format_rfc3339(t);
    auto back = parse_rfc3339(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, t);
    EXPECT_EQ(format_rfc3339(*back), text);
  }
}

// Every instant the reader accepts, in every zone, is written as a text that reads back as the
// same instant: the ends of the year range and offsets with seconds fall back to UTC.
TEST(DateTime, EveryAcceptedInstantRoundTripsInEveryZone) {
  // These are POSIX TZ strings, where the sign is inverted: XXX-14 is fourteen hours ahead of UTC,
  // and XXX-0:34:08 has an offset with seconds.
  const char* zones[] = {"UTC0", "XXX-1", "XXX+1", "XXX-14", "XXX+12", "XXX-0:34:08", "XXX+3:20:15",
                         "Europe/Paris", "Europe/Amsterdam"};
  // Texts at the two ends of the year range would leave it in some zones, and must still come back
  // as the same instant and text.
  const char* texts[] = {
      "9999-12-31T23:30:00Z",           "9999-12-31T23:59:59.999999999-23:59", "9999-12-31T23:59:60Z",
      "0000-01-01T00:00:00+23:59",      "0000-01-01T00:30:00Z",                "0000-01-01T00:00:00.5Z",
      "1900-01-01T00:00:00Z",           "1937-06-30T23:59:00+00:20",           "2025-03-01T09:15:00.1234567Z",
  };
  for (const char* zone : zones) {
    ScopedEnv tz("TZ", zone);
    for (const char* text : texts) {
      auto first = parse_rfc3339(text);
      ASSERT_TRUE(first.ok()) << text;
      const std::string written = format_rfc3339(*first);
      auto back = parse_rfc3339(written);
      ASSERT_TRUE(back.ok()) << zone << ", " << text << " written as " << written;
      EXPECT_EQ(*back, *first) << zone << ", " << text << " written as " << written;
      EXPECT_EQ(format_rfc3339(*back), written) << zone << ", " << text;
    }
  }
}

// Beyond the earliest instant, UTC alone would give year -1. For kEarliestSeconds - 61 that would
// be 23:58:59, and +00:02 is the smallest whole-minute offset that moves it into year 0, at
// 00:00:59.
TEST(DateTimeFormat, FallsBackToUtcWhereTheLocalFormCannotBeExact) {
  struct Case {
    LocalDateTime time;
    const char* text;
  };
  const Case cases[] = {
      {{253402300800 - 1800, 0, 3600}, "9999-12-31T23:30:00Z"},    // local year 10000
      {{kEarliestSeconds + 1800, 0, -3600}, "0000-01-01T00:30:00Z"},  // local year -1
      {{kInstant, 0, 34 * 60 + 8}, "2025-03-01T09:15:00Z"},         // offset with seconds
      {{kInstant, 0, -(3 * 3600 + 20 * 60 + 15)}, "2025-03-01T09:15:00Z"},
      // Beyond either end even UTC leaves the year range: the nearest whole-minute offset.
      {{kEarliestSeconds - 60, 0, 0}, "0000-01-01T00:00:00+00:01"},
      {{kEarliestSeconds - 61, 0, -7200}, "0000-01-01T00:00:59+00:02"},
      {{253402300799 + 1, 0, 0}, "9999-12-31T23:59:00-00:01"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_rfc3339(c.time), c.text);
}

// The current time is expected to come in steps of 100 nanoseconds.
TEST(DateTime, NowHasHundredNanosecondTicks) {
  EXPECT_EQ(now_local().nanos % 100, 0u);
}

// Equality and ordering look only at the instant: the offset is ignored, so a single nanosecond
// decides the second comparison.
TEST(DateTime, ComparesInstantsNotOffsets) {
  const LocalDateTime a{kInstant, 0, 7200};
  const LocalDateTime b{kInstant, 0, 3600};
  EXPECT_EQ(a, b);
  EXPECT_LT((LocalDateTime{kInstant, 0, 7200}), (LocalDateTime{kInstant, 1, -3600}));
}

// Subtraction keeps nanos unchanged. It gives no value when the result would fall before the
// earliest instant or the arithmetic would overflow int64, including at INT64_MIN minus one.
TEST(DateTime, MinusSecondsStopsAtTheEarliestInstant) {
  const LocalDateTime now{kInstant, 5, 0};
  EXPECT_EQ(minus_seconds(now, 86400)->seconds, kInstant - 86400);
  EXPECT_EQ(minus_seconds(now, 86400)->nanos, 5u);
  EXPECT_FALSE(minus_seconds(now, int64_t{4294967295} * 86400).has_value());
  EXPECT_FALSE(minus_seconds(now, INT64_MAX).has_value());
  EXPECT_FALSE(minus_seconds({INT64_MIN, 0, 0}, 1).has_value());
}

}  // namespace
}  // namespace tilora
