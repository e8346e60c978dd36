// The undeleted list: load, save, load, as for the index.
#include "fuzz_support.h"
#include "store/capture.h"
#include "zones.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the zone and the rest is the list, so an empty input has neither.
  if (size == 0) return 0;
  fuzz::use_zone(data[0]);
  auto entries = parse_undeleted(fuzz::as_text(data + 1, size - 1));
  if (!entries) return 0;
  auto saved = render_undeleted(*entries);
  // A list the renderer refuses is not a finding; only a saved list that fails to load again is.
  if (!saved) return 0;
  auto reloaded = parse_undeleted(*saved);
  TILORA_FUZZ_CHECK(reloaded.ok(), "saved list does not load: %s\n%s", reloaded.ok() ? "" : reloaded.error().c_str(),
                    saved->c_str());
  TILORA_FUZZ_CHECK(reloaded->size() == entries->size(), "entry count changed");
  // After one save the text must be a fixed point: a second save gives the same text.
  auto resaved = render_undeleted(*reloaded);
  TILORA_FUZZ_CHECK(resaved.ok() && *resaved == *saved, "list text changed on the second save");
  return 0;
}
