/*
 * Reads JSON text into Value trees and writes Values and single tokens back as text. The Parser
 * walks the text once, keeping only the first error and its byte position, which fail() turns into
 * a line and column. The Writer appends to one string and keeps a stack of flags, one per open
 * container, telling whether that container holds an item yet; the stack places commas and
 * indentation. Duplicate object keys are kept as read, and both find() and the object writer
 * settle on the last one.
 */
#include "common/json.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <numeric>

#include "common/paths.h"

namespace tilora::json {

// Searching from the end makes the last of duplicate keys win, as the object writer does.
const Value* Value::find(std::string_view key) const {
  const Object& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Variant equality: objects compare their members in stored order, duplicates included.
bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

// Each step returns false on failure, and only the first set_error call is kept, so the message of
// the place that failed survives the unwinding.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Anything after the one value, even another value, is refused.
  Result<Value> parse_document() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return fail();
    skip_ws();
    if (pos_ != text_.size()) {
      set_error("trailing characters");
      return fail();
    }
    return v;
  }

 private:
  // Anything that starts no other value goes to parse_number, which reports a stray character as
  // "expected value".
  bool parse_value(Value& out, int depth) {
    if (pos_ >= text_.size()) return set_error("EOF while parsing a value");
    switch (text_[pos_]) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string s;
        if (!parse_string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't': return parse_word("true", Value(true), out);
      case 'f': return parse_word("false", Value(false), out);
      case 'n': return parse_word("null", Value(), out);
      default: return parse_number(out);
    }
  }

  // "tru" at the end fails with an end-of-input message, "trux" with "expected ident".
  bool parse_word(std::string_view word, Value value, Value& out) {
    for (char expected : word) {
      if (pos_ >= text_.size()) return set_error("EOF while parsing a value");
      if (text_[pos_] != expected) return set_error("expected ident");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  // out is assigned only on success. After a comma, a ']' following only whitespace is a refused
  // trailing comma.
  bool parse_array(Value& out, int depth) {
    if (depth > kMaxDepth) return set_error("recursion limit exceeded");
    ++pos_;  // '['
    Array items;
    skip_ws();
    if (peek() == ']') {
      ++pos_;
      out = Value(std::move(items));
      return true;
    }
    for (;;) {
      items.emplace_back();
      if (!parse_value(items.back(), depth)) return false;
      skip_ws();
      if (pos_ >= text_.size()) return set_error("EOF while parsing a list");
      const char c = text_[pos_++];
      if (c == ']') break;
      if (c != ',') {
        // Steps back so the error points at the unexpected character.
        --pos_;
        return set_error("expected `,` or `]`");
      }
      skip_ws();
      if (peek() == ']') return set_error("trailing comma");
    }
    out = Value(std::move(items));
    return true;
  }

  // A repeated key is kept as a second member, not merged.
  bool parse_object(Value& out, int depth) {
    if (depth > kMaxDepth) return set_error("recursion limit exceeded");
    ++pos_;  // '{'
    Object members;
    skip_ws();
    if (peek() == '}') {
      ++pos_;
      out = Value(std::move(members));
      return true;
    }
    for (;;) {
      if (pos_ >= text_.size()) return set_error("EOF while parsing an object");
      if (text_[pos_] != '"') return set_error("key must be a string");
      members.emplace_back();
      if (!parse_string(members.back().key)) return false;
      skip_ws();
      if (pos_ >= text_.size()) return set_error("EOF while parsing an object");
      if (text_[pos_] != ':') return set_error("expected `:`");
      ++pos_;
      skip_ws();
      if (!parse_value(members.back().value, depth)) return false;
      skip_ws();
      if (pos_ >= text_.size()) return set_error("EOF while parsing an object");
      const char c = text_[pos_++];
      if (c == '}') break;
      if (c != ',') {
        --pos_;
        return set_error("expected `,` or `}`");
      }
      skip_ws();
      if (peek() == '}') return set_error("trailing comma");
    }
    out = Value(std::move(members));
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // When too few characters remain, the error is placed at the end of the text.
  bool read_hex4(uint32_t& out) {
    if (pos_ + 4 > text_.size()) {
      pos_ = text_.size();
      return set_error("EOF while parsing a string");
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(text_[pos_]);
      if (d < 0) return set_error("invalid escape");
      v = v * 16 + static_cast<uint32_t>(d);
      ++pos_;
    }
    out = v;
    return true;
  }

  // Example: U+00E9 gives 0xC3 0xA9; callers pass at most 0x10FFFF, the largest a surrogate pair
  // yields.
  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A run ends only at a quote, a backslash or a control byte, all single ASCII bytes, so checking
  // each run's UTF-8 alone never splits a multibyte character; invalid UTF-8 is reported at its
  // run's start.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      // Copy the longest run of plain bytes at once.
      const size_t start = pos_;
      while (pos_ < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++pos_;
      }
      const std::string_view run = text_.substr(start, pos_ - start);
      if (!is_valid_utf8(run)) {
        pos_ = start;
        return set_error("invalid unicode code point");
      }
      out.append(run);
      if (pos_ >= text_.size()) return set_error("EOF while parsing a string");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return set_error("control character (\\u0000-\\u001F) found while parsing a string");
      ++pos_;
      if (pos_ >= text_.size()) return set_error("EOF while parsing a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!read_hex4(cp)) return false;
          // A low surrogate with no high one before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return set_error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return set_error("unexpected end of hex escape");
            }
            pos_ += 2;
            uint32_t low;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return set_error("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          break;
        }
        default:
          --pos_;
          return set_error("invalid escape");
      }
    }
  }

