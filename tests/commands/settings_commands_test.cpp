/*
 * Exercises the settings commands: get_settings, save_settings, pick_folder and shortcut_errors.
 * The fixture points XDG_CONFIG_HOME into the test directory, so the settings file lands at
 * dir_/config/ch.tilora.app/settings.json. A successful save replies
 * {"errors","shortcutErrors","moved","cleaned"} and, as the tests check, stores the settings,
 * registers shortcuts with the new settings, applies the theme, announces settings-changed, then
 * moves or cleans captures and announces captures-changed. Failures found before applying (a
 * refused folder, an unwritable settings file, an index that cannot be written during a move)
 * leave the settings, the configured folder, the registrar and the events as they were.
 */
#include <gmock/gmock.h>

#include <fstream>

#include "common/test_dirs.h"
#include "commands_fixture.h"

namespace tilora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Adds a config home inside the test directory and helpers that build save_settings arguments.
class SettingsCommands : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    // Set after the base SetUp so dir_ already exists for the config path.
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").string());
  }
  void TearDown() override {
    // Released before the base teardown, the reverse of SetUp.
    config_.reset();
    CommandsTest::TearDown();
  }
  // The path the tests expect under the overridden config home.
  std::filesystem::path settings_file() const { return dir_ / "config" / "ch.tilora.app" / "settings.json"; }

  // The settings object a page sends, with the folder and the other fields given.
  static std::string settings_json(const std::string& folder_json, const std::string& more = "") {
    // more is spliced in raw after the folder value, so it must start with a comma:
    // settings_json("null", R"(,"loupeZoom":50)") gives
    // {"theme":"dark","capturesDir":null,"loupeZoom":50}.
    return R"({"theme":"dark","capturesDir":)" + folder_json + more + "}";
  }
  CommandReply save(const std::string& settings, bool move) {
    // move fills the moveCaptures member that sits beside the settings object.
    return call("save_settings", R"({"settings":)" + settings + R"(,"moveCaptures":)" + (move ? "true" : "false") + "}");
  }
  static std::string quoted(const std::filesystem::path& p) { return "\"" + p.string() + "\""; }

  std::unique_ptr<ScopedEnv> config_;
};

// The four facts are defaultCapturesDir, capturesDirAvailable, pendingCount and captureCount,
// appended after the stored fields.
TEST_F(SettingsCommands, GetSettingsAddsTheFourFacts) {
  add_capture("a");
  fake_.autostart().set_enabled(true);
  auto reply = call("get_settings");
  ASSERT_EQ(reply.kind, CommandReply::Kind::Json) << reply.text;
  // launchAtStartup comes from the autostart fake, and with no configured folder capturesDir shows
  // the default one.
  EXPECT_THAT(reply.text, HasSubstr("\"launchAtStartup\":true,\"capturesDir\":" + quoted(pictures()) + ",\"checkUpdates\""));
  EXPECT_THAT(reply.text, HasSubstr(",\"cleanupDays\":0,\"defaultCapturesDir\":" + quoted(pictures()) +
                                    ",\"capturesDirAvailable\":true,\"pendingCount\":0,\"captureCount\":1}"));
  // rfind from position 0 is a prefix check: the stored theme defaults to system.
  EXPECT_EQ(reply.text.rfind("{\"theme\":\"system\",", 0), 0u);
}

TEST_F(SettingsCommands, GetSettingsWithAnUnavailableFolder) {
  block_with_file(dir_ / "drive");
  *store_->configured_dir().lock() = dir_ / "drive" / "captures";
  // A failing autostart query is reported as false rather than as a command error.
  fake_.autostart().fail("is_enabled", "pas de session");
  auto reply = call("get_settings");
  EXPECT_THAT(reply.text, HasSubstr("\"launchAtStartup\":false,\"capturesDir\":" + quoted(dir_ / "drive" / "captures")));
  EXPECT_THAT(reply.text, HasSubstr("\"capturesDirAvailable\":false"));
  // Reading the settings with an unavailable folder creates the pending folder.
  EXPECT_TRUE(std::filesystem::is_directory(store_->pending_dir()));
}

