// The date-time reader: read, write, read. Every instant the reader accepts must be written in
// a form that reads back as the same instant, in every local zone (first byte).
#include "common/datetime.h"
#include "fuzz_support.h"
#include "zones.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::use_zone(data[0]);
  auto first = parse_rfc3339(fuzz::as_text(data + 1, size - 1));
  if (!first) return 0;
  const std::string written = format_rfc3339(*first);
  auto back = parse_rfc3339(written);
  TILORA_FUZZ_CHECK(back.ok(), "written as %s, which does not read back", written.c_str());
  TILORA_FUZZ_CHECK(*back == *first, "written as %s, which reads back as another instant", written.c_str());
  TILORA_FUZZ_CHECK(format_rfc3339(*back) == written, "text of %s changed on the second write", written.c_str());
  return 0;
}
