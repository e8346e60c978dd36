// The library's in-memory state: where it lives on disk, where new captures go, the capture
// list and the undeleted list. One Store exists per process and every thread shares it; each
// field that threads share sits under its own mutex, and code that needs both lists takes the
// capture list first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/guarded.h"
#include "common/result.h"
#include "store/capture.h"
#include "store/captures_folder.h"
#include "store/captures_folders_memory.h"
#include "store/cleanup.h"
#include "store/mounts.h"
#include "store/move_journal.h"

namespace tilora {

// False only when the file is known to be gone: its attributes cannot be read while its folder
// is an existing folder. A missing folder (a drive not connected) keeps the benefit of the
// doubt. Any thread.
bool maybe_present(const std::filesystem::path& path);

class Store {
 public:
  using WallClock = std::function<LocalDateTime()>;

  // Builds the library from the per-user folders: root = <data folder>/captures, with "thumbs"
  // created (mode 0700); "index.json" and "undeleted.json" read; records whose file is known to
  // be gone dropped, unless their folder lies on a share that is away now (the folder that held
  // them is not there and its mount point is no longer one, CapturesFoldersMemory, or an fstab
  // share not mounted, MountWatch); the index file keeps them until its next save. Each folder
  // where a record's file is found is remembered in "folders.json" (written when that
  // changed). A list file that is a link is read through it, as its save writes through it.
  // An unreadable list file starts its list empty and is first renamed aside with one
  // "[tilora]" line on standard error: the link's end, beside it, when that is a regular file
  // of the user's; otherwise (a folder, a FIFO, another user's file, a loop of links) the link
  // itself, and what it leads to stays untouched. Error: the data folder's resolver text, or
  // "<root>: <os error>" when the root or its "thumbs" folder cannot be created. Main thread,
  // during setup.
  static Result<std::shared_ptr<Store>> load(const std::optional<std::filesystem::path>& configured_dir);
  // The same with the folders given: `data_dir` as the resolver gave it, `pictures` the user's
  // Pictures folder if known, and the mount tables to read.
  static Result<std::shared_ptr<Store>> load_in(const Result<std::filesystem::path>& data_dir,
                                                const std::optional<std::filesystem::path>& pictures,
                                                const std::optional<std::filesystem::path>& configured_dir,
                                                MountSources mount_sources = {});

  Store(std::filesystem::path root, std::filesystem::path default_dir,
        std::optional<std::filesystem::path> configured_dir);

  // Fixed at load. Any thread.
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& default_dir() const { return default_dir_; }
  std::filesystem::path pending_dir() const { return root_ / "pending"; }
  std::filesystem::path thumbs_dir() const { return root_ / "thumbs"; }

  // The guarded fields. Writers of the capture list keep its lock while they save the index.
  Guarded<std::optional<std::filesystem::path>>& configured_dir() { return configured_dir_; }
  Guarded<std::vector<Capture>>& captures() { return captures_; }
  Guarded<std::vector<Undeleted>>& undeleted() { return undeleted_; }

  // The clock of "now" for deletion dates, the age cleanup and the stuck report; the local
  // clock unless replaced (tests) before other threads use the Store.
  void set_wall_clock(WallClock clock) { wall_clock_ = std::move(clock); }
  LocalDateTime now() const { return wall_clock_(); }

  // The mounts a configured captures folder may lie on. Any thread.
  MountWatch& mounts() { return mounts_; }
  // The folders that held captures, to tell them from what a share leaves while away. Any
  // thread.
  CapturesFoldersMemory& folders() { return folders_; }

  // ---- Reading (any thread; the capture-list lock only while copying or counting) ----
  // A copy of the first record whose id equals `id` byte for byte.
  std::optional<Capture> get(std::string_view id);
  // Copies of all records, newest instant first; equal instants keep index order.
  std::vector<Capture> list();
  uint64_t count();

  // ---- Files (any thread; the caller holds the lock of the list it saves) ----
  // Writes "index.json" through "index.json.tmp", flushed to disk before the rename, mode
  // 0600. Error: "path contains invalid UTF-8 characters" (nothing written) or the operating
  // system's text ("index.json" untouched).
  Status save_index(const std::vector<Capture>& captures) const;
  // Writes "undeleted.json" the same way; every failure is dropped.
  void save_undeleted(const std::vector<Undeleted>& entries) const;

