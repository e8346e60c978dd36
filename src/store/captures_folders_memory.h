// What the library remembers of each folder that holds captures: its identity (device and
// inode) and the mount point of the file system it was on. A share mounted by hand, by a
// systemd unit, sshfs or rclone leaves behind, while it is away, a bare folder at its mount
// point (or nothing at all): that folder must not pass for the captures folder, or its
// captures would look deleted and new ones would be written where the share hides them once it
// is back. The memory lives in the library's "folders.json", beside the index.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tilora {

struct FolderIdentity {
  std::filesystem::path folder;  // as the records and the settings write it
  uint64_t device = 0;
  uint64_t inode = 0;
  // The highest folder above it (or itself) on the same device, links resolved: where its file
  // system is mounted, "/" for the root's.
  std::filesystem::path mount;

  friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// The file's form: a JSON array of {"folder", "device", "inode", "mount"}, pretty, two spaces.
// The reader is strict: every field once, of its type; unknown keys are skipped. Any thread.
Result<std::vector<FolderIdentity>> parse_folder_identities(std::string_view text);
// Error: "path contains invalid UTF-8 characters" for a path that cannot be written.
Result<std::string> render_folder_identities(const std::vector<FolderIdentity>& identities);

// The identity of `folder` as it is now (links followed), or none when it is not a folder.
// Any thread.
std::optional<FolderIdentity> identity_now(const std::filesystem::path& folder);

// True when `path` is a mount point now: a folder on another device than its parent, or "/".
// Any thread.
bool is_mount_point(const std::filesystem::path& path);

class CapturesFoldersMemory {
 public:
  // Reads the memory from `file` (kept for the writes). A missing or unreadable file is an empty
  // memory, silently: it only holds what the next captures teach it again. Main thread, at load.
  void load(std::filesystem::path file);

  // True when `folder` held captures on a file system that is away now: it is not the folder it
  // was, and its file system's mount point is no longer one (the share left a bare folder, or
  // the mount point is gone). False for a folder never remembered, for the very same folder,
  // and for a folder deleted and made again on a file system that is there. Any thread.
  bool away(const std::filesystem::path& folder);

  // Remembers `folder`, known to hold captures now, as it is now, and writes the file when that
  // changes what it holds (a failed write is dropped). Nothing when it is not a folder.
  // Any thread.
  void remember(const std::filesystem::path& folder);

  // Forgets every folder not in `folders`, and writes the file when any went. At load.
  void keep_only(const std::vector<std::filesystem::path>& folders);

  // What it holds; tests.
  std::vector<FolderIdentity> known();

 private:
  void save_locked();

  std::mutex mutex_;
  std::filesystem::path file_;
  std::vector<FolderIdentity> known_;
};

}  // namespace tilora
