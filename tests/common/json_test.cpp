/*
 * Checks the JSON module end to end. parse turns text into a Value, or into an error whose message
 * starts with a fixed phrase, and Writer turns a Value back into compact or pretty text with
 * object keys sorted. format_double gives the shortest text that reads back as the same double,
 * and read_u32 and read_u64 take integers out of parsed values. Most cases parse text and write it
 * again, so reader and writer are checked against each other.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace tilora::json {
namespace {

// Writer appends to out, so the string holds the whole compact text once w.value returns.
std::string compact(const Value& v) {
  std::string out;
  Writer w(out, Writer::Style::compact);
  w.value(v);
  return out;
}

std::string pretty(const Value& v) {
  std::string out;
  Writer w(out, Writer::Style::pretty);
  w.value(v);
  return out;
}

TEST(JsonReader, AcceptsValidDocuments) {
  struct Case {
    std::string text;
    std::string compact_back;
  };
  const Case cases[] = {
      {"[]", "[]"},
      {" \t\r\n{} \n", "{}"},
      {"[1,-2,3.5,true,false,null]", "[1,-2,3.5,true,false,null]"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},  // beyond 64 bits: a double
      {"-0", "-0.0"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"1E-2", "0.01"},
      {"1e-400", "0.0"},  // underflow reads as zero
      {R"("a\"b\\c\/d\b\f\n\r\t\u0001\u00e9\ud83d\ude00")", "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001é😀\""},
      {"\"é\"", "\"é\""},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(compact(*v), c.compact_back) << c.text;
  }
}

// The kind depends only on how the number is written: any fraction or exponent, even 7.0 or 7e0,
// makes it floating.
TEST(JsonReader, KeepsIntegersApartFromOtherNumbers) {
  EXPECT_EQ(parse("7")->kind(), Value::Kind::unsigned_integer);
  EXPECT_EQ(parse("-7")->kind(), Value::Kind::negative_integer);
  EXPECT_EQ(parse("7.0")->kind(), Value::Kind::floating);
  EXPECT_EQ(parse("7e0")->kind(), Value::Kind::floating);
}

// Only the start of each message is checked, since messages can go on to give the place of the
// error, as in column 4 for the x in "[] x".
TEST(JsonReader, RejectsInvalidDocuments) {
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},  // byte-order mark
      {"[] x", "trailing characters at line 1 column 4"},
      {"[]\n[]", "trailing characters at line 2 column 1"},
      {"[1,]", "trailing comma"},
      {"{\"a\":1,}", "trailing comma"},
      {"[1 2]", "expected `,` or `]`"},
      {"{\"a\" 1}", "expected `:`"},
      {"{a:1}", "key must be a string"},
      {"[01]", "invalid number"},
      {"[1.]", "invalid number"},
      {"[-]", "invalid number"},
      {"[+1]", "expected value"},
      {"1e400", "number out of range"},
      {"[tru]", "expected ident"},
      {"\"a\tb\"", "control character"},
      {"\"\\x\"", "invalid escape"},
      {"\"\\ud800\"", "unexpected end of hex escape"},
      {"\"\\udc00\"", "lone leading surrogate"},
      {"\"\xC3\"", "invalid unicode code point"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point"},  // an encoded surrogate
      {"\"abc", "EOF while parsing a string"},
      {"[1", "EOF while parsing a list"},
      {"{\"a\":1", "EOF while parsing an object"},
      {"NaN", "expected value"},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    // rfind starting at position 0 can only match at the start, so a result of 0 means the message
    // begins with error_start.
    EXPECT_EQ(v.error().rfind(c.error_start, 0), 0u) << c.text << " gave: " << v.error();
  }
}

// kMaxDepth opening brackets followed by as many closing ones still parse, while one more pair
// fails.
TEST(JsonReader, CapsNestingDepth) {
  const std::string at_limit = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse(at_limit).ok());
  const std::string too_deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto v = parse(too_deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().rfind("recursion limit exceeded", 0), 0u);
  // Far deeper input must fail the same way instead of overflowing the stack.
  EXPECT_FALSE(parse(std::string(1'000'000, '{')).ok());
}

// All three members stay in the order they were read, so the object's size counts the repeated key
// twice.
TEST(JsonReader, KeepsRepeatedKeysInArrivalOrder) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->as_object().size(), 3u);
  EXPECT_EQ(v->find("b")->as_unsigned(), 3u);  // the last one wins for lookups
}

// Keys are sorted by byte value at every level, so B comes before a, and b before b2. Of the two a
// members, only the last is written.
TEST(JsonWriter, SortsObjectKeysAndKeepsTheLastRepeat) {
  auto v = parse(R"({"b":{"z":1,"y":[{"d":1,"c":2}]},"a":2,"b2":0,"B":1,"a":"last"})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(compact(*v), R"({"B":1,"a":"last","b":{"y":[{"c":2,"d":1}],"z":1},"b2":0})");
}

// Pretty output indents two spaces per level, puts a space after each colon, and writes empty
// arrays and objects as [] and {} on one line.
TEST(JsonWriter, PrettyFormGolden) {
  auto v = parse(R"({"b":[1,[],{}],"a":{"x":null}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(pretty(*v),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": null\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ]\n"
            "}");
  EXPECT_EQ(pretty(Value(Array{})), "[]");
}

TEST(JsonWriter, EscapesStrings) {
  EXPECT_EQ(compact(Value(std::string("q\"b\\\b\f\n\r\t\x01\x1f\x7f é/"))),
            "\"q\\\"b\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é/\"");
}

// Each text must also parse back to the same double. In these cases the plain decimal form holds
// from 1e-5 up to 1e15, while 2.5e-6, 1e-7, 1e16 and 1e21 switch to an exponent with no plus sign
// or leading zeros. -0.0 keeps its sign.
TEST(JsonWriter, ShortestRoundTripDoubles) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.1, "0.1"},       {1.0, "1.0"},       {-2.5, "-2.5"},   {1e21, "1e21"},
      {1e-7, "1e-7"},     {123456.789, "123456.789"},          {0.30000000000000004, "0.30000000000000004"},
      {-0.0, "-0.0"},     {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-5, "0.00001"},  {1e15, "1000000000000000.0"},    {1e16, "1e16"}, {2.5e-6, "2.5e-6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
    auto back = parse(c.text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_double(), c.value) << c.text;
  }
}

// A path that is not valid UTF-8 is refused before anything is appended to out.
TEST(JsonWriter, RefusesPathsThatAreNotUtf8) {
  std::string out;
  Writer w(out, Writer::Style::compact);
  Status s = w.path(std::filesystem::path("/tmp/\xff.png"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(out, "");
}

// Only unsigned integers that fit the type are accepted. A negative number, any floating value
// even when integral like 4.0, a string, null or a boolean fails, and the message names what was
// found and the type expected.
TEST(JsonFieldReaders, IntegersMustFitAndBeIntegers) {
  struct Case {
    const char* text;
    bool u32_ok;
    bool u64_ok;
  };
  const Case cases[] = {
      {"0", true, true},           {"4294967295", true, true}, {"4294967296", false, true},
      {"18446744073709551615", false, true},                   {"-1", false, false},
      {"4.0", false, false},       {"4e0", false, false},      {"\"4\"", false, false},
      {"null", false, false},      {"true", false, false},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(read_u32(*v).ok(), c.u32_ok) << c.text;
    EXPECT_EQ(read_u64(*v).ok(), c.u64_ok) << c.text;
  }
  EXPECT_EQ(read_u32(*parse("-1")).error(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_u32(*parse("4.0")).error(), "invalid type: floating point `4.0`, expected u32");
}

}  // namespace
}  // namespace tilora::json
