/*
 * Tests the settings file and the JSON forms of Settings. write_settings_file_at renders indented
 * text into a private file. load_settings_from reads that file back, merging missing shortcuts and
 * clamping numbers, and gives default_settings() when the file is absent, not a regular file or
 * invalid anywhere. settings_from_json reads the argument form and reports why it refuses a value
 * instead. Fixture tests write under their own TempDir, where the settings folder starts absent.
 */
#include "store/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "common/test_dirs.h"

namespace tilora {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The exact bytes written for the defaults: two-space indent, one key per line, the shortcuts in
// name order and no newline after the closing brace.
constexpr const char* kDefaultsFile =
    "{\n"
    "  \"theme\": \"system\",\n"
    "  \"helperStyle\": \"palette\",\n"
    "  \"shortcuts\": {\n"
    "    \"gallery\": \"Ctrl+Alt+G\",\n"
    "    \"helper\": \"Ctrl+Alt+Space\",\n"
    "    \"repeat\": \"Ctrl+Alt+R\",\n"
    "    \"screen\": \"Ctrl+Alt+W\",\n"
    "    \"window\": \"Ctrl+Alt+A\",\n"
    "    \"zone\": \"Ctrl+Alt+S\"\n"
    "  },\n"
    "  \"delaySeconds\": 3,\n"
    "  \"copyAfterCapture\": false,\n"
    "  \"notifyAfterCapture\": true,\n"
    "  \"launchAtStartup\": false,\n"
    "  \"capturesDir\": null,\n"
    "  \"checkUpdates\": true,\n"
    "  \"loupeSize\": 120,\n"
    "  \"loupeZoom\": 8,\n"
    "  \"cleanupDays\": 0\n"
    "}";

class SettingsFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return tmp_ / "config/ch.tilora.app/settings.json"; }
  // Writes the raw text and then loads it, so a case can check both the loaded value and that the
  // file is left as written.
  Settings load_text(const std::string& text) {
    write_text(file(), text);
    return load_settings_from(file());
  }
  TempDir tmp_;
};

// The golden write must also give mode 0600 on the file and 0700 on its folder, leave no temporary
// sibling, and load back equal to the defaults.
TEST_F(SettingsFileTest, DefaultsFileGolden) {
  ASSERT_TRUE(write_settings_file_at(file(), default_settings()).ok());
  const std::string text = read_text(file());
  EXPECT_EQ(text, kDefaultsFile);
  // The text has no final newline, so its 20 newlines mean 21 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 21);
  struct stat st;
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(file().native() + ".tmp"));
  EXPECT_EQ(load_settings_from(file()), default_settings());
}

// A settings file kept by a dotfile manager is a link into its own folder: saving keeps the
// link and updates the file it names, which the next start then reads.
TEST_F(SettingsFileTest, ALinkedSettingsFileIsWrittenThrough) {
  write_text(tmp_ / "dotfiles/tilora.json", "{}");
  std::filesystem::create_directories(file().parent_path());
  std::filesystem::create_symlink(tmp_ / "dotfiles/tilora.json", file());
  Settings s = default_settings();
  s.delaySeconds = 9;
  ASSERT_TRUE(write_settings_file_at(file(), s).ok());
  // The save must keep the link rather than put a regular file at its name, and both the link and
  // its target read back 9.
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(load_settings_from(file()).delaySeconds, 9u);
  EXPECT_EQ(load_settings_from(tmp_ / "dotfiles/tilora.json").delaySeconds, 9u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "dotfiles/tilora.json.tmp"));
}

