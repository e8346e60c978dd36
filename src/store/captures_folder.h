// Where new capture files go. The user may point the captures folder at a place that comes and
// goes (a network share, a removable drive): while it cannot be created, captures are parked in
// the library's "pending" folder and moved over once it is back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace tilora {

// A path in `folder` that does not exist yet: folder/name when free, else
// folder/<stem>-2<ext>, -3 and so on without bound. A name counts as taken when anything has
// it, a dangling link included; a name whose attributes cannot be read counts as free.
// Any thread.
std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view name);

// What a move of records into another folder did: how many records now name a file in the new
// folder, and the writes that made it last (the journal's, the new names' and the index's; when
// one failed, nothing moved).
struct RecordsMove {
  uint64_t moved = 0;
  Status saved;
};

// False for a folder that must not receive captures: a relative path, or the library's own
// "thumbs", "originals" or "pending" folder under `library_root` or anything inside one of them
// (a capture could then become its own thumbnail or original). Compared as written and once
// links are resolved. Any thread.
bool is_usable_captures_dir(const std::filesystem::path& dir, const std::filesystem::path& library_root);

}  // namespace tilora
