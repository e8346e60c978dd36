/*
 * Tests the copy commands through the dispatcher: copying a capture, copying a raw PNG body with
 * an optional capture-id header, and copying recognized text. Each is checked for its refusal
 * messages and for what reaches the fake clipboard. count_non_blank_lines is checked directly
 * against a table. The image decoder is tested on hand-built BMP headers and on a PNG whose
 * declared width is too large, to check its size limits.
 */
#include <gmock/gmock.h>

#include "commands/copy_commands.h"
#include "store/image_codec.h"
#include "commands_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One row: the input text and the expected count of non-blank lines.
struct LineCase {
  const char* text;
  uint64_t lines;
};

class NonBlankLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(NonBlankLines, Count) { EXPECT_EQ(commands::count_non_blank_lines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(Table, NonBlankLines,
                         ::testing::Values(LineCase{"", 0}, LineCase{"\n", 0}, LineCase{"Total\n \nTVA", 2},
                                           LineCase{"a\r\n\r\nb\n", 2}, LineCase{"\t\xC2\xA0\xE3\x80\x80\n", 0},
                                           LineCase{"x\n\n\n", 1}, LineCase{"\xE2\x80\x83" "é", 1}));

using CopyCommands = CommandsTest;

TEST_F(CopyCommands, CopyCaptureChecksLockThenCopies) {
  add_capture("locked", 8, 6, true);
  // The file of "gone" is removed later, so its record exists without a file.
  auto gone = add_capture("gone");
  add_capture("a", 7, 3);
  EXPECT_EQ(error_of(call("copy_capture", R"({"id":"locked"})")), "cette capture est verrouillée");
  EXPECT_EQ(error_of(call("copy_capture", R"({"id":"nobody"})")), "capture introuvable");
  std::filesystem::remove(gone.path);
  // When the file is missing, the operating system's message is passed through as the reply.
  EXPECT_EQ(error_of(call("copy_capture", R"({"id":"gone"})")), "No such file or directory (os error 2)");
  // None of the refused calls touched the clipboard.
  EXPECT_FALSE(fake_.clipboard().contents());
  EXPECT_EQ(json_of(call("copy_capture", R"({"id":"a"})")), "null");
  auto contents = fake_.clipboard().contents();
  ASSERT_TRUE(contents);
  // The decoded width 7 shows that capture "a" was the one copied.
  EXPECT_EQ(decode_image(contents->png)->width, 7u);
  // Copying announces nothing to the pages.
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(CopyCommands, CopyPngHeaderRules) {
  add_capture("locked", 8, 6, true);
  const auto png = png_of(solid(3, 2, 5));
  EXPECT_EQ(error_of(call_raw("copy_png", png, {{"capture-id", "locked"}})), "cette capture est verrouillée");
  EXPECT_EQ(error_of(call_raw("copy_png", png, {{"capture-id", "nobody"}})), "capture introuvable");
  // An empty header is looked up as an id and not found; a missing header is not looked up at all.
  EXPECT_EQ(error_of(call_raw("copy_png", png, {{"capture-id", ""}})), "capture introuvable");
  EXPECT_FALSE(fake_.clipboard().contents());
  // A header with a byte above 0x7E is ignored, as if missing.
  EXPECT_EQ(json_of(call_raw("copy_png", png, {{"capture-id", "locked\x80"}})), "null");
  EXPECT_EQ(json_of(call_raw("copy_png", png)), "null");
  // Exactly two writes: the ignored header and the call with no header.
  EXPECT_EQ(fake_.clipboard().writes().size(), 2u);
  // A call that carries only JSON arguments has no bytes to copy and is refused.
  EXPECT_EQ(error_of(call("copy_png")), "données binaires attendues");
  EXPECT_EQ(error_of(call_raw("copy_png", {'n', 'o', 'p', 'e'})), "The image format could not be determined");
}

TEST_F(CopyCommands, CopyPngClipboardFailureIsTheReply) {
  fake_.clipboard().fail("set_image", "Clipboard is busy");
  EXPECT_EQ(error_of(call_raw("copy_png", png_of(solid(3, 2, 5)))), "Clipboard is busy");
}

TEST_F(CopyCommands, CopyTextCountsAndCopiesTheWholeText) {
  add_capture("a", 20, 10);
  fake_.text_recognizer().set_lines({"Total", " ", "TVA"});
  // The reply is the count: "Total" and "TVA" count, the line holding a space does not.
  EXPECT_EQ(json_of(call("copy_capture_text", R"({"id":"a"})")), "2");
  auto contents = fake_.clipboard().contents();
  ASSERT_TRUE(contents);
  // The clipboard gets the recognized lines joined by "\n", blank line included, not only the
  // counted ones.
  EXPECT_EQ(contents->text, "Total\n \nTVA");
}

TEST_F(CopyCommands, CopyTextWithNothingLeavesTheClipboard) {
  add_capture("a", 20, 10);
  add_capture("locked", 20, 10, true);
  fake_.text_recognizer().set_lines({" ", ""});
  // A count of zero leaves the clipboard untouched, as the check at the end of this test confirms.
  EXPECT_EQ(json_of(call("copy_capture_text", R"({"id":"a"})")), "0");
  EXPECT_EQ(error_of(call("copy_capture_text", R"({"id":"locked"})")), "cette capture est verrouillée");
  fake_.text_recognizer().fail("recognize", "moteur absent");
  // The recognizer's own failure message is kept inside the reply.
  EXPECT_THAT(error_of(call("copy_capture_text", R"({"id":"a"})")), HasSubstr("moteur absent"));
  EXPECT_FALSE(fake_.clipboard().contents());
}

// ---- the codec's size limits, checked from the header ----

std::vector<uint8_t> bmp_header(int32_t width, int32_t height, uint16_t bits, std::vector<uint8_t> pixels) {
  // 54 bytes: the BMP file header and a 40-byte info header. put32 fills the file size, the pixel
  // offset, the info size, the width and the height, and the pixel bytes follow.
  std::vector<uint8_t> b(54, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    // Little-endian: the lowest byte of v goes to the lowest offset.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(54 + pixels.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  // One plane; the bit count goes at offset 28.
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(ImageCodec, ReadsBottomUpAndTopDownBmp) {
  // 1 x 2, 24 bits, rows padded to 4 bytes; bottom row first.
  const std::vector<uint8_t> rows{/*bottom: blue*/ 255, 0, 0, 0, /*top: red*/ 0, 0, 255, 0};
  auto image = decode_image(bmp_header(1, 2, 24, rows));
  ASSERT_TRUE(image.ok()) << image.error();
  // Output is RGBA, top row first. The file stores blue, green, red, so its top row 0,0,255
  // becomes red 255,0,0,255, followed by blue 0,0,255,255.
  EXPECT_EQ((std::vector<uint8_t>(image->pixels.begin(), image->pixels.end())),
            (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  // A negative height marks a top-down file, so the first stored row (blue) becomes the top.
  // pixels[2] is therefore the blue channel, 255.
  auto top_down = decode_image(bmp_header(1, -2, 24, rows));
  ASSERT_TRUE(top_down.ok());
  EXPECT_EQ(top_down->pixels[2], 255);
}

TEST(ImageCodec, RefusesHugeDeclarationsBeforeAllocating) {
  // A width of 70000 is above 65535 on one side.
  EXPECT_THAT(decode_image(bmp_header(70000, 1, 24, {})).error(), HasSubstr("65535 pixels per side"));
  // Each side fits, but 20000 × 20000 = 400,000,000 pixels is above the 268435456 total.
  EXPECT_THAT(decode_image(bmp_header(20000, 20000, 24, {})).error(), HasSubstr("268435456 pixels"));
  // A 4 × 4 image at 24 bits needs 4 rows of 12 bytes, 48 bytes, and only 2 are given.
  EXPECT_THAT(decode_image(bmp_header(4, 4, 24, {1, 2})).error(), HasSubstr("truncated"));
  auto png = CommandsTest::png_of(solid(2, 2, 1));
  // Offset 16 is the high byte of the big-endian IHDR width, so a width of 2 becomes 0x7F000002.
  png[16] = 0x7F;  // width 0x7F000002
  EXPECT_THAT(decode_image(png).error(), HasSubstr("pixels per side"));
}

}  // namespace
}  // namespace tilora::testing