  // ---- Captures folder and pending folder (any thread) ----
  // The folder for a new capture file: the configured folder, created with its parents, and
  // remembered (CapturesFoldersMemory); the pending folder (created, mode 0700) when that fails
  // or when the configured folder lies on a share that is away (CapturesFoldersMemory) or not
  // mounted (MountWatch); the default folder (not created) when none is configured. Holds the
  // configured-folder lock throughout.
  std::filesystem::path capture_dir();
  // `capture_dir` with the default folder created too (following the user's umask), as a new
  // capture and the "open the captures folder" command need it. Creation failures are left
  // for the write or the opener that follows to report.
  std::filesystem::path capture_dir_made();
  // The configured folder, else the default one; touches no disk.
  std::filesystem::path current_captures_dir();
  // Records whose file lies directly in the pending folder.
  uint64_t pending_count();
  // Moves pending captures into the captures folder when it is available; returns how many
  // moved. Saves the index when any did; when a write fails, nothing moves and the captures
  // stay pending for the next call. Never fails. Stopped at any point, it is finished or
  // undone at the next start (finish_interrupted_move).
  uint64_t flush_pending();
  // Moves the files of the records whose folder is `old_folder` (by same_path) into `target`
  // and saves the index, even when nothing moved, under the capture-list lock. A file that
  // cannot be placed keeps its record and place; a failed write (the journal, flushing the new
  // names to disk, the index) moves nothing and is the result's error. `settings_folder` is
  // what the settings file must name once the captures are in `target`: until
  // finish_settings_move, the journal keeps it, so that a start after a kill writes it.
  RecordsMove move_captures(const std::filesystem::path& old_folder, const std::filesystem::path& target,
                            const std::optional<std::filesystem::path>& settings_folder);
  // Once the settings file names the folder of move_captures: the journal of that move goes.
  void finish_settings_move();

  // ---- Deletion and age cleanup (any thread) ----
  // Deletes the unlocked captures named in `ids` (files, thumbnails, kept originals); a capture
  // file that resists goes to the undeleted list. Always rewrites the index. Result: how many
  // of `ids` name locked captures, or the index save's error text.
  Result<uint64_t> remove_captures(const std::vector<std::string>& ids);
  // Ids of the unpinned, unlocked captures created strictly before now minus `days` days, in
  // list order; none for 0 days or a cut-off before the earliest representable time.
  std::vector<std::string> expired(uint32_t days);
  // Removes the expired captures. Result: how many were removed, or the index save's error.
  Result<uint64_t> cleanup(uint32_t days);
  // The same for callers that drop the error but must still tell the pages: how many records
  // left the list, also when the index could not be written afterwards.
  uint64_t cleanup_keeping_count(uint32_t days);
  // The undeleted files stuck for more than 600 seconds, and how many are out of reach.
  StuckReport stuck_undeleted();

  // ---- Watcher upkeep (watcher thread) ----
  // Retries the deletion of every undeleted file; saves the list when an entry left it.
  void retry_undeleted();
  // Removes what capture writes that a kill or a power cut interrupted left in the folders new
  // captures go to (the captures folder and the pending folder). At start only, before any
  // capture can be written.
  void remove_interrupted_writes();

 private:
  struct Removal {
    uint64_t locked = 0;   // named captures left alone because they are locked
    uint64_t removed = 0;  // records dropped from the list in memory
    Status saved;          // the index save that followed
  };
  // Deletes the unlocked captures named in `ids`, then saves the index whatever happened.
  Removal remove_unlocked(const std::vector<std::string>& ids);

  // The one way captures change folder. Moves the files of the records that `selected` picks
  // into `target`, each under its own name or the next free one of unique_destination's
  // sequence, and saves the index: the journal is on disk before the first new name is made,
  // every new name is whole and on disk before the index names it, and the old names go only
  // once the index is on disk. A file that cannot be placed keeps its record and place; a failed
  // write moves nothing. A move that an earlier one, not settled yet, would mix with moves
  // nothing. With nothing to move, the index is saved only when `save_when_none`. The caller
  // holds the capture-list lock of `captures`.
  RecordsMove relocate(std::vector<Capture>& captures, const std::function<bool(const Capture&)>& selected,
                       const std::filesystem::path& target, bool save_when_none,
                       const std::optional<std::optional<std::filesystem::path>>& settings_folder);
  // Settles the journal an earlier move left, if any; false while it cannot be (its folders
  // out of reach, or a move of the captures folder waiting for the settings file).
  bool settle_earlier_move(const std::vector<Capture>& captures);
  // Whether a folder is there to look into now: existing, and not on a share that is not mounted.
  FolderReachable folder_reachable();
  // The folder "index.json" really lies in (a link's end, beside it).
  std::filesystem::path index_folder() const;

  std::filesystem::path root_;
  std::filesystem::path default_dir_;
  Guarded<std::optional<std::filesystem::path>> configured_dir_;
  Guarded<std::vector<Capture>> captures_;
  Guarded<std::vector<Undeleted>> undeleted_;
  WallClock wall_clock_ = now_local;
  MountWatch mounts_;
  CapturesFoldersMemory folders_;
};

// True when the entry of the undeleted list must stay: its folder is out of reach, or the file
// is still there after a deletion attempt. Deletes the file when it can. Any thread.
bool retry_undeleted_entry(const std::filesystem::path& path);

}  // namespace tilora