  // Checks the grammar before converting: only text with neither fraction nor exponent may become
  // an integer.
  bool parse_number(Value& out) {
    const size_t start = pos_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= text_.size()) return set_error("EOF while parsing a value");
    if (peek() == '0') {
      ++pos_;
      // "012" is refused: a leading zero takes no more digits.
      if (is_digit(peek())) return set_error("invalid number");
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++pos_;
    } else {
      return set_error(negative ? "invalid number" : "expected value");
    }
    bool integer = true;
    if (peek() == '.') {
      integer = false;
      ++pos_;
      if (!is_digit(peek())) return set_error(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number");
      while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!is_digit(peek())) return set_error(pos_ >= text_.size() ? "EOF while parsing a value" : "invalid number");
      while (is_digit(peek())) ++pos_;
    }
    const std::string_view literal = text_.substr(start, pos_ - start);
    if (integer) {
      // Integers that fit 64 bits stay integers; wider ones become doubles.
      if (negative) {
        int64_t v;
        auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
        // v != 0 keeps "-0" a double (-0.0); a negative number below the 64-bit range falls
        // through to a double too.
        if (ec == std::errc() && p == literal.data() + literal.size() && v != 0) {
          out = Value(v);
          return true;
        }
      } else {
        uint64_t v;
        auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
        // Above 18446744073709551615 the number becomes a double.
        if (ec == std::errc() && p == literal.data() + literal.size()) {
          out = Value(v);
          return true;
        }
      }
    }
    double d;
    auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), d);
    // from_chars reports overflow and underflow alike without setting d, so strtod_l recomputes it
    // in the C locale, whose decimal point is '.': infinity means overflow, while an underflow
    // such as 1e-400 keeps the tiny or zero result.
    if (ec == std::errc::result_out_of_range) {
      // Overflow is an error; underflow reads as the nearest representable value.
      static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
      const std::string copy(literal);
      d = strtod_l(copy.c_str(), nullptr, c_locale);
      if (std::isinf(d)) {
        // Resets to the number's start so the error points at it.
        pos_ = start;
        return set_error("number out of range");
      }
    } else if (ec != std::errc()) {
      pos_ = start;
      return set_error("invalid number");
    }
    out = Value(d);
    return true;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  void skip_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Keeps the first message only; returning false lets callers write return set_error(...).
  bool set_error(const char* message) {
    if (!error_) error_ = message, error_pos_ = pos_;
    return false;
  }

  Error fail() const {
    size_t line = 1;
    size_t column = 0;
    const size_t end = std::min(error_pos_ + 1, text_.size());
    for (size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        column = 0;
      } else {
        ++column;
      }
    }
    return Error{std::string(error_ ? error_ : "invalid JSON") + " at line " + std::to_string(line) + " column " +
                 std::to_string(column)};
  }

  std::string_view text_;
  size_t pos_ = 0;
  const char* error_ = nullptr;
  size_t error_pos_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

// ---------------------------------------------------------------------------------------------
// Writer

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t run_start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

