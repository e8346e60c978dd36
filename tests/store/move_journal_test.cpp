/*
 * Tests the move journal in two parts. First, its text form: render and parse round-trip, and
 * parsing rejects any journal whose paths, tag or shape step outside the move. Second, how
 * finish_interrupted_move settles a folder move that stopped partway. The InterruptedMove fixture
 * builds a half-done move from `old` to `new`, with a placed as a hard link, b as a copy, and c
 * left under its temporary name. It then writes an index naming one of the two folders and stores
 * the journal under root(). The folder the index names decides which side's names are removed and
 * whether the settings get the new folder. The tests also check that a differing file stays, that
 * an unreachable target keeps the journal, and that flush_pending settles a leftover journal
 * before it moves anything.
 */
#include "store/move_journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "store/settings.h"
#include "store_test_support.h"

namespace tilora {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_text;
using testing::write_text;

TEST(MoveJournalText, ReadsBackWhatItWrites) {
  MoveJournal journal;
  journal.target = "/media/clé/captures";
  journal.tag = "0123456789abcdef";
  journal.names_settings_folder = true;
  journal.entries = {{"/home/u/Images/Tilora/a.png", "/media/clé/captures/a.png"},
                     {"/home/u/.local/share/ch.tilora.app/captures/pending/b.png", "/media/clé/captures/b-2.png"}};
  // The round trip runs twice, once without a settings folder and once with one, so that both the
  // absent and the present optional field must parse back unchanged.
  for (const std::optional<fs::path>& folder : {std::optional<fs::path>(), std::optional<fs::path>("/media/clé/captures")}) {
    journal.settings_folder = folder;
    auto text = render_move_journal(journal);
    ASSERT_TRUE(text.ok());
    auto read = parse_move_journal(*text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->target, journal.target);
    EXPECT_EQ(read->tag, journal.tag);
    EXPECT_TRUE(read->names_settings_folder);
    EXPECT_EQ(read->settings_folder, folder);
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(read->entries[1].from, journal.entries[1].from);
    EXPECT_EQ(read->entries[1].to, journal.entries[1].to);
    // The temporary name is the target joined with `.tilora-move-<tag>-N`; here entry index 1
    // gives the suffix 2.
    EXPECT_EQ(read->temp_of(1), "/media/clé/captures/.tilora-move-0123456789abcdef-2");
  }
  // The loop only covers a true flag, so false is checked once more here to show that the flag
  // itself is stored rather than implied.
  journal.names_settings_folder = false;
  auto read = parse_move_journal(*render_move_journal(journal));
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->names_settings_folder);
}

// A journal decides which names go: one that points anywhere but the move's own names is refused.
TEST(MoveJournalText, RefusesAJournalThatNamesOtherPlaces) {
  // Every case that uses `head` shares a valid target and tag, so each one differs from an
  // accepted journal only in the field under test.
  const std::string head = R"({"target":"/t","tag":"0123abcd",)";
  // Each pair holds the journal text and a substring its error must contain. The French texts come
  // from the path and tag checks and the English ones from the JSON shape. Paths are compared
  // after normalising, so `/t//a.png` duplicates `/t/a.png`. A `to` in a subfolder of the target,
  // or at the move's own temporary name, counts as outside the target. Tags with uppercase letters
  // or path separators are refused.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"target":"t","tag":"0123abcd","entries":[]})", "chemin relatif"},
      {head + R"("entries":[{"from":"a.png","to":"/t/a.png"}]})", "chemin relatif"},
      {head + R"("entries":[{"from":"/o/a.png","to":"/elsewhere/a.png"}]})", "hors du dossier cible"},
      {head + R"("entries":[{"from":"/o/a.png","to":"/t/sub/a.png"}]})", "hors du dossier cible"},
      {head + R"("entries":[{"from":"/o/a.png","to":"/t/.tilora-move-0123abcd-1"}]})", "hors du dossier cible"},
      {head + R"("entries":[{"from":"/o/a.png","to":"/t/a.png"},{"from":"/o/b.png","to":"/t//a.png"}]})",
       "en double"},
      {R"({"target":"/t","tag":"../../x","entries":[]})", "étiquette"},
      {R"({"target":"/t","tag":"0123ABCD","entries":[]})", "étiquette"},
      {R"({"target":"/t","tag":"0123abcd","settingsFolder":"rel","entries":[]})", "chemin relatif"},
      {R"({"target":"/t","tag":"0123abcd","entries":{}})", "expected a sequence"},
      {R"({"target":"/t","entries":[]})", "missing field `tag`"},
      {head + R"("entries":[{"from":"/o/a.png"}]})", "missing field `to`"},
      {"[]", "expected struct MoveJournal"},
  };
  // The text is streamed with each failure so the case that was wrongly accepted, or gave the
  // wrong message, is named.
  for (const auto& [text, expected] : cases) {
    auto read = parse_move_journal(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_THAT(read.error(), HasSubstr(expected)) << text;
  }
}

