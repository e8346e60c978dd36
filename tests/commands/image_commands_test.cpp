/*
 * Tests capture_image, save_annotated and revert_capture through the dispatcher, against real
 * files in the temporary library. save_annotated reads a capture-id header and a raw body holding
 * a length-prefixed JSON annotation document followed by image bytes. A first save keeps the
 * original under originals/, puts the new picture in through a temporary file and a rename,
 * rewrites the thumbnail and the index, raises rev and emits captures-changed. Many tests block
 * one step by putting a file or a non-empty folder where that step writes, then check what is
 * left: file bytes, record fields, the kept original and the events. A revert copies the kept
 * original back, deletes it and clears the record's links.
 */
#include <gmock/gmock.h>

#include "commands_fixture.h"
#include "flow/bmp_writer.h"
#include "store/image_codec.h"
#include "store/png_reader.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The body is a 4-byte little-endian length N, then N bytes of document, then the image bytes.
// Example: the document "{}" gives 02 00 00 00, then '{' and '}', then the image. declared
// replaces N to build bodies whose length does not match.
std::vector<uint8_t> annotated_body(const std::string& document, const std::vector<uint8_t>& image,
                                    std::optional<uint32_t> declared = std::nullopt) {
  const uint32_t n = declared.value_or(static_cast<uint32_t>(document.size()));
  std::vector<uint8_t> body{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 24)};
  body.insert(body.end(), document.begin(), document.end());
  body.insert(body.end(), image.begin(), image.end());
  return body;
}

class ImageCommands : public CommandsTest {
 protected:
  // save sends the body with a capture-id header, the form the editor uses.
  CommandReply save(const std::string& id, std::vector<uint8_t> body) {
    return call_raw("save_annotated", std::move(body), {{"capture-id", id}});
  }
  std::filesystem::path original_of(const std::string& id) { return root() / "originals" / (id + ".png"); }
};

TEST_F(ImageCommands, CaptureImageServesFileOrOriginal) {
  // A locked capture is still served.
  auto c = add_capture("a", 8, 6, /*locked=*/true);
  auto reply = call("capture_image", R"({"id":"a","original":true})");
  ASSERT_EQ(reply.kind, CommandReply::Kind::Bytes);
  EXPECT_EQ(reply.bytes, read_bytes(c.path));  // never annotated: the current file
  EXPECT_EQ(error_of(call("capture_image", R"({"id":"b","original":false})")), "capture introuvable");
  std::filesystem::remove(c.path);
  // When the file is missing, the operating system's message is the reply.
  EXPECT_EQ(error_of(call("capture_image", R"({"id":"a","original":false})")), "No such file or directory (os error 2)");
}

// One refusal case: the header or its absence, a JSON or raw body, the body builder, and the start
// of the expected message.
struct SaveCheck {
  const char* name;
  std::optional<std::string> header;
  bool json_body;
  std::function<std::vector<uint8_t>()> body;
  const char* expected_prefix;
};

