/*
 * Gallery commands on the capture library. Each one takes the store's list lock only as long as it
 * needs to read or change records, and saves the index after any flag change. It then sends
 * "captures-changed" or "undeleted-changed" once the lock is released. Locked captures are left
 * out of drag-out paths, opening and revealing. path_text_lossy turns raw path bytes into UTF-8
 * text for pages and the opener.
 */
#include "commands/library_commands.h"

#include <algorithm>
#include <unordered_set>

#include "commands/capture_lookup.h"
#include "commands/events.h"
#include "common/json.h"
#include "common/paths.h"
#include "flow/app.h"
#include "store/store.h"

namespace tilora::commands {
namespace {

// The set holds views into the caller's `ids` vector, which outlives it in each caller; `contains`
// takes the std::string through its conversion to string_view.
bool named(const std::unordered_set<std::string_view>& ids, const std::string& id) { return ids.contains(id); }

// The length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t utf8_sequence_length(std::string_view s) {
  // Tries prefixes of one to four bytes and returns the shortest valid one: a two-byte "é" fails
  // at length 1 and passes at 2. A stray continuation byte fails all four and gives 0.
  for (size_t n = 1; n <= 4 && n <= s.size(); ++n) {
    if (is_valid_utf8(s.substr(0, n))) return n;
  }
  return 0;
}

}  // namespace

// Valid input is returned unchanged. Otherwise each byte that starts no valid sequence becomes
// U+FFFD, and only that one byte is skipped, so "a", a bad byte, "b" gives "a", U+FFFD, "b".
std::string path_text_lossy(const std::string& bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const size_t n = utf8_sequence_length(rest);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      rest.remove_prefix(1);
    } else {
      out.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
  }
  return out;
}

Result<std::string> list_captures(Store& store) {
  // Same order as Store::list, but written straight from the list under its lock: copying
  // ten thousand records only to free them again would double the time the page waits.
  auto captures = store.captures().lock();
  std::vector<uint32_t> order(captures->size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Comparing b before a sorts newest first; the stable sort keeps records with equal timestamps
  // in list order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return (*captures)[b].created < (*captures)[a].created; });
  std::string text;
  // An estimate of 384 bytes per record, plus the two brackets, so that the text is rarely
  // reallocated.
  text.reserve(captures->size() * 384 + 2);
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_array();
  // A record that fails to serialize returns the writer's error, and the partial text is dropped.
  for (uint32_t i : order) TILORA_TRY((*captures)[i].serialize(out));
  out.end_array();
  return text;
}

Result<uint64_t> delete_captures(const App& app, Store& store, const std::vector<std::string>& ids) {
  // The result of remove_captures, count or error, is passed through, and the signal is sent
  // either way.
  auto kept = store.remove_captures(ids);
  // The removal already dropped records from memory even when the index could not be written.
  (void)emit_signal(app, kEventCapturesChanged);
  return kept;
}

Status pin_captures(const App& app, Store& store, const std::vector<std::string>& ids, bool pinned) {
  // `changed` is set only when some id matches a record; the index is saved even when none
  // matched. The signal goes out when the save worked or memory changed, so the page still
  // refreshes after a failed write.
  const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
  bool changed = false;
  Status saved;
  {
    auto captures = store.captures().lock();
    for (auto& capture : *captures) {
      if (named(wanted, capture.id)) {
        capture.pinned = pinned;
        changed = true;
      }
    }
    saved = store.save_index(*captures);
  }
  if (saved.ok() || changed) (void)emit_signal(app, kEventCapturesChanged);
  return saved;
}

Status set_capture_flags(const App& app, Store& store, const std::vector<std::string>& ids,
                         std::optional<bool> locked, std::optional<bool> hidden) {
  const std::unordered_set<std::string_view> wanted(ids.begin(), ids.end());
  bool changed = false;
  Status saved;
  {
    auto captures = store.captures().lock();
    for (auto& capture : *captures) {
      if (!named(wanted, capture.id)) continue;
      if (hidden) {
        capture.hidden = *hidden;
        if (*hidden) capture.locked = true;
      }
      // Unlocking sets `locked` to `hidden`, so a hidden capture stays locked. Because hiding is
      // applied first, hiding and unlocking in one call gives hidden=true, then locked=true.
      if (locked) capture.locked = *locked ? true : capture.hidden;
      // An optional tests true when it holds a value, so any matched record counts as changed once
      // either flag was given.
      changed = changed || hidden || locked;
    }
    saved = store.save_index(*captures);
  }
  if (saved.ok() || changed) (void)emit_signal(app, kEventCapturesChanged);
  return saved;
}

std::vector<std::string> capture_paths(Store& store, const std::vector<std::string>& ids) {
  std::vector<std::string> paths;
  {
    auto captures = store.captures().lock();
    for (const auto& id : ids) {
      // Takes the first record per id. Unknown or locked ids add nothing, and a repeated id adds
      // its path again.
      auto it = std::find_if(captures->begin(), captures->end(),
                             [&](const Capture& c) { return c.id == id && !c.locked; });
      if (it != captures->end()) paths.push_back(it->path.native());
    }
  }
  // The conversion runs after the lock is released, which keeps the lock short.
  for (auto& path : paths) path = path_text_lossy(path);
  return paths;
}

uint64_t cleanup_preview(Store& store, uint32_t days) { return store.expired(days).size(); }

Result<std::string> undeleted_status(Store& store) {
  const StuckReport report = store.stuck_undeleted();
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_object();
  out.key("stuck");
  out.begin_array();
  for (const auto& path : report.stuck) TILORA_TRY(out.path(path));
  out.end_array();
  out.key("waiting");
  out.unsigned_integer(report.waiting);
  out.end_object();
  return text;
}

Status reveal_undeleted(const App& app, Store& store) {
  const StuckReport report = store.stuck_undeleted();
  // Only the first stuck file is revealed.
  if (report.stuck.empty()) return err(kNothingStuckText);
  return app.platform().opener().reveal(report.stuck.front().native());
}

void forget_undeleted(const App& app, Store& store) {
  const StuckReport report = store.stuck_undeleted();
  {
    auto undeleted = store.undeleted().lock();
    // Drops only the entries whose path matches a stuck file by components; entries still waiting
    // stay listed.
    std::erase_if(*undeleted, [&](const Undeleted& entry) {
      return std::any_of(report.stuck.begin(), report.stuck.end(),
                         [&](const std::filesystem::path& stuck) { return same_components(entry.path, stuck); });
    });
    store.save_undeleted(*undeleted);
  }
  (void)emit_signal(app, kEventUndeletedChanged);
}

Status open_capture(const App& app, Store& store, const std::string& id) {
  // The lookup's error is the reply; only a capture it returns is opened.
  auto capture = unlocked_capture(store, id);
  if (!capture) return std::move(capture).take_error();
  return app.platform().opener().open_path(path_text_lossy(capture->path.native()));
}

Status reveal_capture(const App& app, Store& store, const std::optional<std::string>& id) {
  if (id) {
    auto capture = unlocked_capture(store, *id);
    if (!capture) return std::move(capture).take_error();
    return app.platform().opener().reveal(capture->path.native());
  }
  // On a fresh install no capture has made the folder yet: make it as a capture would.
  const std::filesystem::path folder = store.capture_dir_made();
  return app.platform().opener().open_path(path_text_lossy(folder.native()));
}

}  // namespace tilora::commands
