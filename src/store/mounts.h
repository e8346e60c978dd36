// Mount points, to tell a captures folder on a share that is not mounted now from a folder that
// is simply there. On a bare mount point, creating the folder succeeds and captures written
// there hide under the share once it is back; such a folder must count as unavailable.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace tilora {

// Where the mount tables are read; tests point these at files of their own.
struct MountSources {
  std::filesystem::path fstab = "/etc/fstab";
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
};

// The mount targets an fstab text lists (second field, octal escapes such as "\040" decoded);
// comments, swap and targets that are not absolute paths are left out. Any thread.
std::vector<std::filesystem::path> fstab_targets(std::string_view text);

// The mount points of a mountinfo text (fifth field, octal escapes decoded). Any thread.
std::vector<std::filesystem::path> mountinfo_points(std::string_view text);

class MountWatch {
 public:
  explicit MountWatch(MountSources sources = {}) : sources_(std::move(sources)) {}

  // Any thread; the tables are read afresh at each call.
  // True when `folder` lies on a mount that is not mounted now: at or under a target that fstab
  // lists and that is not a mount point now (unless a mount deeper down holds the folder), or
  // at or under a path that was a mount point holding the folder when this watch last saw it,
  // and no longer is one. Otherwise the mount that holds the folder now is remembered.
  // The root folder counts as always mounted; unreadable tables count as empty.
  bool unmounted(const std::filesystem::path& folder);

  // Tests only: where the tables are read from; forgets what was seen.
  void set_sources(MountSources sources);

 private:
  std::mutex mutex_;
  MountSources sources_;
  std::map<std::filesystem::path, std::filesystem::path> last_mount_;  // folder → its mount point
};

}  // namespace tilora