TEST_F(ImageCommands, SaveChecksInOrder) {
  add_capture("a");
  const auto png = png_of(solid(4, 4, 200));
  const std::vector<uint8_t> broken{0x89, 'P', 'N', 'G', 1, 2, 3};
  // The cases follow the order of the checks: the header, the body kind, the length, the
  // document's JSON, the image, then the id lookup. "unknown id, broken image" gives the image
  // error, so the image is read before the id is looked up. A declared length of 0xFFFFFFFF, far
  // past the body, is reported like any short body.
  const std::vector<SaveCheck> cases = {
      {"no header, JSON body", std::nullopt, true, [] { return std::vector<uint8_t>{}; }, "capture non précisée"},
      {"header with a byte above 0x7E", std::string("a\xC3\xA9"), false, [&] { return annotated_body("{}", png); }, "capture non précisée"},
      {"header with a control byte", std::string("a\n"), false, [&] { return annotated_body("{}", png); }, "capture non précisée"},
      {"JSON body", std::string("a"), true, [] { return std::vector<uint8_t>{}; }, "données binaires attendues"},
      {"three bytes", std::string("a"), false, [] { return std::vector<uint8_t>{1, 0, 0}; }, "envoi incomplet"},
      {"N beyond the body", std::string("a"), false, [&] { return annotated_body("{}", {}, 3); }, "envoi incomplet"},
      {"N near 2^32", std::string("a"), false, [&] { return annotated_body("{}", png, 0xFFFFFFFF); }, "envoi incomplet"},
      {"N = 0", std::string("a"), false, [&] { return annotated_body("", png); }, "EOF while parsing"},
      {"trailing text after the document", std::string("a"), false, [&] { return annotated_body("{} x", png); }, "trailing characters"},
      {"no image bytes", std::string("a"), false, [&] { return annotated_body("{}", {}); }, "image illisible : The image format could not be determined"},
      {"unknown id, broken image", std::string("nobody"), false, [&] { return annotated_body("{}", broken); }, "image illisible : "},
      {"unknown id", std::string("nobody"), false, [&] { return annotated_body("{}", png); }, "capture introuvable"},
      {"empty id", std::string(""), false, [&] { return annotated_body("{}", png); }, "capture introuvable"},
  };
  // A snapshot of the file, to show afterwards that no case changed it.
  const auto before = read_bytes(record("a").path);
  for (const auto& c : cases) {
    // The invocation is built by hand, so a case can send JSON arguments or leave the header out.
    FakeInvocation invocation;
    invocation.name = "save_annotated";
    if (c.json_body) {
      invocation.json_args = "{}";
    } else {
      invocation.json_args = std::nullopt;
      invocation.body = c.body();
    }
    if (c.header) invocation.headers["capture-id"] = *c.header;
    auto reply = fake_.bridge().invoke(std::move(invocation)).get();
    EXPECT_THAT(error_of(reply), StartsWith(c.expected_prefix)) << c.name;
  }
  // After all the refusals: no revision, no kept original, no originals folder and no event.
  EXPECT_EQ(record("a").rev, 0u);
  EXPECT_FALSE(record("a").original);
  EXPECT_EQ(read_bytes(record("a").path), before);
  EXPECT_FALSE(std::filesystem::exists(root() / "originals"));
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(ImageCommands, SaveThenSaveAgainThenRevert) {
  // A locked capture can still be annotated.
  auto c = add_capture("a", 8, 6, /*locked=*/true);
  const auto first_file = read_bytes(c.path);
  const auto cropped = png_of(solid(300, 200, 90));
  auto reply = save("a", annotated_body(R"({"shapes":[1]})", cropped));
  ASSERT_EQ(reply.kind, CommandReply::Kind::Json) << reply.text;
  auto saved = record("a");
  // The reply is the stored record as compact JSON.
  EXPECT_EQ(reply.text, capture_to_compact_json(saved).value());
  EXPECT_EQ(saved.width, 300u);
  EXPECT_EQ(saved.height, 200u);
  EXPECT_EQ(saved.bytes, cropped.size());
  EXPECT_EQ(saved.rev, 1u);
  EXPECT_EQ(saved.original, original_of("a"));
  // The kept original holds the bytes the file had before the first save.
  EXPECT_EQ(read_bytes(original_of("a")), first_file);
  EXPECT_EQ(read_bytes(c.path), cropped);
  // The temporary file is gone after the rename.
  EXPECT_FALSE(std::filesystem::exists(pictures() / "a.png.tmp"));
  auto thumb = read_png_file(c.thumb);
  ASSERT_TRUE(thumb.ok());
  EXPECT_EQ(thumb->width, 300u);
  // The thumbnail was rewritten from the new picture: 300 wide, first channel 90.
  EXPECT_EQ(thumb->pixels[0], 90);
  // The annotation document is stored in the index.
  EXPECT_THAT(read_text(root() / "index.json"), HasSubstr("\"shapes\""));

  const auto second = png_of(solid(5, 5, 1));
  // "[]" is accepted as a document as well; this second save makes rev 2.
  ASSERT_EQ(save("a", annotated_body("[]", second)).kind, CommandReply::Kind::Json);
  EXPECT_EQ(record("a").rev, 2u);
  EXPECT_EQ(read_bytes(original_of("a")), first_file);  // the first original stays

  auto reverted = call("revert_capture", R"({"id":"a"})");
  ASSERT_EQ(reverted.kind, CommandReply::Kind::Json) << reverted.text;
  auto back = record("a");
  EXPECT_EQ(read_bytes(c.path), first_file);
  EXPECT_FALSE(std::filesystem::exists(original_of("a")));
  EXPECT_FALSE(back.original);
  EXPECT_FALSE(back.annotations);
  // A revert counts as a revision too, so rev goes from 2 to 3.
  EXPECT_EQ(back.rev, 3u);
  EXPECT_EQ(back.width, 8u);
  EXPECT_EQ(back.bytes, first_file.size());
  EXPECT_EQ(read_png_file(c.thumb)->width, 8u);
  // Two saves and one revert give three events.
  EXPECT_THAT(event_names(), ElementsAre("captures-changed", "captures-changed", "captures-changed"));

  // Once reverted, there is no kept original, so a second revert is refused.
  EXPECT_EQ(error_of(call("revert_capture", R"({"id":"a"})")), "cette capture n'a pas été annotée");
  EXPECT_EQ(error_of(call("revert_capture", R"({"id":"b"})")), "capture introuvable");
}

TEST_F(ImageCommands, BmpBodyIsStoredAsPng) {
  auto c = add_capture("a", 8, 6);
  const RgbaImage picture = solid(7, 3, 10, 20, 30);
  ASSERT_EQ(save("a", annotated_body("{}", encode_bmp(picture))).kind, CommandReply::Kind::Json);
  const auto stored = read_bytes(c.path);
  // A BMP body is converted, and the file stored is PNG with the same pixels.
  ASSERT_TRUE(is_png(stored));
  auto decoded = decode_png(stored);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->pixels, picture.pixels);
  EXPECT_EQ(record("a").bytes, stored.size());
  EXPECT_EQ(record("a").width, 7u);
}