TEST_F(SettingsFileTest, WrittenValuesReadBack) {
  Settings s = default_settings();
  s.theme = Theme::dark;
  s.helperStyle = HelperStyle::wheel;
  s.shortcuts = {};
  // The quotes and the final backslash must be written escaped, as the check on the text below
  // spells out.
  s.capturesDir = "/srv/\"shots\"\\";
  s.delaySeconds = 7;
  s.cleanupDays = 30;
  ASSERT_TRUE(write_settings_file_at(file(), s).ok());
  const std::string text = read_text(file());
  EXPECT_NE(text.find("  \"shortcuts\": {},\n"), std::string::npos);
  EXPECT_NE(text.find("  \"capturesDir\": \"/srv/\\\"shots\\\"\\\\\",\n"), std::string::npos);
  // parse_settings keeps the empty shortcuts, since back equals s, whereas loading a file merges
  // the missing default shortcuts back in.
  auto back = parse_settings(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST_F(SettingsFileTest, WriteErrors) {
  EXPECT_EQ(write_settings_file_at(std::nullopt, default_settings()).error(), "dossier de configuration introuvable");
  // A regular file named config stops the settings folder from being created, and the OS error
  // text becomes the status message.
  write_text(tmp_ / "config", "a file where the configuration folder should be");
  Status s = write_settings_file_at(file(), default_settings());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory (os error 20)");

  TempDir other;
  Settings bad = default_settings();
  // A capturesDir byte that is not valid UTF-8 fails the rendering, and no settings file may
  // appear.
  bad.capturesDir = "/srv/\xff";
  EXPECT_EQ(write_settings_file_at(other / "settings.json", bad).error(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(std::filesystem::exists(other / "settings.json"));
}

TEST_F(SettingsFileTest, MissingOrUnusableFilesGiveTheDefaults) {
  EXPECT_EQ(load_settings_from(std::nullopt), default_settings());
  EXPECT_EQ(load_settings_from(file()), default_settings());
  EXPECT_FALSE(std::filesystem::exists(file()));  // nothing is written at load
  // Each text breaks one rule, and one broken rule makes the whole file unusable: the valid
  // delaySeconds of 7 beside it is not kept. The cases are a wrong-case enum name, a float, a
  // negative, a repeated top-level key, one past the 64-bit and 32-bit ranges, wrong types, null
  // for theme, bytes ahead of the object, text after it, an array, invalid UTF-8 and an empty
  // file.
  const std::string unusable[] = {
      R"({"theme":"Dark","delaySeconds":7})",
      R"({"loupeZoom":4.0,"delaySeconds":7})",
      R"({"loupeZoom":-1,"delaySeconds":7})",
      R"({"theme":"dark","theme":"light","delaySeconds":7})",
      R"({"delaySeconds":18446744073709551616})",
      R"({"loupeSize":4294967296})",
      R"({"shortcuts":{"zone":1}})",
      R"({"shortcuts":[]})",
      R"({"capturesDir":5})",
      R"({"checkUpdates":"yes"})",
      R"({"theme":null})",
      "\xEF\xBB\xBF{\"delaySeconds\":7}",
      R"({"delaySeconds":7} {})",
      R"([])",
      "{\"capturesDir\":\"/a\xff\"}",
      "",
  };
  for (const std::string& text : unusable) {
    const Settings loaded = load_text(text);
    EXPECT_EQ(loaded, default_settings()) << text;
    EXPECT_EQ(read_text(file()), text);  // the file keeps its content
  }
  std::filesystem::remove(file());
  // A folder at the file's name is not a regular file either, so the defaults come back.
  std::filesystem::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(load_settings_from(file()), default_settings());
}

// A FIFO at the settings' name gives the defaults at once; a link to a regular file (a
// settings file kept among the user's dotfiles) is still read.
TEST_F(SettingsFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
  // Opening a FIFO for reading waits for a writer, so a loader that opened it like a plain file
  // would hang; the load runs on its own thread with ten seconds to finish.
  std::filesystem::create_directories(file().parent_path());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [this] { return load_settings_from(file()); });
  if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // On a hang, a non-blocking writer releases the waiting reader, and the thread is waited for
    // before the test fails.
    const int writer = ::open(file().c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    loading.wait();
    FAIL() << "loading the settings blocked on a FIFO";
  }
  EXPECT_EQ(loading.get(), default_settings());

  std::filesystem::remove(file());
  write_text(tmp_ / "dotfiles/tilora.json", R"({"delaySeconds":7})");
  std::filesystem::create_symlink(tmp_ / "dotfiles/tilora.json", file());
  EXPECT_EQ(load_settings_from(file()).delaySeconds, 7u);
}

TEST_F(SettingsFileTest, KeysAreLenientWhereTheRulesAllow) {
  // Unknown keys are skipped even when nested, and capturesDir may be null. Inside shortcuts a
  // name may repeat, unknown names and empty values are kept, and absent names come from the
  // defaults.
  Settings s = load_text(R"({"unknown":{"x":[1,2]},"capturesDir":null,"theme":"light",)"
                         R"("shortcuts":{"zone":"Ctrl+Q","zone":"Ctrl+Shift+Z","all":"Alt+A","helper":""}})");
  EXPECT_EQ(s.theme, Theme::light);
  EXPECT_FALSE(s.capturesDir.has_value());
  EXPECT_EQ(s.shortcuts.at("zone"), "Ctrl+Shift+Z");  // the later value wins
  EXPECT_EQ(s.shortcuts.at("helper"), "");             // a cleared shortcut stays cleared
  EXPECT_EQ(s.shortcuts.at("all"), "Alt+A");
  EXPECT_EQ(s.shortcuts.at("window"), "Ctrl+Alt+A");   // merged default
  // The six default names plus the extra all make seven.
  EXPECT_EQ(s.shortcuts.size(), 7u);
  EXPECT_EQ(load_text(" \t\r\n{}\n"), default_settings());
}

TEST_F(SettingsFileTest, NumbersAreClampedAtLoad) {
  struct Case {
    const char* key;
    uint64_t written;
    uint64_t loaded;
  };
  // The clamping ranges these cases set: delaySeconds 1 to 30, loupeSize 60 to 320 with 0 kept,
  // loupeZoom 2 to 20, and cleanupDays 0 to 3650. For example, loupeSize 1 rises to 60 while 0
  // stays 0.
  const Case cases[] = {
      {"delaySeconds", 0, 1},   {"delaySeconds", 31, 30}, {"delaySeconds", 7, 7},
      {"loupeSize", 0, 0},      {"loupeSize", 1, 60},     {"loupeSize", 20, 60},
      {"loupeSize", 500, 320},  {"loupeSize", 90, 90},    {"loupeZoom", 0, 2},
      {"loupeZoom", 1, 2},      {"loupeZoom", 40, 20},    {"loupeZoom", 5, 5},
      {"cleanupDays", 10000, 3650}, {"cleanupDays", 0, 0}, {"cleanupDays", 3650, 3650},
  };
  for (const Case& c : cases) {
    const Settings s = load_text("{\"" + std::string(c.key) + "\":" + std::to_string(c.written) + "}");
    const std::string key = c.key;
    const uint64_t got = key == "delaySeconds" ? s.delaySeconds
                         : key == "loupeSize"  ? s.loupeSize
                         : key == "loupeZoom"  ? s.loupeZoom
                                               : s.cleanupDays;
    EXPECT_EQ(got, c.loaded) << c.key << "=" << c.written;
  }
}

// The argument reader refuses, with a message, the same kinds of input that a settings file
// silently replaces with the defaults.
TEST(SettingsJson, ArgumentReaderReportsTheFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"theme":"Dark"})", "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"helperStyle":"ring"})", "unknown variant `ring`, expected `palette` or `wheel`"},
      {R"({"theme":"dark","theme":"dark"})", "duplicate field `theme`"},
      {R"({"loupeZoom":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"loupeZoom":4.0})", "invalid type: floating point `4.0`, expected u32"},
      {R"([])", "invalid type: sequence, expected struct Settings"},
  };
  for (const Case& c : cases) {
    auto s = settings_from_json(*json::parse(c.text));
    ASSERT_FALSE(s.ok()) << c.text;
    EXPECT_EQ(s.error(), c.error);
  }
  // The argument form keeps values as sent: no merge, no clamping.
  auto sent = settings_from_json(*json::parse(R"({"shortcuts":{},"delaySeconds":0})"));
  ASSERT_TRUE(sent.ok());
  EXPECT_TRUE(sent->shortcuts.empty());
  EXPECT_EQ(sent->delaySeconds, 0u);
}