class InterruptedMove : public testing::LibraryTest {
 protected:
  fs::path old_dir() const { return tmp_ / "old"; }
  fs::path new_dir() const { return tmp_ / "new"; }
  // finish_interrupted_move rewrites capturesDir in this file when the journal still names the
  // settings folder and the index names the new folder.
  fs::path settings_file() const { return tmp_ / "config/settings.json"; }

  // Three captures moved from `old` to `new`: a and b were placed (a as a link, b as a copy),
  // c's copy was cut short under its temporary name. The index names `records_in` for all.
  MoveJournal prepare(const fs::path& records_in, bool names_settings) {
    write_text(old_dir() / "a.png", "png:a");
    write_text(old_dir() / "b.png", "png:b");
    write_text(old_dir() / "c.png", "png:c");
    fs::create_directories(new_dir());
    // A hard link puts the same inode under both names: this is the "placed as a link" case.
    fs::create_hard_link(old_dir() / "a.png", new_dir() / "a.png");
    // b gets a separate file with equal bytes, so b's two names are judged the same picture by
    // content, not by inode.
    write_text(new_dir() / "b.png", "png:b");
    MoveJournal journal;
    journal.target = new_dir();
    journal.tag = "00ff00ff00ff00ff";
    journal.names_settings_folder = names_settings;
    if (names_settings) journal.settings_folder = new_dir();
    // Entries go in a, b, c order, so index 2 is c, the entry whose temporary is written below.
    for (const char* id : {"a", "b", "c"}) {
      journal.entries.push_back({old_dir() / (std::string(id) + ".png"), new_dir() / (std::string(id) + ".png")});
    }
    // The temporary holds a truncated body and c.png never appears in `new`, standing for a copy
    // that stopped before taking its name.
    write_text(journal.temp_of(2), "png");
    std::vector<Capture> records;
    // Every record points at `records_in`, the folder that decides which side of the move wins.
    for (const char* id : {"a", "b", "c"}) records.push_back(testing::make_capture(id, records_in));
    write_index(records);
    // The journal is stored as kMoveJournalName under root(), where finish_interrupted_move and
    // read_move_journal look for it.
    EXPECT_TRUE(write_move_journal(root(), journal).ok());
    return journal;
  }
  void finish(bool reachable = true) {
    // The probe stands for the target's reachability: with reachable false it reports the folder
    // missing even though it exists, as an unplugged drive would.
    finish_interrupted_move(root(), settings_file(), [&](const fs::path& f) { return reachable && fs::is_directory(f); });
  }
  // A std::set makes the comparisons independent of directory iteration order.
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
  }
};