TEST_F(ImageCommands, FailedBackupFolderChangesNothing) {
  auto c = add_capture("a");
  // A file where the originals folder should be makes the folder's creation fail with "File
  // exists".
  block_with_file(root() / "originals");
  EXPECT_EQ(error_of(save("a", annotated_body("{}", png_of(solid(2, 2, 1))))), "File exists (os error 17)");
  EXPECT_FALSE(record("a").original);
}

TEST_F(ImageCommands, FailedBackupCopyIsPrefixed) {
  auto c = add_capture("a");
  // With the capture file gone, copying it as the original fails, and the message says which step
  // failed.
  std::filesystem::remove(c.path);
  EXPECT_THAT(error_of(save("a", annotated_body("{}", png_of(solid(2, 2, 1))))),
              StartsWith("sauvegarde de l'original : No such file or directory"));
  EXPECT_FALSE(record("a").original);
}

TEST_F(ImageCommands, FailureBeforeRenameUndoesTheBackup) {
  auto c = add_capture("a");
  const auto before = read_bytes(c.path);
  // A non-empty folder at the temporary name makes the write fail after the backup was made; the
  // backup is then removed.
  block_with_folder(pictures() / "a.png.tmp" / "inside");
  EXPECT_EQ(error_of(save("a", annotated_body("{}", png_of(solid(2, 2, 1))))), "File exists (os error 17)");
  EXPECT_FALSE(record("a").original);
  EXPECT_FALSE(std::filesystem::exists(original_of("a")));
  EXPECT_EQ(read_bytes(c.path), before);
  EXPECT_EQ(record("a").rev, 0u);
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(ImageCommands, TemporaryFileNeverFollowsALink) {
  auto c = add_capture("a");
  const auto victim = dir_ / "victim.txt";
  block_with_file(victim);
  // A symlink at the temporary name points at another file. The save succeeds without writing
  // through the link.
  std::filesystem::create_symlink(victim, pictures() / "a.png.tmp");
  ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(2, 2, 1)))).kind, CommandReply::Kind::Json);
  EXPECT_EQ(read_text(victim), "x");
}

// The new picture goes in by a rename; when that fails, nothing of it stays beside the capture.
TEST_F(ImageCommands, FailedRenameLeavesNoTemporaryFile) {
  auto c = add_capture("a");
  // The first save succeeds, so rev is 1 and the original is kept. The capture file is then
  // replaced by a non-empty folder, so the rename over it fails.
  ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(3, 3, 1)))).kind, CommandReply::Kind::Json);
  std::filesystem::remove(c.path);
  block_with_folder(c.path / "inside");
  EXPECT_THAT(error_of(save("a", annotated_body("{}", png_of(solid(2, 2, 1))))), HasSubstr("os error"));
  EXPECT_FALSE(std::filesystem::exists(pictures() / "a.png.tmp"));
  // The failed save leaves rev at 1.
  EXPECT_EQ(record("a").rev, 1u);
}

