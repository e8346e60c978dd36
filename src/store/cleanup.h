// Removal of captures: the files whose deletion fails (a cloud-sync client may hold them) are
// kept in the undeleted list and retried by the watcher; the age cleanup picks old captures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tilora {

// One day of age is an exact span of seconds, not a calendar day.
inline constexpr int64_t kSecondsPerDay = 86400;
// An undeleted file is reported as stuck once its failure is older than this.
inline constexpr int64_t kStuckAfterSeconds = 600;

// The undeleted files that resist, as the gallery is told about them.
struct StuckReport {
  std::vector<std::filesystem::path> stuck;  // in the order of the undeleted list
  uint64_t waiting = 0;                      // entries whose folder cannot be reached

  // Paths compare component by component, as written.
  friend bool operator==(const StuckReport& a, const StuckReport& b);
};

}  // namespace tilora
