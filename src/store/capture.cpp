/*
 * Converts the library's records to JSON text and back. Each writer drives the record's serialize
 * method and differs only in writer style. The record readers match each member key to a field
 * index and set that index's bit in a mask; a bit already set means the key is repeated. When the
 * loop ends, the mask shows whether every required key was present. parse_list applies a record
 * reader to every item of a JSON array and stops at the first item that fails.
 */
#include "store/capture.h"

#include <array>

namespace tilora {
namespace {

// The order must match the CaptureMode values 0 to 5, because both lookups treat the position in
// this array as the enum value.
constexpr std::array<std::string_view, 6> kModeNames = {"screen", "all", "window", "zone", "repeat", "delay"};

// This always succeeds. It returns a Status so that serialize can wrap it in TILORA_TRY like the
// path writes.
Status write_date(json::Writer& out, const LocalDateTime& time) {
  out.string(format_rfc3339(time));
  return ok_status();
}

Result<LocalDateTime> read_date(const json::Value& v) {
  if (!v.is_string()) return Error{json::invalid_type(v, "a formatted date and time string")};
  return parse_rfc3339(v.as_string());
}

Result<std::filesystem::path> read_path(const json::Value& v) {
  if (!v.is_string()) return Error{json::invalid_type(v, "path string")};
  return std::filesystem::path(v.as_string());
}

// Marks a known key as seen; a second sighting makes the record unreadable.
bool first_sighting(uint32_t& seen, int field) {
  // field must be below 32. Capture uses bits 0 to 13 and Undeleted uses bits 0 and 1.
  const uint32_t bit = uint32_t{1} << field;
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

template <class Record, class Reader>
Result<std::vector<Record>> parse_list(std::string_view text, Reader read_record, std::string_view what) {
  auto document = json::parse(text);
  if (!document) return std::move(document).take_error();
  if (!document->is_array()) return Error{json::invalid_type(*document, "a sequence")};
  std::vector<Record> records;
  records.reserve(document->as_array().size());
  for (const json::Value& item : document->as_array()) {
    // A non-array document or a non-object item fails the whole text, and the error names the
    // expected record type, e.g. "struct Capture".
    if (!item.is_object()) return Error{json::invalid_type(item, std::string("struct ") + std::string(what))};
    auto record = read_record(item);
    if (!record) return std::move(record).take_error();
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

// Precondition: mode is one of the six declared values. Any other value would index past the
// array.
std::string_view capture_mode_name(CaptureMode mode) { return kModeNames[static_cast<size_t>(mode)]; }

Result<CaptureMode> capture_mode_from_name(std::string_view name) {
  for (size_t i = 0; i < kModeNames.size(); ++i) {
    if (kModeNames[i] == name) return static_cast<CaptureMode>(i);
  }
  return Error{"unknown variant `" + std::string(name) +
               "`, expected one of `screen`, `all`, `window`, `zone`, `repeat`, `delay`"};
}

Status Capture::serialize(json::Writer& out) const {
  out.begin_object();
  out.key("id");
  out.string(id);
  out.key("path");
  TILORA_TRY(out.path(path));
  out.key("thumb");
  TILORA_TRY(out.path(thumb));
  out.key("created");
  TILORA_TRY(write_date(out, created));
  out.key("width");
  out.unsigned_integer(width);
  out.key("height");
  out.unsigned_integer(height);
  out.key("mode");
  out.string(capture_mode_name(mode));
  out.key("pinned");
  out.boolean(pinned);
  out.key("locked");
  out.boolean(locked);
  out.key("hidden");
  out.boolean(hidden);
  out.key("bytes");
  out.unsigned_integer(bytes);
  // An empty original or annotations is omitted entirely. An annotations value holding a JSON null
  // is written as null, but capture_from_json reads that null back as an empty optional.
  if (original) {
    out.key("original");
    TILORA_TRY(out.path(*original));
  }
  if (annotations) {
    out.key("annotations");
    out.value(*annotations);
  }
  out.key("rev");
  out.unsigned_integer(rev);
  out.end_object();
  return ok_status();
}

Status Undeleted::serialize(json::Writer& out) const {
  out.begin_object();
  out.key("path");
  TILORA_TRY(out.path(path));
  out.key("since");
  TILORA_TRY(write_date(out, since));
  out.end_object();
  return ok_status();
}

Result<std::string> capture_to_compact_json(const Capture& capture) {
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  // On failure TILORA_TRY returns the error at once, and the partly written text is discarded.
  TILORA_TRY(capture.serialize(out));
  return text;
}

Result<std::string> captures_to_compact_json(const std::vector<Capture>& captures) {
  std::string text;
  json::Writer out(text, json::Writer::Style::compact);
  out.begin_array();
  for (const Capture& capture : captures) TILORA_TRY(capture.serialize(out));
  out.end_array();
  return text;
}

Result<std::string> render_index(const std::vector<Capture>& captures) {
  std::string text;
  text.reserve(128);
  json::Writer out(text, json::Writer::Style::pretty);
  out.begin_array();
  for (const Capture& capture : captures) TILORA_TRY(capture.serialize(out));
  out.end_array();
  return text;
}

Result<std::string> render_undeleted(const std::vector<Undeleted>& entries) {
  std::string text;
  text.reserve(128);
  json::Writer out(text, json::Writer::Style::pretty);
  out.begin_array();
  for (const Undeleted& entry : entries) TILORA_TRY(entry.serialize(out));
  out.end_array();
  return text;
}

Result<Capture> capture_from_json(const json::Value& value) {
  if (!value.is_object()) return Error{json::invalid_type(value, "struct Capture")};
  // The enum values equal the positions in kNames, and each value is also the field's bit in seen.
  enum Field { kId, kPath, kThumb, kCreated, kWidth, kHeight, kMode, kPinned, kLocked, kHidden, kBytes,
               kOriginal, kAnnotations, kRev };
  static constexpr std::array<std::string_view, 14> kNames = {
      "id", "path", "thumb", "created", "width", "height", "mode", "pinned",
      "locked", "hidden", "bytes", "original", "annotations", "rev"};
  Capture c;
  uint32_t seen = 0;
  for (const json::Member& member : value.as_object()) {
    int field = -1;
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == member.key) {
        field = static_cast<int>(i);
        break;
      }
    }
    // Unknown keys set no bit, so they can repeat freely.
    if (field < 0) continue;  // unknown keys are skipped with their values
    // A repeated known key fails before its value is read: two "id" members give
    // duplicate_field("id") even when both values are valid.
    if (!first_sighting(seen, field)) return Error{json::duplicate_field(member.key)};
    const json::Value& v = member.value;
    switch (field) {
      case kId: {
        auto s = json::read_string(v);
        if (!s) return std::move(s).take_error();
        c.id = std::move(*s);
        break;
      }
      case kPath:
      case kThumb: {
        // path and thumb share the path reader, and the field decides which member receives the
        // value.
        auto p = read_path(v);
        if (!p) return std::move(p).take_error();
        (field == kPath ? c.path : c.thumb) = std::move(*p);
        break;
      }
      case kCreated: {
        auto t = read_date(v);
        if (!t) return std::move(t).take_error();
        c.created = *t;
        break;
      }
      case kWidth:
      case kHeight:
      case kRev: {
        // width, height and rev share one reader, which fails for a value outside uint32_t.
        auto n = json::read_u32(v);
        if (!n) return std::move(n).take_error();
        (field == kWidth ? c.width : field == kHeight ? c.height : c.rev) = *n;
        break;
      }
      case kMode: {
        // The name must match exactly, so "Screen" is rejected by capture_mode_from_name.
        if (!v.is_string()) return Error{json::invalid_type(v, "variant identifier")};
        auto m = capture_mode_from_name(v.as_string());
        if (!m) return std::move(m).take_error();
        c.mode = *m;
        break;
      }
      case kPinned:
      case kLocked:
      case kHidden: {
        auto b = json::read_bool(v);
        if (!b) return std::move(b).take_error();
        (field == kPinned ? c.pinned : field == kLocked ? c.locked : c.hidden) = *b;
        break;
      }
      case kBytes: {
        auto n = json::read_u64(v);
        if (!n) return std::move(n).take_error();
        c.bytes = *n;
        break;
      }
      case kOriginal: {
        // A null original leaves the field empty but still sets its bit, so a later "original" key
        // counts as a duplicate.
        if (v.is_null()) break;
        auto p = read_path(v);
        if (!p) return std::move(p).take_error();
        c.original = std::move(*p);
        break;
      }
      case kAnnotations:
        if (!v.is_null()) c.annotations = v;
        break;
    }
  }
  // Only these seven keys are required. pinned, locked, hidden, bytes, original, annotations and
  // rev keep their defaults when absent. An object without "mode" fails with
  // missing_field("mode").
  for (int required : {kId, kPath, kThumb, kCreated, kWidth, kHeight, kMode}) {
    if (!(seen & (uint32_t{1} << required))) return Error{json::missing_field(kNames[static_cast<size_t>(required)])};
  }
  return c;
}

Result<Undeleted> undeleted_from_json(const json::Value& value) {
  if (!value.is_object()) return Error{json::invalid_type(value, "struct Undeleted")};
  Undeleted u;
  uint32_t seen = 0;
  for (const json::Member& member : value.as_object()) {
    // Only "path" and "since" are read; any other key is ignored without being checked.
    if (member.key == "path") {
      if (!first_sighting(seen, 0)) return Error{json::duplicate_field("path")};
      auto p = read_path(member.value);
      if (!p) return std::move(p).take_error();
      u.path = std::move(*p);
    } else if (member.key == "since") {
      if (!first_sighting(seen, 1)) return Error{json::duplicate_field("since")};
      auto t = read_date(member.value);
      if (!t) return std::move(t).take_error();
      u.since = *t;
    }
  }
  // Bit 0 records "path" and bit 1 records "since", as set by first_sighting above.
  if (!(seen & 1)) return Error{json::missing_field("path")};
  if (!(seen & 2)) return Error{json::missing_field("since")};
  return u;
}

Result<std::vector<Capture>> parse_index(std::string_view text) {
  // "Capture" names the record type in the error for an item that is not an object.
  return parse_list<Capture>(text, capture_from_json, "Capture");
}

Result<std::vector<Undeleted>> parse_undeleted(std::string_view text) {
  return parse_list<Undeleted>(text, undeleted_from_json, "Undeleted");
}

}  // namespace tilora
