// Local time zones for the targets whose output depends on them: plain ones, both ends of the
// offset range, and offsets with seconds (historic local mean time).
#pragma once

#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace tilora::fuzz {

inline void use_zone(uint8_t pick) {
  static const char* const kZones[] = {"UTC0",        "XXX-1",          "XXX+1",           "XXX-14",
                                       "XXX+12",      "XXX-0:34:08",    "XXX+3:20:15",     "Europe/Paris",
                                       "Europe/Amsterdam", "America/St_Johns", "Asia/Kolkata", "Pacific/Kiritimati"};
  static int current = -1;
  const int index = pick % static_cast<int>(sizeof kZones / sizeof kZones[0]);
  if (index == current) return;
  current = index;
  ::setenv("TZ", kZones[index], 1);
  ::tzset();
}

}  // namespace tilora::fuzz