// A thumbnail that cannot be written (a full disk) fails the save: the editor tells the user,
// who saves again. The new picture is already in place; the record keeps its last complete
// save and the pages hear nothing until a save goes through whole.
TEST_F(ImageCommands, FailedThumbnailWriteFailsTheSave) {
  auto c = add_capture("a");
  std::filesystem::remove(c.thumb);
  // The thumbnail path becomes a non-empty folder, so the thumbnail cannot be written.
  block_with_folder(c.thumb / "inside");
  const auto picture = png_of(solid(3, 2, 1));
  EXPECT_THAT(error_of(save("a", annotated_body(R"({"shapes":[1]})", picture))), HasSubstr("os error"));
  EXPECT_EQ(read_bytes(c.path), picture);
  EXPECT_EQ(record("a").width, 8u);
  EXPECT_EQ(record("a").rev, 0u);
  EXPECT_FALSE(record("a").annotations);
  // The original stays kept and linked even though the save failed.
  EXPECT_EQ(record("a").original, original_of("a"));
  EXPECT_THAT(event_names(), IsEmpty());

  std::filesystem::remove_all(c.thumb);
  // The retry after the block is removed gives rev 1, not 2, and one event in all.
  auto reply = save("a", annotated_body(R"({"shapes":[1]})", picture));
  ASSERT_EQ(reply.kind, CommandReply::Kind::Json) << reply.text;
  EXPECT_EQ(read_png_file(c.thumb)->height, 2u);
  EXPECT_EQ(record("a").width, 3u);
  EXPECT_EQ(record("a").rev, 1u);
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
}

// The first save writes the index naming the kept original before it touches the capture
// file: when that write fails (a full disk), the picture and the record stay as they were.
TEST_F(ImageCommands, FailedIndexWriteOnTheFirstSaveChangesNothing) {
  auto c = add_capture("a");
  const auto first_file = read_bytes(c.path);
  // A non-empty folder at the index's temporary name makes the index write fail.
  block_with_folder(root() / "index.json.tmp" / "inside");
  EXPECT_THAT(error_of(save("a", annotated_body("{}", png_of(solid(3, 3, 1))))), HasSubstr("os error"));
  EXPECT_EQ(read_bytes(c.path), first_file);
  EXPECT_FALSE(record("a").original);
  EXPECT_EQ(record("a").rev, 0u);
  EXPECT_FALSE(std::filesystem::exists(original_of("a")));
  EXPECT_THAT(event_names(), IsEmpty());
}

// A save interrupted after it kept the original but before the index named it (killed, or its
// index write failed and the program stopped) leaves "originals/<id>.png" behind while the
// capture file may already be annotated: that file is the original, for a later save and for a
// revert alike. A leftover that is no whole image is not.
TEST_F(ImageCommands, AnOriginalLeftByAnInterruptedSaveIsTakenAsTheOriginal) {
  // whole_leftover says whether the leftover is a full copy or its first 20 bytes; save_first says
  // whether a save comes before the revert.
  struct Case {
    const char* name;
    bool whole_leftover;
    bool save_first;
  } cases[] = {
      {"saved again, then reverted", true, true},
      {"reverted at once", true, false},
      {"a cut leftover is replaced", false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from an empty originals folder and an empty list.
    std::filesystem::remove_all(root() / "originals");
    store_->captures().lock()->clear();
    auto c = add_capture("a", 8, 6);
    const auto first_file = read_bytes(c.path);
    std::filesystem::create_directories(root() / "originals");
    if (k.whole_leftover) {
      std::filesystem::copy_file(c.path, original_of("a"));
      // The interrupted save had already put its picture in place.
      const auto annotated = png_of(solid(4, 4, 77));
      std::ofstream(c.path, std::ios::binary).write(reinterpret_cast<const char*>(annotated.data()), annotated.size());
    } else {
      // Only the first 20 bytes are written: not a whole image.
      std::ofstream(original_of("a"), std::ios::binary).write(reinterpret_cast<const char*>(first_file.data()), 20);
    }
    if (k.save_first) {
      ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(3, 3, 1)))).kind, CommandReply::Kind::Json);
      EXPECT_EQ(record("a").original, original_of("a"));
      if (!k.whole_leftover) {
        // The cut leftover is replaced by the current file, which here is still the first file.
        EXPECT_EQ(read_bytes(original_of("a")), first_file);
      }
    }
    auto reverted = call("revert_capture", R"({"id":"a"})");
    ASSERT_EQ(reverted.kind, CommandReply::Kind::Json) << reverted.text;
    // In every case the revert brings back the first file.
    EXPECT_EQ(read_bytes(c.path), first_file);
    EXPECT_FALSE(record("a").original);
    EXPECT_FALSE(std::filesystem::exists(original_of("a")));
  }
}