TEST(SettingsJson, CompactFormForThePages) {
  std::string text;
  // The compact style writes no spaces or newlines, keeps the file's key order and lists only the
  // shortcuts present.
  json::Writer out(text, json::Writer::Style::compact);
  Settings s = default_settings();
  s.shortcuts = {{"zone", "Ctrl+Alt+S"}};
  ASSERT_TRUE(write_settings_json(out, s).ok());
  EXPECT_EQ(text,
            R"({"theme":"system","helperStyle":"palette","shortcuts":{"zone":"Ctrl+Alt+S"},"delaySeconds":3,)"
            R"("copyAfterCapture":false,"notifyAfterCapture":true,"launchAtStartup":false,"capturesDir":null,)"
            R"("checkUpdates":true,"loupeSize":120,"loupeZoom":8,"cleanupDays":0})");
}

TEST(SettingsPath, InThePerUserConfigurationFolder) {
  testing::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
  EXPECT_EQ(settings_path(), std::filesystem::path("/cfg/ch.tilora.app/settings.json"));
  testing::ScopedEnv home("HOME", std::nullopt);
  testing::ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
  // With neither HOME nor XDG_CONFIG_HOME set there is no settings path, so loading gives the
  // defaults and writing fails with the fixed message.
  EXPECT_FALSE(settings_path().has_value());
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_EQ(write_settings_file(default_settings()).error(), "dossier de configuration introuvable");
}

TEST(ApplyTheme, SystemForcesNothing) {
  std::vector<std::optional<Theme>> calls;
  const ThemeApplier setter = [&calls](std::optional<Theme> forced) { calls.push_back(forced); };
  // system passes nullopt, so nothing is forced; light and dark are passed on as forced themes.
  apply_theme(setter, Theme::system);
  apply_theme(setter, Theme::light);
  apply_theme(setter, Theme::dark);
  EXPECT_EQ(calls, (std::vector<std::optional<Theme>>{std::nullopt, Theme::light, Theme::dark}));
  apply_theme(nullptr, Theme::dark);  // no platform theme yet: nothing happens
}

}  // namespace
}  // namespace tilora
