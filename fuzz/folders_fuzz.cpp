// The memory of the folders that held captures: load, save, load, as for the index.
#include "fuzz_support.h"
#include "store/captures_folders_memory.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto identities = parse_folder_identities(fuzz::as_text(data, size));
  if (!identities) return 0;
  auto saved = render_folder_identities(*identities);
  if (!saved) return 0;
  auto reloaded = parse_folder_identities(*saved);
  TILORA_FUZZ_CHECK(reloaded.ok(), "saved memory does not load: %s\n%s",
                    reloaded.ok() ? "" : reloaded.error().c_str(), saved->c_str());
  TILORA_FUZZ_CHECK(*reloaded == *identities, "the memory changed through a save");
  return 0;
}
