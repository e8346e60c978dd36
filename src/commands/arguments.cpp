/*
 * Parses a page call's JSON arguments once, in the constructor, then hands out typed values by
 * key; every failure is worded "invalid args `key` for command `name`: reason". When the body is
 * not a usable JSON object, the reason is kept in unusable_ and every later read fails with it, so
 * the problem surfaces at the first argument a command asks for rather than at construction.
 */
#include "commands/arguments.h"

#include <limits>

namespace tilora {

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

// Construction never fails: a raw byte body, a parse error and a non-object each set unusable_ and
// leave object_ empty.
Arguments::Arguments(const CommandCall& call) : command_(call.name) {
  if (!call.json_args) {
    unusable_ = "expected a JSON object of arguments, got a raw byte body";
    return;
  }
  auto parsed = json::parse(*call.json_args);
  if (!parsed) {
    unusable_ = parsed.error();
    return;
  }
  if (!parsed->is_object()) {
    unusable_ = json::invalid_type(*parsed, "a map of arguments");
    return;
  }
  object_ = std::move(*parsed);
}

Error Arguments::fail(std::string_view key, std::string_view reason) const {
  return Error{argument_error(command_, key, reason)};
}

// The required readers share this lookup; the optional readers bypass it, because a missing key is
// not an error for them.
Result<const json::Value*> Arguments::find(std::string_view key) const {
  if (unusable_) return fail(key, *unusable_);
  const json::Value* value = object_.find(key);
  if (!value) return fail(key, "command " + command_ + " missing required key " + std::string(key));
  return value;
}

Result<std::string> Arguments::text(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  auto text = json::read_string(**value);
  if (!text) return fail(key, text.error());
  return std::move(*text);
}

Result<std::vector<std::string>> Arguments::texts(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  // A single non-string element fails the whole list with that element's error.
  if (!(*value)->is_array()) return fail(key, json::invalid_type(**value, "a sequence"));
  std::vector<std::string> out;
  out.reserve((*value)->as_array().size());
  for (const auto& item : (*value)->as_array()) {
    auto text = json::read_string(item);
    if (!text) return fail(key, text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

Result<bool> Arguments::boolean(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  auto b = json::read_bool(**value);
  if (!b) return fail(key, b.error());
  return *b;
}

Result<std::optional<bool>> Arguments::optional_boolean(std::string_view key) const {
  if (unusable_) return fail(key, *unusable_);
  const json::Value* value = object_.find(key);
  // A missing key and an explicit null both read as no value; any other value that is not a
  // boolean fails.
  if (!value || value->is_null()) return std::optional<bool>{};
  auto b = json::read_bool(*value);
  if (!b) return fail(key, b.error());
  return std::optional<bool>{*b};
}

Result<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  if (unusable_) return fail(key, *unusable_);
  const json::Value* value = object_.find(key);
  if (!value || value->is_null()) return std::optional<std::string>{};
  auto text = json::read_string(*value);
  if (!text) return fail(key, text.error());
  return std::optional<std::string>{std::move(*text)};
}

Result<uint32_t> Arguments::u32(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  auto n = json::read_u32(**value);
  if (!n) return fail(key, n.error());
  return *n;
}

Result<int64_t> Arguments::i64(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  const json::Value& v = **value;
  // JSON integers come in two kinds: negative values are returned as they are, while an unsigned
  // value above INT64_MAX, such as 9223372036854775808, fails as an invalid value; every other
  // kind fails as a wrong type.
  switch (v.kind()) {
    case json::Value::Kind::negative_integer:
      return v.as_negative();
    case json::Value::Kind::unsigned_integer:
      if (v.as_unsigned() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return static_cast<int64_t>(v.as_unsigned());
      }
      return fail(key, "invalid value: " + json::describe(v) + ", expected i64");
    default:
      return fail(key, json::invalid_type(v, "i64"));
  }
}

Result<CaptureMode> Arguments::mode(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  // A non-string fails as a wrong type; a string that names no mode gets capture_mode_from_name's
  // error.
  if (!(*value)->is_string()) return fail(key, json::invalid_type(**value, "enum CaptureMode"));
  auto mode = capture_mode_from_name((*value)->as_string());
  if (!mode) return fail(key, mode.error());
  return *mode;
}

Result<Settings> Arguments::settings(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::move(value).take_error();
  // Only an object reaches settings_from_json, and that function's own error becomes the reason.
  if (!(*value)->is_object()) return fail(key, json::invalid_type(**value, "struct Settings"));
  auto settings = settings_from_json(**value);
  if (!settings) return fail(key, settings.error());
  return std::move(*settings);
}

}  // namespace tilora
