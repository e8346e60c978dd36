/*
 * Exercises the library commands through the fixture's call(), checking each reply's JSON or error
 * text, the records held in memory, the index and undeleted files written under root(), the
 * opener's log and the events the bridge recorded. A parameterized table pins down how
 * set_capture_flags combines the hidden and locked flags. The other tests cover listing order and
 * form, deletion that spares locked captures, pinning, what happens when the index cannot be
 * written, path lookup, the cleanup preview, the list of files that could not be deleted, and
 * opening or revealing captures and folders.
 */
#include <gmock/gmock.h>

#include "commands_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using LibraryCommands = CommandsTest;

// One row of the flags table: the record's flags before the call, the JSON members appended after
// "ids", and the flags expected afterwards in memory and in the index.
struct FlagCase {
  bool locked_before;
  bool hidden_before;
  const char* args;  // the flag part of the arguments
  bool locked_after;
  bool hidden_after;
};

// Combines the commands fixture with a FlagCase parameter so one test body runs once per row.
class FlagsRule : public CommandsTest, public ::testing::WithParamInterface<FlagCase> {};

// Rows show the rule: asking to hide an unlocked record also locks it (row 1), unlocking alone
// leaves a hidden record locked (row 2), and unhiding plus unlocking together releases both (row
// 3); null or absent members leave a flag as it was.
TEST_P(FlagsRule, HidingLocksAndHiddenStaysLocked) {
  const auto& c = GetParam();
  add_capture("a", 8, 6, c.locked_before, c.hidden_before);
  // With row 1 the arguments become {"ids":["a"],"hidden":true,"locked":false}; the reply is JSON
  // null whatever the row.
  EXPECT_EQ(json_of(call("set_capture_flags", std::string(R"({"ids":["a"])") + c.args + "}")), "null");
  EXPECT_EQ(record("a").locked, c.locked_after);
  EXPECT_EQ(record("a").hidden, c.hidden_after);
  // Even the last row, which sends no flag at all, still expects exactly one captures-changed
  // event.
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
  // The index on disk holds the same flags.
  auto index = parse_index(read_text(root() / "index.json"));
  ASSERT_TRUE(index.ok());
  // "a" is the only capture, so it is the first and only index entry.
  EXPECT_EQ(index->at(0).locked, c.locked_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlagsRule,
    ::testing::Values(FlagCase{false, false, R"(,"hidden":true,"locked":false)", true, true},
                      FlagCase{true, true, R"(,"locked":false)", true, true},
                      FlagCase{true, true, R"(,"hidden":false,"locked":false)", false, false},
                      FlagCase{true, true, R"(,"hidden":false)", true, false},
                      FlagCase{false, false, R"(,"locked":true)", true, false},
                      FlagCase{true, false, R"(,"locked":false)", false, false},
                      FlagCase{true, false, R"(,"locked":null,"hidden":null)", true, false},
                      FlagCase{false, false, "", false, false}));

// The trailing 3 gives "old" an earlier time than "new", which is added with the defaults.
TEST_F(LibraryCommands, ListNewestFirstInCompactForm) {
  add_capture("old", 8, 6, false, false, 3);
  add_capture("new");
  auto reply = call("list_captures");
  ASSERT_EQ(reply.kind, CommandReply::Kind::Json);
  // Position 1 because the reply opens with '[' and the newest record's object comes right after
  // it.
  EXPECT_EQ(reply.text.find("{\"id\":\"new\""), 1u);
  // Compact form: no space anywhere, not even after colons or commas.
  EXPECT_EQ(reply.text.find(' '), std::string::npos);
  add_capture("same-time-as-new");  // equal instants keep index order
  // "new" and "same-time-as-new" share an instant, so the whole reply is compared with the store's
  // own list encoding, which keeps their index order.
  EXPECT_EQ(json_of(call("list_captures")), captures_to_compact_json(store_->list()).value());
}

TEST_F(LibraryCommands, DeleteKeepsLockedAndCountsThem) {
  add_capture("locked", 8, 6, true);
  auto open = add_capture("open");
  // Of the three ids one is locked, one is deleted and one is unknown; the reply is 1 and the
  // unknown id causes no error.
  EXPECT_EQ(json_of(call("delete_captures", R"({"ids":["locked","open","nobody"]})")), "1");
  EXPECT_FALSE(store_->get("open"));
  EXPECT_TRUE(store_->get("locked"));
  // Deleting removes the image file from disk, not only the record.
  EXPECT_FALSE(std::filesystem::exists(open.path));
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
}

TEST_F(LibraryCommands, DeleteNothingStillSignals) {
  // An empty id list deletes nothing, answers 0 and still announces captures-changed.
  EXPECT_EQ(json_of(call("delete_captures", R"({"ids":[]})")), "0");
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
}

TEST_F(LibraryCommands, PinWritesIndexAndSignals) {
  add_capture("a");
  add_capture("b");
  // The unknown "zz" is ignored and only "b" is pinned.
  EXPECT_EQ(json_of(call("pin_captures", R"({"ids":["b","zz"],"pinned":true})")), "null");
  EXPECT_FALSE(record("a").pinned);
  EXPECT_TRUE(record("b").pinned);
  EXPECT_THAT(event_names(), ElementsAre("captures-changed"));
}

TEST_F(LibraryCommands, FailedIndexWriteIsTheReplyButMemoryChangeIsSignalled) {
  add_capture("a");
  std::filesystem::remove(root() / "index.json");
  // index.json becomes a directory holding "x", so writing the index fails with an OS error.
  block_with_folder(root() / "index.json" / "x");
  for (const char* args : {R"({"ids":["a"],"pinned":true})"}) {
    EXPECT_NE(error_of(call("pin_captures", args)).find("os error"), std::string::npos);
  }
  // The write failed, yet the record in memory stays pinned and the change was announced.
  EXPECT_TRUE(record("a").pinned);
  EXPECT_NE(error_of(call("set_capture_flags", R"({"ids":["a"],"hidden":true})")).find("os error"), std::string::npos);
  EXPECT_TRUE(record("a").hidden);
  EXPECT_THAT(event_names(), ElementsAre("captures-changed", "captures-changed"));
  // No record named: nothing changed in memory, so nothing is announced.
  fake_.bridge().clear_events();
  // An unknown id changes nothing in memory, but the index write is still attempted and its error
  // is still the reply.
  EXPECT_NE(error_of(call("pin_captures", R"({"ids":["zz"],"pinned":true})")).find("os error"), std::string::npos);
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(LibraryCommands, CapturePathsSkipLockedAndUnknownInIdOrder) {
  add_capture("locked", 8, 6, true);
  auto normal = add_capture("normal");
  auto other = add_capture("other");
  // Locked and unknown ids are skipped; the rest keep the order of the ids, and a repeated id
  // gives its path twice.
  EXPECT_EQ(json_of(call("capture_paths", R"({"ids":["locked","nobody","normal","other","normal"]})")),
            "[\"" + normal.path.string() + "\",\"" + other.path.string() + "\",\"" + normal.path.string() + "\"]");
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(LibraryCommands, CleanupPreviewCountsOldUnprotected) {
  add_capture("old", 8, 6, false, false, 10);
  add_capture("old-locked", 8, 6, true, false, 10);
  add_capture("young", 8, 6, false, false, 1);
  // With 7 days only "old" (aged 10) counts: "old-locked" is protected and "young" (aged 1) is too
  // recent.
  EXPECT_EQ(json_of(call("cleanup_preview", R"({"days":7})")), "1");
  // Zero days gives a count of 0 even though old captures exist.
  EXPECT_EQ(json_of(call("cleanup_preview", R"({"days":0})")), "0");
  // A preview only counts; all three captures remain.
  EXPECT_EQ(store_->count(), 3u);
}

TEST_F(LibraryCommands, UndeletedStatusRevealAndForget) {
  const auto now = store_->now();
  const auto stuck = pictures() / "stuck.png";
  const auto fresh = pictures() / "fresh.png";
  block_with_file(stuck);
  block_with_file(fresh);
  {
    auto undeleted = store_->undeleted().lock();
    // The first entry is 601 seconds old and the second only 10, so only "stuck" is listed under
    // "stuck".
    undeleted->push_back({stuck, LocalDateTime{now.seconds - 601, 0, now.offset_seconds}});
    undeleted->push_back({fresh, LocalDateTime{now.seconds - 10, 0, now.offset_seconds}});
  }
  EXPECT_EQ(json_of(call("undeleted_status")), "{\"stuck\":[\"" + stuck.string() + "\"],\"waiting\":0}");
  EXPECT_EQ(json_of(call("reveal_undeleted")), "null");
  // Only the stuck file is revealed, not the fresh one.
  EXPECT_THAT(fake_.opener().log_texts(), ElementsAre("reveal " + stuck.string()));
  EXPECT_EQ(json_of(call("forget_undeleted")), "null");
  EXPECT_THAT(event_names(), ElementsAre("undeleted-changed"));
  // After forgetting, the file on disk keeps just the fresh entry.
  auto left = parse_undeleted(read_text(root() / "undeleted.json"));
  ASSERT_TRUE(left.ok());
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->at(0).path, fresh);
  // With no stuck entry left, revealing answers an error instead of calling the opener.
  EXPECT_EQ(error_of(call("reveal_undeleted")), "aucun fichier bloqué");
}

TEST_F(LibraryCommands, OpenAndRevealRefuseLockedAndUnknown) {
  add_capture("locked", 8, 6, true);
  auto normal = add_capture("normal");
  EXPECT_EQ(error_of(call("open_capture", R"({"id":"locked"})")), "cette capture est verrouillée");
  EXPECT_EQ(error_of(call("reveal_capture", R"({"id":"locked"})")), "cette capture est verrouillée");
  EXPECT_EQ(error_of(call("open_capture", R"({"id":"nobody"})")), "capture introuvable");
  EXPECT_EQ(error_of(call("reveal_capture", R"({"id":"nobody"})")), "capture introuvable");
  // Refusals happen before the opener is reached, so its log is still empty.
  EXPECT_THAT(fake_.opener().log_texts(), IsEmpty());
  EXPECT_EQ(json_of(call("open_capture", R"({"id":"normal"})")), "null");
  EXPECT_EQ(json_of(call("reveal_capture", R"({"id":"normal"})")), "null");
  EXPECT_THAT(fake_.opener().log_texts(), ElementsAre("open_path " + normal.path.string(), "reveal " + normal.path.string()));
  // An opener failure comes back as the command's error text unchanged.
  fake_.opener().fail("open_path", "aucune application");
  EXPECT_EQ(error_of(call("open_capture", R"({"id":"normal"})")), "aucune application");
}

TEST_F(LibraryCommands, RevealWithoutIdOpensWhereTheNextCaptureGoes) {
  // A fresh install: no capture has made the default folder yet. It is made first, as a
  // capture would make it, so that the file manager has something to open.
  std::filesystem::remove_all(pictures());
  // A null id, like no arguments at all below, opens the folder where the next capture goes.
  EXPECT_EQ(json_of(call("reveal_capture", R"({"id":null})")), "null");
  EXPECT_TRUE(std::filesystem::is_directory(pictures()));
  // An unavailable configured folder (a file stands in its way): the pending folder.
  block_with_file(dir_ / "blocked");
  *store_->configured_dir().lock() = dir_ / "blocked" / "captures";
  EXPECT_EQ(json_of(call("reveal_capture")), "null");
  EXPECT_THAT(fake_.opener().log_texts(),
              ElementsAre("open_path " + pictures().string(), "open_path " + store_->pending_dir().string()));
  EXPECT_TRUE(std::filesystem::is_directory(store_->pending_dir()));
}

}  // namespace
}  // namespace tilora::testing
