// The journal of a move of captures into another folder (a new captures folder, or the pending
// captures once their folder is back). It is on disk from before the first file is made in the
// new folder until every old name is gone, so that a move stopped at any point (a kill, a power
// cut) is finished or undone by the next start, whichever the index says:
//   - while the index still names the old places, the move is undone: the new names go;
//   - once it names the new places, the move is finished: the old names go, and a settings
//     folder the journal carries is written into "settings.json".
// A name is removed only when the other one holds the same bytes, so no settling ever loses a
// picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "store/capture.h"

namespace tilora {

// In the library's root folder.
inline constexpr const char* kMoveJournalName = "move-journal.json";
// Every file made in the new folder is first written under this prefix, the journal's tag and
// its entry's number, and takes its final name only once whole and on disk.
inline constexpr const char* kMoveTempPrefix = ".tilora-move-";

struct MoveJournal {
  struct Entry {
    std::filesystem::path from;  // the capture's file before the move
    std::filesystem::path to;    // its name in `target`
  };
  std::filesystem::path target;
  // Random hexadecimal text that makes the temporary names this move's own.
  std::string tag;
  // When the move is the settings' new captures folder: what "settings.json" must name once
  // the move has happened (none for the default folder).
  bool names_settings_folder = false;
  std::optional<std::filesystem::path> settings_folder;
  std::vector<Entry> entries;

  // The temporary name of entry `i` in `target`. Any thread.
  std::filesystem::path temp_of(size_t i) const;
};

// The journal's JSON text (pretty). Error: "path contains invalid UTF-8 characters". Any thread.
Result<std::string> render_move_journal(const MoveJournal& journal);
// Reads a journal. Every path must be absolute, every `to` must lie directly in the target and
// must not be a temporary name, the tag 8 to 32 lowercase hexadecimal digits. Error: an English
// reader text, or a French text for a journal that breaks these rules. Any thread.
Result<MoveJournal> parse_move_journal(std::string_view text);

// Whether a folder can be looked into now; false for a folder that is missing or lies on a
// share that is not mounted (a name absent from such a folder may be back with it).
using FolderReachable = std::function<bool(const std::filesystem::path& folder)>;

// How to settle: whether `to` of an entry the records name may be trusted to hold the file's
// bytes (the process that made the copies), or must be compared with `from` first (a start
// after an interruption).
enum class CopiesKnown { trusted, compared };

// Makes every entry whole on disk, with `records` telling whether the move happened (a record
// names the entry's `to`) or not: the temporary names go in every case; then the old names
// (moved) or the new ones (not moved) go, each only when the other name holds the same file.
// True when nothing is left to do: every name was dealt with in reachable folders. Any thread;
// the caller keeps the records from changing.
bool settle_move(const MoveJournal& journal, const std::vector<Capture>& records, CopiesKnown copies,
                 const FolderReachable& reachable);

// At start, before the settings and the library are loaded: settles the journal left in
// `library_root` by a move that was stopped, against "index.json". When the move happened and
// the journal names a settings folder, "settings.json" at `settings_file` is made to name it
// first. The journal goes once all is settled; a journal left for later keeps no settings
// folder. An unreadable journal is set aside as "move-journal.json.bad". Main thread, during
// setup.
void finish_interrupted_move(const std::filesystem::path& library_root,
                             const std::optional<std::filesystem::path>& settings_file,
                             const FolderReachable& reachable);
// The same for the library of the per-user data folder, with folders out of reach told by the
// machine's mount tables. Nothing happens when that folder is unknown. Main thread, during setup.
void finish_interrupted_move(const std::optional<std::filesystem::path>& settings_file);

// ---- Helpers shared with the move itself (any thread) ----
std::filesystem::path move_journal_path(const std::filesystem::path& library_root);
// Writes the journal through a temporary file, flushed to disk with its folder.
Status write_move_journal(const std::filesystem::path& library_root, const MoveJournal& journal);
// Renames an unreadable journal to "move-journal.json.bad", with one "[tilora]" line saying why.
void set_aside_move_journal(const std::filesystem::path& library_root, const std::string& why);
// Removes the journal; flushes the folder.
void remove_move_journal(const std::filesystem::path& library_root);
// The journal in place: none when there is none, an error when it cannot be read.
Result<std::optional<MoveJournal>> read_move_journal(const std::filesystem::path& library_root);

}  // namespace tilora
