// The library's two records, one screenshot (Capture) and one file whose deletion failed and
// is retried (Undeleted), with their JSON forms: compact for the pages, pretty for the files.
// One mapping serves both forms: same keys, same order, same omissions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "common/json.h"
#include "common/result.h"

namespace tilora {

enum class CaptureMode : uint8_t { screen = 0, all = 1, window = 2, zone = 3, repeat = 4, delay = 5 };

// The JSON name: "screen", "all", "window", "zone", "repeat" or "delay". Any thread.
std::string_view capture_mode_name(CaptureMode mode);

// The mode whose name equals the whole text, byte for byte. Error: "unknown variant `<text>`,
// expected one of `screen`, `all`, `window`, `zone`, `repeat`, `delay`". Any thread.
Result<CaptureMode> capture_mode_from_name(std::string_view name);

struct Capture {
  std::string id;  // the capture file's name without ".png"
  std::filesystem::path path;
  std::filesystem::path thumb;
  LocalDateTime created;
  uint32_t width = 0;
  uint32_t height = 0;
  CaptureMode mode = CaptureMode::screen;
  bool pinned = false;
  bool locked = false;
  bool hidden = false;
  uint64_t bytes = 0;
  std::optional<std::filesystem::path> original;
  std::optional<json::Value> annotations;  // may hold a JSON null, written as such
  uint32_t rev = 0;

  // Writes the record as one JSON object in the writer's style. Fails, for a path that is not
  // valid UTF-8, with "path contains invalid UTF-8 characters"; the writer's output is then
  // unusable. Any thread.
  Status serialize(json::Writer& out) const;
};

struct Undeleted {
  std::filesystem::path path;
  LocalDateTime since;

  // As Capture::serialize. Any thread.
  Status serialize(json::Writer& out) const;
};

// The compact text of one record, and of a list as a JSON array. Any thread.
Result<std::string> capture_to_compact_json(const Capture& capture);
Result<std::string> captures_to_compact_json(const std::vector<Capture>& captures);

// The file texts: a pretty JSON array in the given order, no final line break. Any thread.
Result<std::string> render_index(const std::vector<Capture>& captures);
Result<std::string> render_undeleted(const std::vector<Undeleted>& entries);

// Record readers: a missing required key, a repeated known key, a null outside `original` and
// `annotations`, a wrong type or an out-of-range integer is an error; unknown keys are skipped.
// Dates are converted to the machine's local zone. Any thread.
Result<Capture> capture_from_json(const json::Value& value);
Result<Undeleted> undeleted_from_json(const json::Value& value);

// Whole-file readers: one JSON array of records; one bad record fails the whole text.
// Any thread.
Result<std::vector<Capture>> parse_index(std::string_view text);
Result<std::vector<Undeleted>> parse_undeleted(std::string_view text);

}  // namespace tilora
