// The gallery's commands on the library: listing, deleting, flags, paths for a drag-out, the
// cleanup preview, opening and revealing files, and the files whose deletion is held up.
// All run on the main thread, inside the dispatcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tilora {
class App;
class Store;
}  // namespace tilora

namespace tilora::commands {

inline constexpr const char* kNothingStuckText = "aucun fichier bloqué";

// Every record, newest first, as a compact JSON array. Error: the JSON writer's text.
Result<std::string> list_captures(Store& store);
// Removes the unlocked captures of `ids`; the count of ids naming locked ones.
// Sends "captures-changed" also when the index write failed, since memory changed.
Result<uint64_t> delete_captures(const App& app, Store& store, const std::vector<std::string>& ids);
Status pin_captures(const App& app, Store& store, const std::vector<std::string>& ids, bool pinned);
// Hiding locks; a hidden capture cannot be unlocked.
Status set_capture_flags(const App& app, Store& store, const std::vector<std::string>& ids,
                         std::optional<bool> locked, std::optional<bool> hidden);
// Paths of the named unlocked captures, in the order of `ids`.
std::vector<std::string> capture_paths(Store& store, const std::vector<std::string>& ids);
uint64_t cleanup_preview(Store& store, uint32_t days);
// {"stuck":[paths],"waiting":n}. Error: the JSON writer's text.
Result<std::string> undeleted_status(Store& store);
Status reveal_undeleted(const App& app, Store& store);
void forget_undeleted(const App& app, Store& store);
Status open_capture(const App& app, Store& store, const std::string& id);
// Without an id, opens the folder where the next capture would go.
Status reveal_capture(const App& app, Store& store, const std::optional<std::string>& id);

// A path as text for a page or a service: what is not valid UTF-8 becomes U+FFFD. Any thread.
std::string path_text_lossy(const std::string& bytes);

}  // namespace tilora::commands
