// The journal of an interrupted move, read at start: load, save, load; a journal that loads
// names only places inside its own target for the names it may remove there.
#include "common/paths.h"
#include "fuzz_support.h"
#include "store/move_journal.h"

using namespace tilora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto journal = parse_move_journal(fuzz::as_text(data, size));
  if (!journal) return 0;
  for (size_t i = 0; i < journal->entries.size(); ++i) {
    const auto folder = parent_folder(journal->entries[i].to);
    TILORA_FUZZ_CHECK(folder && same_components(*folder, journal->target), "a destination outside the target");
    const auto temp = parent_folder(journal->temp_of(i));
    TILORA_FUZZ_CHECK(temp && same_components(*temp, journal->target), "a temporary name outside the target");
  }
  auto saved = render_move_journal(*journal);
  if (!saved) return 0;
  auto reloaded = parse_move_journal(*saved);
  TILORA_FUZZ_CHECK(reloaded.ok(), "saved journal does not load: %s\n%s", reloaded.ok() ? "" : reloaded.error().c_str(),
                    saved->c_str());
  TILORA_FUZZ_CHECK(reloaded->entries.size() == journal->entries.size(), "entry count changed");
  auto resaved = render_move_journal(*reloaded);
  TILORA_FUZZ_CHECK(resaved.ok() && *resaved == *saved, "journal text changed on the second save");
  return 0;
}
