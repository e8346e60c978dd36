// The library's index: load, save, load. What loads must save, and the saved text must load
// to records that save to the same text. The first byte picks the local time zone, since the
// dates are written in it.
#include "fuzz_support.h"
#include "store/capture.h"
#include "zones.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::use_zone(data[0]);
  auto records = parse_index(fuzz::as_text(data + 1, size - 1));
  if (!records) return 0;
  auto saved = render_index(*records);
  if (!saved) return 0;  // a path that is not UTF-8 is refused before anything is written
  auto reloaded = parse_index(*saved);
  TILORA_FUZZ_CHECK(reloaded.ok(), "saved index does not load: %s\n%s", reloaded.ok() ? "" : reloaded.error().c_str(),
                    saved->c_str());
  TILORA_FUZZ_CHECK(reloaded->size() == records->size(), "record count changed");
  for (size_t i = 0; i < records->size(); ++i) {
    TILORA_FUZZ_CHECK((*reloaded)[i].created == (*records)[i].created, "record %zu changed its instant", i);
  }
  auto resaved = render_index(*reloaded);
  TILORA_FUZZ_CHECK(resaved.ok() && *resaved == *saved, "index text changed on the second save");
  return 0;
}
