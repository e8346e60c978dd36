/*
 * Tests the byte format one program instance uses to pass its arguments to another.
 * encode_single_instance_message turns an argument list into bytes and can refuse it.
 * parse_single_instance_message reads a byte string that may not have fully arrived yet and sorts
 * it into three cases: incomplete, complete (with the arguments filled in) or invalid. Invalid
 * means no further bytes could ever make the message valid. The encoder and the parser enforce the
 * same argument-count limit.
 */
#include "platform/single_instance_message.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tilora {
namespace {

// Copies the raw bytes of the value in host byte order, so the cases below can build count and
// length fields by hand without going through the encoder.
std::string u32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

TEST(SingleInstanceMessage, EveryPrefixOfAMessageIsIncompleteAndTheWholeComplete) {
  // An empty argument and one with an embedded NUL check that lengths, not terminators, delimit
  // arguments.
  const std::vector<std::string> args = {"--capture", "zone", "", std::string("a\0b", 3)};
  const std::string message = encode_single_instance_message(args).value();
  std::vector<std::string> read;
  // Every strict prefix, including the empty one, must be incomplete rather than invalid, because
  // a reader may see any of them before the rest arrives.
  for (size_t n = 0; n < message.size(); ++n) {
    EXPECT_EQ(parse_single_instance_message(std::string_view(message).substr(0, n), read), MessageParse::incomplete) << n;
  }
  ASSERT_EQ(parse_single_instance_message(message, read), MessageParse::complete);
  EXPECT_EQ(read, args);
  // The same vector is reused, so a complete parse must replace what an earlier parse left in it.
  EXPECT_EQ(parse_single_instance_message(encode_single_instance_message({}).value(), read), MessageParse::complete);
  EXPECT_TRUE(read.empty());
}

TEST(SingleInstanceMessage, RefusesWhatNoMoreBytesCanMend) {
  const std::string magic = "TLR1";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wrong magic", "XLR1" + u32(0)},
      {"wrong magic, first byte only", "X"},
      {"bytes after the message", magic + u32(0) + "x"},
      {"too many arguments", magic + u32(257)},
      {"too much argument text", magic + u32(2) + u32(40000) + std::string(40000, 'a') + u32(40000)},
      {"one argument longer than the limit", magic + u32(1) + u32(0xFFFFFFFF)},
      {"longer than any message", magic + u32(1) + u32(10) + std::string(kSingleInstanceMaxMessage, 'a')},
  };
  // A fresh output vector per case, so no case sees another's leftovers.
  for (const auto& c : cases) {
    std::vector<std::string> read;
    EXPECT_EQ(parse_single_instance_message(c.bytes, read), MessageParse::invalid) << c.name;
  }
  // The encoder refuses the same 257-argument count that the parser calls invalid.
  EXPECT_FALSE(encode_single_instance_message(std::vector<std::string>(257, "a")).ok());
  EXPECT_FALSE(encode_single_instance_message({std::string(kSingleInstanceMaxArgBytes + 1, 'a')}).ok());
}

}  // namespace
}  // namespace tilora