std::string format_double(double d) {
  // The reader never yields a non-finite number; a program-made one has no JSON form.
  if (!std::isfinite(d)) return "null";
  // Shortest round-trip digits first, then the usual layout: plain decimals for magnitudes
  // from 1e-5 to below 1e16, scientific notation beyond.
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<size_t>(end - buffer));
  std::string out;
  // Splitting off the sign leaves digits and exponent for the magnitude alone; -0.0 comes out as
  // "-0.0".
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // The '+' is skipped because from_chars for integers refuses a plus sign.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  const int len = static_cast<int>(digits.size());
  // For 1234.5, "1.2345e+03": digits "12345", k = -1, kk = 4, written "1234.5" by the second
  // branch.
  const int k = exponent - (len - 1);  // value = digits * 10^k
  const int kk = len + k;              // position of the decimal point
  // 100.0 is digits "1", k = 2, kk = 3: padded to "100.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    // 1e16 (kk = 17) is written "1e16", 1e-6 (kk = -5) "1e-6".
    out += digits[0];
    if (len > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// Two spaces per open container; close pops first, so a closing bracket lines up with its opener's
// line.
void Writer::newline_indent() {
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// A key already placed its member's comma, so the value after it adds none; at top level nothing
// is added. The flag is read before it is set, so the first item gets no comma.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

// before_value comes before the push, so the container counts as an item of its parent.
void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

// Needs a matching open; an empty container prints as "[]" or "{}" even when pretty.
void Writer::close(char bracket) {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (pretty_ && had_items) newline_indent();
  out_ += bracket;
}

// The value must be written next: after_key_ keeps its comma off.
void Writer::key(std::string_view name) {
  before_value();
  append_quoted(out_, name);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::unsigned_integer(uint64_t n) {
  before_value();
  // 24 bytes hold the largest uint64_t's 20 digits and the smallest int64_t's sign and 19 digits.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out_.append(buffer, end);
}

void Writer::integer(int64_t n) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  out_.append(buffer, end);
}

void Writer::number(double d) {
  before_value();
  out_ += format_double(d);
}

void Writer::string(std::string_view text) {
  before_value();
  append_quoted(out_, text);
}

Status Writer::path(const std::filesystem::path& p) {
  // JSON text must be UTF-8, so such a path is refused and nothing is written.
  if (!is_valid_utf8(p.native())) return Error{"path contains invalid UTF-8 characters"};
  string(p.native());
  return ok_status();
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::null: null(); break;
    case Value::Kind::boolean: boolean(v.as_bool()); break;
    case Value::Kind::negative_integer: integer(v.as_negative()); break;
    case Value::Kind::unsigned_integer: unsigned_integer(v.as_unsigned()); break;
    case Value::Kind::floating: number(v.as_double()); break;
    case Value::Kind::string: string(v.as_string()); break;
    case Value::Kind::array:
      begin_array();
      for (const Value& item : v.as_array()) value(item);
      end_array();
      break;
    case Value::Kind::object: {
      const Object& members = v.as_object();
      // Stable sort by key, then keep the last of each run of equal keys.
      std::vector<size_t> order(members.size());
      std::iota(order.begin(), order.end(), size_t{0});
      // Keys sort bytewise, so objects are written in key order whatever order they were read in.
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return members[a].key < members[b].key; });
      begin_object();
      for (size_t i = 0; i < order.size(); ++i) {
        // Example: members b:1, a:2, b:3 sort to a:2, b:1, b:3; b:1 is skipped, giving
        // {"a":2,"b":3}, as find("b") sees it.
        if (i + 1 < order.size() && members[order[i]].key == members[order[i + 1]].key) continue;
        key(members[order[i]].key);
        value(members[order[i]].value);
      }
      end_object();
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Field readers

std::string describe(const Value& v) {
  // Arrays and objects are named only by kind; strings are quoted and escaped as in JSON.
  switch (v.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Value::Kind::negative_integer: return "integer `" + std::to_string(v.as_negative()) + "`";
    case Value::Kind::unsigned_integer: return "integer `" + std::to_string(v.as_unsigned()) + "`";
    case Value::Kind::floating: return "floating point `" + format_double(v.as_double()) + "`";
    case Value::Kind::string: {
      std::string s = "string ";
      append_quoted(s, v.as_string());
      return s;
    }
    case Value::Kind::array: return "sequence";
    case Value::Kind::object: return "map";
  }
  return "value";
}

// Example: a string "x" where a u64 is wanted gives: invalid type: string "x", expected u64.
std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

// A negative integer is the right type but out of range, hence "invalid value"; other kinds,
// floats like 1.0 included, are an invalid type.
Result<uint64_t> read_u64(const Value& v) {
  if (v.kind() == Value::Kind::unsigned_integer) return v.as_unsigned();
  if (v.kind() == Value::Kind::negative_integer) return Error{"invalid value: " + describe(v) + ", expected u64"};
  return Error{invalid_type(v, "u64")};
}

// Example: 4294967296 exceeds UINT32_MAX and is refused as an invalid value.
Result<uint32_t> read_u32(const Value& v) {
  if (v.kind() == Value::Kind::unsigned_integer) {
    if (v.as_unsigned() <= UINT32_MAX) return static_cast<uint32_t>(v.as_unsigned());
    return Error{"invalid value: " + describe(v) + ", expected u32"};
  }
  if (v.kind() == Value::Kind::negative_integer) return Error{"invalid value: " + describe(v) + ", expected u32"};
  return Error{invalid_type(v, "u32")};
}

Result<bool> read_bool(const Value& v) {
  if (v.kind() == Value::Kind::boolean) return v.as_bool();
  return Error{invalid_type(v, "a boolean")};
}

// expected names what the string stands for in the error text.
Result<std::string> read_string(const Value& v, std::string_view expected) {
  if (v.is_string()) return v.as_string();
  return Error{invalid_type(v, expected)};
}

}  // namespace tilora::json
