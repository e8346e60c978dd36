// The strict JSON layer of the library and the settings. The reader refuses what the files'
// rules refuse (a byte-order mark, trailing text, nesting deeper than kMaxDepth, invalid UTF-8)
// and keeps integers apart from other numbers; objects keep their members in arrival order,
// repeated keys included, so each record decides whether a repeat is an error or the last
// value wins. The writer has a compact form (no white space) and a pretty form (two-space
// indent, no final line break).
//
// Nothing here holds shared state: every type and function may be used on any thread (one
// Writer or Value per thread at a time).
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

namespace tilora::json {

// Nesting deeper than this is a reader error rather than a stack overflow.
inline constexpr int kMaxDepth = 512;

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // arrival order; a key may repeat

class Value {
 public:
  enum class Kind : uint8_t { null, boolean, negative_integer, unsigned_integer, floating, string, array, object };

  // Every constructor that builds the variant is defined below, once Member is complete:
  // instantiating the variant's members needs the complete element types of Array and Object.
  Value();
  Value(std::nullptr_t);                         // NOLINT(implicit)
  Value(bool b);                                 // NOLINT(implicit)
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i);                                    // NOLINT(implicit)
  Value(double d);                               // NOLINT(implicit)
  Value(std::string s);                          // NOLINT(implicit)
  Value(const char* s);                          // NOLINT(implicit)
  Value(Array a);                                // NOLINT(implicit)
  Value(Object o);                               // NOLINT(implicit)

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_array() const { return kind() == Kind::array; }

  // Accessors for the kind the caller has checked; a wrong kind is a programming error.
  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_negative() const { return std::get<int64_t>(v_); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The last member named `key` (the one that wins), or nullptr.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
template <std::integral I>
  requires(!std::same_as<I, bool>)
Value::Value(I i) {
  if constexpr (std::is_signed_v<I>) {
    if (i < 0) {
      v_ = static_cast<int64_t>(i);
      return;
    }
  }
  v_ = static_cast<uint64_t>(i);
}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

// Reads one JSON value that makes up the whole text (JSON white space allowed around it).
// Error: an English reader text with the line and column. Any thread.
Result<Value> parse(std::string_view text);

// A streaming writer into a string. Containers opened must be closed in order; the pretty form
// puts every element and member on its own line and writes empty containers as "[]" and "{}".
class Writer {
 public:
  enum class Style { compact, pretty };
  Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::pretty) {}

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  // The next value written is this member's value. `name` must be valid UTF-8.
  void key(std::string_view name);

  void null();
  void boolean(bool b);
  void unsigned_integer(uint64_t n);
  void integer(int64_t n);
  void number(double d);
  // `text` must be valid UTF-8 (checked by the reader or made by the program).
  void string(std::string_view text);
  // Fails with "path contains invalid UTF-8 characters" and writes nothing for such a path.
  Status path(const std::filesystem::path& path);
  // Any value; object members are written in ascending byte order of their keys, and of a
  // repeated key only the last value is written.
  void value(const Value& v);

 private:
  void open(char bracket);
  void close(char bracket);
  void before_value();
  void newline_indent();

  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_items_;  // one entry per open container
};

// The text of a double as the writer puts it: the shortest decimal that reads back as the same
// double, keeping a ".0" on whole numbers so that it reads back as a non-integer.
std::string format_double(double d);

// Escapes and quotes `text` as a JSON string into `out`.
void append_quoted(std::string& out, std::string_view text);

// Readers of one field value with the English texts of a strict JSON mapping
// ("invalid type: string \"x\", expected u32"). `expected` names the expected type.
std::string describe(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<uint32_t> read_u32(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v, std::string_view expected = "a string");

// Texts for the record readers.
std::string duplicate_field(std::string_view name);
std::string missing_field(std::string_view name);
std::string invalid_type(const Value& v, std::string_view expected);

}  // namespace tilora::json