TEST_F(SettingsCommands, SameFolderAppliesEverythingInOrder) {
  registrar_->set_result({{"zone", "Ctrl+Alt+S", "taken", "déjà pris"}});
  // capturesDir null keeps the default folder, so moveCaptures true moves nothing; loupeZoom 50
  // and delaySeconds 0 are checked as stored below.
  auto reply = save(settings_json("null", R"(,"loupeZoom":50,"delaySeconds":0,"extra":1,"pendingCount":4)"), true);
  EXPECT_EQ(json_of(reply),
            R"({"errors":[],"shortcutErrors":[{"action":"zone","keys":"Ctrl+Alt+S","reason":"taken","detail":"déjà pris"}],"moved":0,"cleaned":0})");
  // No write probe is left behind in the folder.
  EXPECT_FALSE(std::filesystem::exists(pictures() / ".tilora-test"));
  EXPECT_THAT(read_text(settings_file()), HasSubstr("\"loupeZoom\": 50"));
  EXPECT_THAT(read_text(settings_file()), HasSubstr("\"capturesDir\": null"));
  EXPECT_EQ(state_->settings.lock()->loupeZoom, 50u);  // stored as sent
  EXPECT_EQ(state_->settings.lock()->delaySeconds, 0u);
  EXPECT_EQ(registrar_->calls(), 1);
  // The registrar saw theme dark, so it ran after the new settings replaced the old.
  EXPECT_EQ(registrar_->settings_seen().theme, Theme::dark);  // registered after the swap
  fake_.sync();  // the theme is posted to the main thread, which may not have run it yet
  EXPECT_EQ(fake_.theme().current(), AppTheme::Dark);
  EXPECT_THAT(event_names(), ElementsAre("settings-changed"));
  // shortcut_errors returns the errors from the last registration.
  EXPECT_EQ(json_of(call("shortcut_errors")),
            R"([{"action":"zone","keys":"Ctrl+Alt+S","reason":"taken","detail":"déjà pris"}])");
}

TEST_F(SettingsCommands, NewFolderMovesCapturesWithFreeNames) {
  auto a = add_capture("a");
  auto b = add_capture("b");
  const auto target = dir_ / "elsewhere" / "shots";
  std::filesystem::create_directories(target);
  // The target already holds a.png, so "a" is moved under the free name a-2.png while "b" keeps
  // its name.
  block_with_file(target / "a.png");  // taken: "a" becomes "a-2.png"
  auto reply = save(settings_json(quoted(target)), true);
  EXPECT_EQ(json_of(reply), R"({"errors":[],"shortcutErrors":[],"moved":2,"cleaned":0})");
  EXPECT_EQ(record("a").path, target / "a-2.png");
  EXPECT_EQ(record("b").path, target / "b.png");
  EXPECT_FALSE(std::filesystem::exists(a.path));
  // The write probe is removed once the folder has been tested.
  EXPECT_FALSE(std::filesystem::exists(target / ".tilora-test"));
  EXPECT_EQ(*store_->configured_dir().lock(), target);
  EXPECT_THAT(read_text(root() / "index.json"), HasSubstr("a-2.png"));
  EXPECT_THAT(read_text(settings_file()), HasSubstr(target.string()));
  // settings-changed comes before captures-changed.
  EXPECT_THAT(event_names(), ElementsAre("settings-changed", "captures-changed"));
}