TEST_F(InterruptedMove, BeforeTheIndexNamedTheNewFolderTheNewNamesGo) {
  // The index still names `old`, so the move is undone: every new name goes, including c's
  // temporary, and the settings are left as they are even though the journal names the settings
  // folder.
  prepare(old_dir(), /*names_settings=*/true);
  write_text(settings_file(), R"({"theme":"dark","capturesDir":null})");
  finish();
  EXPECT_EQ(names_in(old_dir()), (std::set<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_TRUE(fs::is_empty(new_dir()));
  // Comparing the raw text shows the file was not rewritten at all.
  EXPECT_EQ(read_text(settings_file()), R"({"theme":"dark","capturesDir":null})") << "the settings stay";
  // A settled journal is removed.
  EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
}

TEST_F(InterruptedMove, OnceTheIndexNamedTheNewFolderTheOldNamesGoAndTheSettingsFollow) {
  // The index names `new`, so the move is completed: the old names of a and b go, and the settings
  // take the new folder.
  prepare(new_dir(), /*names_settings=*/true);
  // c's copy never took its name: its old name is all there is, and it stays.
  write_text(settings_file(), R"({"theme":"dark","loupeZoom":50,"capturesDir":null})");
  finish();
  EXPECT_EQ(names_in(old_dir()), (std::set<std::string>{"c.png"}));
  EXPECT_EQ(names_in(new_dir()), (std::set<std::string>{"a.png", "b.png"}));
  const Settings settings = load_settings_from(settings_file());
  EXPECT_EQ(settings.capturesDir, new_dir());
  EXPECT_EQ(settings.theme, Theme::dark);
  // The file is rewritten with the other keys kept as they were stored.
  EXPECT_THAT(read_text(settings_file()), HasSubstr("\"loupeZoom\": 50")) << "the values as stored, not clamped";
  EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
}

// A name is removed only when the other one holds the same picture: what took a name since (the
// user, another program) stays.
TEST_F(InterruptedMove, ANameThatHoldsAnotherPictureStays) {
  // The index names `old`, and the new b now differs from the old one. a's link and c's temporary
  // are removed, but b stays.
  prepare(old_dir(), false);
  write_text(new_dir() / "b.png", "someone else's");
  finish();
  EXPECT_EQ(names_in(new_dir()), (std::set<std::string>{"b.png"}));
  EXPECT_EQ(read_text(new_dir() / "b.png"), "someone else's");

  // Clearing both folders and data() lets the second prepare start again from nothing.
  for (const fs::path& folder : {old_dir(), new_dir(), data()}) fs::remove_all(folder);
  // The index names `new`, and the old b is now a different file. a's old name goes, c's stays
  // because it never reached `new`, and b stays because it no longer matches.
  prepare(new_dir(), false);
  fs::remove(old_dir() / "b.png");
  write_text(old_dir() / "b.png", "a new file at the old name");
  finish();
  EXPECT_EQ(names_in(old_dir()), (std::set<std::string>{"b.png", "c.png"}));
  EXPECT_EQ(read_text(old_dir() / "b.png"), "a new file at the old name");
}

// The new folder out of reach (an unplugged drive): nothing can be settled there yet, so the
// journal stays, without its settings folder once the settings name it.
TEST_F(InterruptedMove, AFolderOutOfReachKeepsTheJournalForLater) {
  // With the target unreachable, the settings still take the new folder because the index names
  // it. The journal then drops its settings flag so that a later run does not write them again,
  // and it keeps all three entries.
  prepare(new_dir(), /*names_settings=*/true);
  finish(/*reachable=*/false);
  EXPECT_EQ(load_settings_from(settings_file()).capturesDir, new_dir());
  auto left = read_move_journal(root());
  // read_move_journal returns a result holding an optional: both the read succeeding and a journal
  // being present are required.
  ASSERT_TRUE(left.ok() && *left);
  EXPECT_FALSE((*left)->names_settings_folder);
  EXPECT_EQ((*left)->entries.size(), 3u);
  EXPECT_EQ(names_in(old_dir()).size(), 3u);

  // Back at the next start.
  finish();
  EXPECT_EQ(names_in(old_dir()), (std::set<std::string>{"c.png"}));
  EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
}

TEST_F(InterruptedMove, AnUnreadableJournalIsSetAside) {
  // A journal cut off mid-JSON cannot be parsed at all.
  write_text(root() / kMoveJournalName, "{\"target\":");
  finish();
  EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
  // The unreadable journal is renamed with `.bad` appended, and its bytes are kept for inspection.
  EXPECT_EQ(read_text(root() / (std::string(kMoveJournalName) + ".bad")), "{\"target\":");
}

// A journal that the start could not settle blocks the next move until it can be settled; a
// flush then settles it first and moves afterwards.
TEST_F(InterruptedMove, AFlushSettlesAnEarlierJournalBeforeItMoves) {
  // The journal from prepare is left unsettled, with the index naming `old`.
  prepare(old_dir(), false);
  auto store = load(new_dir());
  // The pending capture sits under root()/pending, outside both folders of the earlier move.
  Capture pending = real_capture("p", root() / "pending");
  *store->captures().lock() = {testing::make_capture("a", old_dir()), testing::make_capture("b", old_dir()),
                               testing::make_capture("c", old_dir()), pending};
  // One capture, p, is moved by the flush; a, b and c already have their files and are not
  // counted.
  EXPECT_EQ(store->flush_pending(), 1u);
  // Only p.png is in `new`: the earlier move's link, copy and temporary were removed, because the
  // index named `old`, before p was placed.
  EXPECT_EQ(names_in(new_dir()), (std::set<std::string>{"p.png"})) << "the earlier move's names are gone";
  EXPECT_EQ(names_in(old_dir()), (std::set<std::string>{"a.png", "b.png", "c.png"}));
  EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
}

}  // namespace
}  // namespace tilora
