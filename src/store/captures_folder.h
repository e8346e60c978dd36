// Where new capture files go. The user may point the captures folder at a place that comes and
// goes (a network share, a removable drive): while it cannot be created, captures are parked in
// the library's "pending" folder and moved over once it is back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/capture.h"

namespace tilora {

// A path in `folder` that does not exist yet: folder/name when free, else
// folder/<stem>-2<ext>, -3 and so on without bound. A name counts as taken when anything has
// it, a dangling link included; a name whose attributes cannot be read counts as free.
// Any thread.
std::filesystem::path unique_destination(const std::filesystem::path& folder, std::string_view name);

class Store;

// What a move of records into another folder did: how many records now name a file in the new
// folder, and the index save that made it last (when it failed, nothing moved).
struct RecordsMove {
  uint64_t moved = 0;
  Status saved;
};

// Moves the files of the records that `selected` picks into `target` (under their own name, or
// the next free one of unique_destination's sequence), and saves the index. Every record names
// an existing file at every moment, so a process killed anywhere loses none: each file first
// gets its new name as well (a hard link, or a copy on another volume), then one index write
// switches the records, and only then are the old names removed. A file that cannot be placed
// keeps its record and place. When the index save fails, the new names are removed and the
// records keep their old paths. With nothing to move, the index is saved only when
// `save_when_none`. The caller holds the capture-list lock of `captures`. Any thread.
RecordsMove relocate_captures(Store& store, std::vector<Capture>& captures,
                              const std::function<bool(const Capture&)>& selected,
                              const std::filesystem::path& target, bool save_when_none);

struct MoveOutcome {
  // The error of the failing step (rename, then copy, then deleting the source), or success.
  Status status;
  // On failure: the copy at the destination is complete and only deleting the source failed.
  // A failed copy never leaves a partial destination behind and never deletes the source.
  bool copy_completed = false;
  // On failure: something (a file, a folder, a link, even a dangling one) has the
  // destination's name, and nothing was written.
  bool name_taken = false;
};

struct MovedInto {
  MoveOutcome outcome;
  std::filesystem::path destination;  // where the file is, or was to go when the move failed
};

// False for a folder that must not receive captures: a relative path, or the library's own
// "thumbs", "originals" or "pending" folder under `library_root` or anything inside one of them
// (a capture could then become its own thumbnail or original). Compared as written and once
// links are resolved. Any thread.
bool is_usable_captures_dir(const std::filesystem::path& dir, const std::filesystem::path& library_root);

// Moves a file to `destination`, which must not exist: a rename that never replaces anything,
// falling back to a copy into a file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) and the
// deletion of the source (another volume). Neither name is followed if it is a link. A taken
// destination gives "File exists (os error 17)" with `name_taken`. Any thread.
MoveOutcome move_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// Moves `source` into `folder` under `name`, or under the first free name of
// unique_destination's sequence; a name that something takes while the move runs just moves
// it on to the next one. The one way captures change folder (pending captures, and a new
// captures folder in the settings). Any thread.
MovedInto move_into_folder(const std::filesystem::path& source, const std::filesystem::path& folder,
                           std::string_view name);

}  // namespace tilora
