/*
 * Removes captures by id, picks captures old enough to expire, and reports undeleted files that
 * keep resisting. remove_unlocked is the shared core. Under the captures lock it skips locked
 * captures, unlinks each target's file, thumbnail and original, and adds file deletions that
 * failed to the undeleted list. It then drops the records and saves the index. remove_captures,
 * cleanup and cleanup_keeping_count differ only in what they return and in whether a failed index
 * save is an error.
 */
#include "store/cleanup.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "common/paths.h"
#include "store/store.h"

namespace tilora {

// The lists are compared in order, so the same paths in another order are unequal.
bool operator==(const StuckReport& a, const StuckReport& b) {
  if (a.waiting != b.waiting || a.stuck.size() != b.stuck.size()) return false;
  for (size_t i = 0; i < a.stuck.size(); ++i) {
    if (!same_components(a.stuck[i], b.stuck[i])) return false;
  }
  return true;
}

Store::Removal Store::remove_unlocked(const std::vector<std::string>& ids) {
  auto captures = captures_.lock();
  // The age cleanup may name thousands of ids: look them up in a set.
  const std::unordered_set<std::string_view> named(ids.begin(), ids.end());
  uint64_t locked = 0;
  std::unordered_set<std::string> targets;
  for (const Capture& capture : *captures) {
    if (!named.contains(capture.id)) continue;
    // Locked captures are counted and left in place; remove_captures returns this count.
    if (capture.locked) {
      ++locked;
    } else {
      targets.insert(capture.id);
    }
  }
  auto is_target = [&targets](const Capture& capture) { return targets.contains(capture.id); };

  {
    auto undeleted = undeleted_.lock();
    const size_t before = undeleted->size();
    for (const Capture& capture : *captures) {
      if (!is_target(capture)) continue;
      // A failed unlink is recorded only when the file may still exist. Failures on the thumbnail
      // and the original are not tracked.
      if (::unlink(capture.path.c_str()) != 0 && maybe_present(capture.path)) {
        undeleted->push_back(Undeleted{capture.path, now()});
      }
      ::unlink(capture.thumb.c_str());
      if (capture.original) ::unlink(capture.original->c_str());
    }
    // The undeleted list is written only when this removal added to it.
    if (undeleted->size() > before) save_undeleted(*undeleted);
  }

  // Records go even when their file could not be unlinked, and the undeleted list carries the
  // retry.
  const uint64_t removed = std::erase_if(*captures, is_target);
  return Removal{locked, removed, save_index(*captures)};
}

Result<uint64_t> Store::remove_captures(const std::vector<std::string>& ids) {
  Removal removal = remove_unlocked(ids);
  TILORA_TRY(std::move(removal.saved));
  return removal.locked;
}

std::vector<std::string> Store::expired(uint32_t days) {
  // Zero days turns the age cleanup off.
  if (days == 0) return {};
  // At most 2^32 days: the product fits 64 bits, and a cut-off before the earliest
  // representable instant expires nothing rather than wrapping into the future.
  const auto cutoff = minus_seconds(now(), static_cast<int64_t>(days) * kSecondsPerDay);
  if (!cutoff) return {};
  std::vector<std::string> ids;
  auto captures = captures_.lock();
  for (const Capture& capture : *captures) {
    // Strictly older than the cut-off, and never pinned or locked. With days 30, a capture made 31
    // days ago expires.
    if (capture.created < *cutoff && !capture.pinned && !capture.locked) ids.push_back(capture.id);
  }
  return ids;
}

Result<uint64_t> Store::cleanup(uint32_t days) {
  const std::vector<std::string> ids = expired(days);
  if (ids.empty()) return uint64_t{0};
  Removal removal = remove_unlocked(ids);
  TILORA_TRY(std::move(removal.saved));
  return removal.removed;
}

uint64_t Store::cleanup_keeping_count(uint32_t days) {
  const std::vector<std::string> ids = expired(days);
  if (ids.empty()) return 0;
  // Like cleanup, but a failed index save is ignored and only the removed count is returned.
  return remove_unlocked(ids).removed;
}

StuckReport Store::stuck_undeleted() {
  const auto limit = minus_seconds(now(), kStuckAfterSeconds);
  StuckReport report;
  auto undeleted = undeleted_.lock();
  for (const Undeleted& entry : *undeleted) {
    const auto folder = parent_folder(entry.path);
    // An entry whose folder is gone counts as waiting, whatever its age.
    if (!folder || !is_existing_folder(*folder)) {
      ++report.waiting;
    } else if (limit && entry.since < *limit) {
      report.stuck.push_back(entry.path);
    }
  }
  return report;
}

}  // namespace tilora