// A failed index write after the file changed: the reply is the error, the pages hear nothing,
// and the index on disk never names an original that is gone.
TEST_F(ImageCommands, FailedIndexWriteAfterTheFileChangedIsNotAnnounced) {
  auto c = add_capture("a");
  const auto first_file = read_bytes(c.path);
  ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(3, 3, 4)))).kind, CommandReply::Kind::Json);
  fake_.bridge().clear_events();
  block_with_folder(root() / "index.json.tmp" / "inside");
  EXPECT_THAT(error_of(save("a", annotated_body("{}", png_of(solid(3, 3, 1))))), HasSubstr("os error"));
  // The failed save still leaves the record at rev 2.
  EXPECT_EQ(record("a").rev, 2u);
  EXPECT_THAT(event_names(), IsEmpty());
  std::filesystem::remove_all(root() / "index.json.tmp");
  ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(3, 3, 2)))).kind, CommandReply::Kind::Json);
  // The index now names the kept original.
  ASSERT_THAT(read_text(root() / "index.json"), HasSubstr("originals"));
  fake_.bridge().clear_events();

  block_with_folder(root() / "index.json.tmp" / "inside");
  EXPECT_THAT(error_of(call("revert_capture", R"({"id":"a"})")), HasSubstr("os error"));
  EXPECT_THAT(event_names(), IsEmpty());
  // The revert had already copied the original back when the index write failed.
  EXPECT_EQ(read_bytes(c.path), first_file);
  EXPECT_EQ(record("a").width, 8u);
  // The index on disk still names the kept original: it must still be there, and so must the
  // record's link, so that the revert can be done again.
  EXPECT_THAT(read_text(root() / "index.json"), HasSubstr("originals"));
  EXPECT_TRUE(std::filesystem::exists(original_of("a")));
  EXPECT_EQ(record("a").original, original_of("a"));

  std::filesystem::remove_all(root() / "index.json.tmp");
  ASSERT_EQ(call("revert_capture", R"({"id":"a"})").kind, CommandReply::Kind::Json);
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
  EXPECT_FALSE(std::filesystem::exists(original_of("a")));
  EXPECT_FALSE(record("a").original);
  // After the successful revert, the index no longer names the originals folder.
  EXPECT_THAT(read_text(root() / "index.json"), Not(HasSubstr("originals")));
  EXPECT_EQ(read_bytes(c.path), first_file);
}

TEST_F(ImageCommands, IdUnfitForAFileNameIsNotFound) {
  add_capture("a");
  {
    auto captures = store_->captures().lock();
    // The record's id now holds a path step, while its files were made under "a".
    captures->at(0).id = "../a";
  }
  EXPECT_EQ(error_of(save("../a", annotated_body("{}", png_of(solid(2, 2, 1))))), "capture introuvable");
  // Nothing was written one level up from the pictures folder.
  EXPECT_FALSE(std::filesystem::exists(root() / "a.png"));
}

TEST_F(ImageCommands, RevertFailuresLeaveEverythingInPlace) {
  auto c = add_capture("a");
  ASSERT_EQ(save("a", annotated_body("{}", png_of(solid(3, 3, 1)))).kind, CommandReply::Kind::Json);
  const auto annotated = read_bytes(c.path);
  fake_.bridge().clear_events();

  // The copy-back cannot be written.
  block_with_folder(pictures() / "a.png.tmp" / "inside");
  EXPECT_EQ(error_of(call("revert_capture", R"({"id":"a"})")), "File exists (os error 17)");
  EXPECT_EQ(record("a").original, original_of("a"));
  EXPECT_TRUE(record("a").annotations);
  EXPECT_TRUE(std::filesystem::exists(original_of("a")));
  EXPECT_EQ(read_bytes(c.path), annotated);
  std::filesystem::remove_all(pictures() / "a.png.tmp");

  // The kept original was deleted outside the program.
  std::filesystem::remove(original_of("a"));
  // With the kept original gone, the revert fails with the operating system's message and keeps
  // the record's link.
  EXPECT_EQ(error_of(call("revert_capture", R"({"id":"a"})")), "No such file or directory (os error 2)");
  EXPECT_EQ(record("a").original, original_of("a"));
  EXPECT_EQ(read_bytes(c.path), annotated);
  // Neither failed revert announced anything.
  EXPECT_THAT(event_names(), IsEmpty());
}

}  // namespace
}  // namespace tilora::testing