// The index cannot be written after the files were placed (a full disk): nothing has moved, the
// new folder holds nothing, and new captures keep going where the settings file says.
TEST_F(SettingsCommands, AMoveWhoseIndexCannotBeWrittenMovesNothing) {
  auto a = add_capture("a");
  auto b = add_capture("b");
  const auto target = dir_ / "elsewhere";
  // A directory sits where the index's temporary file would go, so writing it fails with os error
  // 21.
  block_with_folder(root() / "index.json.tmp" / "inside");
  EXPECT_EQ(error_of(save(settings_json(quoted(target)), true)), "Is a directory (os error 21)");
  EXPECT_EQ(record("a").path, a.path);
  EXPECT_EQ(record("b").path, b.path);
  EXPECT_EQ(read_text(a.path), read_text(b.path)) << "both files still in the old folder";
  EXPECT_TRUE(std::filesystem::is_empty(target)) << "no link, copy or temporary name left";
  EXPECT_FALSE(std::filesystem::exists(root() / "move-journal.json"));
  // The configured folder, the settings file, the registrar and the events are all untouched, as
  // is the move journal.
  EXPECT_FALSE(store_->configured_dir().lock()->has_value());
  EXPECT_EQ(store_->capture_dir(), pictures());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(registrar_->calls(), 0);
  EXPECT_THAT(event_names(), IsEmpty());

  // With room again, the same save moves both.
  std::filesystem::remove_all(root() / "index.json.tmp");
  EXPECT_EQ(json_of(save(settings_json(quoted(target)), true)), R"({"errors":[],"shortcutErrors":[],"moved":2,"cleaned":0})");
  EXPECT_EQ(record("a").path, target / "a.png");
  EXPECT_FALSE(std::filesystem::exists(root() / "move-journal.json"));
}

TEST_F(SettingsCommands, NewFolderWithoutMoveLeavesCaptures) {
  auto a = add_capture("a");
  const auto target = dir_ / "new";
  EXPECT_EQ(json_of(save(settings_json(quoted(target)), false)), R"({"errors":[],"shortcutErrors":[],"moved":0,"cleaned":0})");
  EXPECT_EQ(record("a").path, a.path);
  // Without a move the new folder is still created, and captures stay where they were.
  EXPECT_TRUE(std::filesystem::is_directory(target));
  // Back to the default folder: stored as null, configured folder none.
  EXPECT_EQ(json_of(save(settings_json(quoted(pictures())), false)), R"({"errors":[],"shortcutErrors":[],"moved":0,"cleaned":0})");
  EXPECT_FALSE(store_->configured_dir().lock()->has_value());
  EXPECT_THAT(read_text(settings_file()), HasSubstr("\"capturesDir\": null"));
}

TEST_F(SettingsCommands, PendingCapturesAreFlushedAndCounted) {
  std::filesystem::create_directories(store_->pending_dir());
  auto c = add_capture("p");
  const auto pending_file = store_->pending_dir() / "p.png";
  std::filesystem::rename(c.path, pending_file);
  // The record now points into the pending folder, as a capture saved while the folder was
  // unavailable would.
  store_->captures().lock()->at(0).path = pending_file;
  // Even with the folder unchanged, the pending capture is moved into the capture folder and
  // counted in "moved".
  EXPECT_EQ(json_of(save(settings_json("null"), true)), R"({"errors":[],"shortcutErrors":[],"moved":1,"cleaned":0})");
  EXPECT_EQ(record("p").path, pictures() / "p.png");
  EXPECT_THAT(event_names(), ElementsAre("settings-changed", "captures-changed"));
}

// One refused target: folder builds the path from dir_ and root(), prepare sets up the obstacle,
// and expected is the exact error with {T} standing for the target.
struct RefusedFolder {
  const char* name;
  std::function<std::filesystem::path(const std::filesystem::path& dir, const std::filesystem::path& root)> folder;
  std::function<void(const std::filesystem::path& dir)> prepare;
  const char* expected;  // with {T} for the folder
};

// Cases run in order in the same directory; the checks after the loop show that none of them
// applied anything.
TEST_F(SettingsCommands, FolderFailuresChangeNothingAfterThem) {
  const std::vector<RefusedFolder> cases = {
      {"a file in the way", [](auto& d, auto&) { return d / "file" / "sub"; }, [](auto& d) { block_with_file(d / "file"); },
       "{T} : Not a directory (os error 20)"},
      {"probe is a folder", [](auto& d, auto&) { return d / "probe"; },
       [](auto& d) { block_with_folder(d / "probe" / ".tilora-test"); }, "impossible d'écrire dans {T} : Is a directory (os error 21)"},
      {"probe is a link", [](auto& d, auto&) { return d / "linked"; },
       [](auto& d) {
         block_with_folder(d / "linked");
         block_with_file(d / "target.txt");
         // The probe's name is a symbolic link to a file, and the save fails with os error 40
         // instead of writing through the link; target.txt still holds "x" afterwards.
         std::filesystem::create_symlink(d / "target.txt", d / "linked" / ".tilora-test");
       },
       "impossible d'écrire dans {T} : Too many levels of symbolic links (os error 40)"},
      {"relative", [](auto&, auto&) { return std::filesystem::path("rel/dir"); }, [](auto&) {},
       "le dossier des captures doit être un chemin absolu : {T}"},
      {"thumbnails", [](auto&, auto& r) { return r / "thumbs"; }, [](auto&) {},
       "le dossier {T} appartient à la bibliothèque de Tilora et ne peut pas recevoir les captures"},
      {"inside pending", [](auto&, auto& r) { return r / "pending" / "x"; }, [](auto&) {},
       "le dossier {T} appartient à la bibliothèque de Tilora et ne peut pas recevoir les captures"},
      {"originals written oddly", [](auto&, auto& r) { return r / "." / "originals" / ""; }, [](auto&) {},
       "le dossier {T} appartient à la bibliothèque de Tilora et ne peut pas recevoir les captures"},
  };
  for (const auto& c : cases) {
    c.prepare(dir_);
    const auto target = c.folder(dir_, root());
    std::string expected = c.expected;
    // Only the first {T} is replaced; every message has exactly one.
    expected.replace(expected.find("{T}"), 3, target.string());
    EXPECT_EQ(error_of(save(settings_json(quoted(target)), true)), expected) << c.name;
  }
  EXPECT_EQ(read_text(dir_ / "target.txt"), "x");
  EXPECT_FALSE(store_->configured_dir().lock()->has_value());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_EQ(state_->settings.lock()->theme, Theme::system);
  EXPECT_EQ(registrar_->calls(), 0);
  EXPECT_THAT(event_names(), IsEmpty());
}

// The bare mount point of a share that is not mounted: captures moved there would hide under
// the share once it is mounted. The move is refused and everything stays where it is.
TEST_F(SettingsCommands, MovingOntoAShareThatIsNotMountedIsRefused) {
  auto a = add_capture("a");
  const auto share = dir_ / "share";
  std::filesystem::create_directories(share);
  // fstab lists the share as an nfs noauto mount while mountinfo holds only the root mount, so the
  // share is a bare mount point.
  std::ofstream(dir_ / "fstab") << "host:/srv " << share.string() << " nfs noauto 0 0\n";
  const std::string root_mount = "27 1 254:0 / / rw - ext4 /dev/vda rw\n";
  std::ofstream(dir_ / "mountinfo") << root_mount;
  store_->mounts().set_sources({dir_ / "fstab", dir_ / "mountinfo"});
  const auto target = share / "shots";
  EXPECT_EQ(error_of(save(settings_json(quoted(target)), true)),
            "le dossier " + target.string() +
                " est sur un partage qui n'est pas monté : les captures ne peuvent pas y être déplacées et restent où elles sont");
  EXPECT_EQ(record("a").path, a.path);
  EXPECT_TRUE(std::filesystem::is_regular_file(a.path));
  // Not even the target folder is created when the move is refused.
  EXPECT_FALSE(std::filesystem::exists(target)) << "nothing made on the bare mount point";
  EXPECT_FALSE(store_->configured_dir().lock()->has_value());
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  EXPECT_THAT(event_names(), IsEmpty());

  // Once the share is mounted, the same move goes through.
  std::ofstream(dir_ / "mountinfo") << root_mount << "90 27 0:50 / " << share.string() << " rw - nfs host:/srv rw\n";
  EXPECT_EQ(json_of(save(settings_json(quoted(target)), true)), R"({"errors":[],"shortcutErrors":[],"moved":1,"cleaned":0})");
  EXPECT_EQ(record("a").path, target / "a.png");
}

TEST_F(SettingsCommands, StartAtLoginFailureIsReportedAndStored) {
  // The enable failure is collected under errors with a prefix rather than failing the save.
  fake_.autostart().fail("enable", "dossier autostart en lecture seule");
  auto reply = save(settings_json("null", R"(,"launchAtStartup":true)"), false);
  EXPECT_EQ(json_of(reply),
            R"({"errors":["Lancement au démarrage : dossier autostart en lecture seule"],"shortcutErrors":[],"moved":0,"cleaned":0})");
  // The wish is stored even though enabling failed, while get_settings reports the actual state,
  // false.
  EXPECT_THAT(read_text(settings_file()), HasSubstr("\"launchAtStartup\": true"));
  EXPECT_THAT(call("get_settings").text, HasSubstr("\"launchAtStartup\":false"));
}

TEST_F(SettingsCommands, StartAtLoginSwitchesOnlyWhenItDiffers) {
  fake_.autostart().set_enabled(true);
  ASSERT_EQ(save(settings_json("null", R"(,"launchAtStartup":true)"), false).kind, CommandReply::Kind::Json);
  // Autostart already matches the request, so neither enable nor disable is called.
  EXPECT_EQ(fake_.autostart().count("enable") + fake_.autostart().count("disable"), 0u);
  ASSERT_EQ(save(settings_json("null", R"(,"launchAtStartup":false)"), false).kind, CommandReply::Kind::Json);
  EXPECT_FALSE(fake_.autostart().enabled());
}

TEST_F(SettingsCommands, UnwritableSettingsFileStopsBeforeApplying) {
  // A plain file named config stops the settings folder from being made, with os error 20.
  block_with_file(dir_ / "config");
  EXPECT_EQ(error_of(save(settings_json("null"), false)), "Not a directory (os error 20)");
  EXPECT_EQ(state_->settings.lock()->theme, Theme::system);
  fake_.sync();  // a theme posted to the main thread would have landed by now
  // No theme was applied, not even by a post to the main thread.
  EXPECT_FALSE(fake_.theme().current());
  EXPECT_EQ(registrar_->calls(), 0);
  EXPECT_THAT(event_names(), IsEmpty());
}

TEST_F(SettingsCommands, CleanupRunsAfterTheSettingsAreAnnounced) {
  add_capture("old", 8, 6, false, false, 10);
  add_capture("old-locked", 8, 6, true, false, 10);
  add_capture("young");
  // Cleaning removes only "old": "old-locked" is protected and "young" is recent.
  EXPECT_EQ(json_of(save(settings_json("null", R"(,"cleanupDays":7)"), false)),
            R"({"errors":[],"shortcutErrors":[],"moved":0,"cleaned":1})");
  EXPECT_FALSE(store_->get("old"));
  EXPECT_THAT(event_names(), ElementsAre("settings-changed", "captures-changed"));
}

TEST_F(SettingsCommands, PickFolderAnswersTheChoiceOrNull) {
  fake_.folder_picker().script_answer(std::nullopt);
  EXPECT_EQ(json_of(call("pick_folder", R"({"start":"/tmp"})")), "null");
  // The chosen path contains quotes, which come back escaped in the JSON string.
  fake_.folder_picker().script_answer(std::string("/home/u/Images \"x\""));
  EXPECT_EQ(json_of(call("pick_folder")), R"("/home/u/Images \"x\"")");
  // The picker always gets the same title; the start folder is added only when one is sent.
  EXPECT_THAT(fake_.folder_picker().log_texts(),
              ElementsAre("pick_folder Dossier des captures Tilora /tmp", "pick_folder Dossier des captures Tilora"));
}

// Before any save there are no shortcut errors to report.
TEST_F(SettingsCommands, ShortcutErrorsStartsEmpty) { EXPECT_EQ(json_of(call("shortcut_errors")), "[]"); }

}  // namespace
}  // namespace tilora::testing
