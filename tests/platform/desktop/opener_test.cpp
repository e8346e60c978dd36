// The opener launches real programs: a handler of our own (a .desktop file in a temporary data
// folder, made the default in a temporary mimeapps.list) writes each address it receives to a
// file. A stand-in FileManager1 on the session bus checks the reveal request.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/opener_gio.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

class OpenerTest : public ::testing::Test {
 protected:
  // GLib reads the XDG variables once per process: they are set before its first use.
  static void SetUpTestSuite() {
    root_ = new TempDir;
    const fs::path root = root_->path();
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);  // the MIME database; our defaults win over its apps

    write(root / "handler.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "launched").string() + "'\n");
    chmod((root / "handler.sh").c_str(), 0755);
    write(root / "data/applications/tilora-test-handler.desktop",
          "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + (root / "handler.sh").string() +
              " %u\nMimeType=text/plain;inode/directory;x-scheme-handler/tilora-test;\n");
    write(root / "config/mimeapps.list",
          "[Default Applications]\ntext/plain=tilora-test-handler.desktop\n"
          "inode/directory=tilora-test-handler.desktop\n"
          "x-scheme-handler/tilora-test=tilora-test-handler.desktop\n");
  }
  static void TearDownTestSuite() { delete root_; }
  void SetUp() override { fs::remove(launched()); }

  static fs::path launched() { return root_->path() / "launched"; }
  // Waits for the handler to have written `count` lines and returns them.
  static std::vector<std::string> launches(size_t count = 1) {
    std::vector<std::string> lines;
    pump_until([&] {
      lines.clear();
      std::istringstream in(slurp(launched()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines.size() >= count;
    });
    return lines;
  }

  static TempDir* root_;
  GioOpener opener_;
};
TempDir* OpenerTest::root_ = nullptr;

TEST_F(OpenerTest, OpenPathLaunchesTheDefaultApplicationWithTheFile) {
  const fs::path file = root_->path() / "docs/a b;$(touch x).txt";
  write(file, "hello");
  ASSERT_TRUE(opener_.open_path(file.string()).ok());
  // GIO hands a local file to a %u handler as its path.
  EXPECT_EQ(launches(), std::vector<std::string>{file.string()});
  EXPECT_FALSE(fs::exists(root_->path() / "x"));  // no shell saw the name
}

TEST_F(OpenerTest, OpenUrlLaunchesTheSchemeHandler) {
  ASSERT_TRUE(opener_.open_url("tilora-test://host/path?q=1").ok());
  EXPECT_EQ(launches(), std::vector<std::string>{"tilora-test://host/path?q=1"});
}

TEST_F(OpenerTest, ErrorsComeBackAsTexts) {
  const std::string missing = (root_->path() / "missing.txt").string();
  auto opened = opener_.open_path(missing);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "fichier introuvable : " + missing);
  auto url = opener_.open_url("not an address");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "adresse invalide : not an address");
  auto unhandled = opener_.open_url("tilora-nobody://x");
  ASSERT_FALSE(unhandled.ok());
  EXPECT_FALSE(unhandled.error().empty());
  auto revealed = opener_.reveal(missing);
  ASSERT_FALSE(revealed.ok());
  EXPECT_EQ(revealed.error(), "fichier introuvable : " + missing);
}

TEST_F(OpenerTest, RevealWithoutAFileManagerOpensTheFolder) {
  const fs::path file = root_->path() / "shots/one.png";
  write(file, "png");
  ASSERT_TRUE(opener_.reveal(file.string()).ok());
  EXPECT_EQ(launches(), std::vector<std::string>{file.parent_path().string()});
}

// A stand-in file manager, recording what it was asked to show.
class FakeFileManager {
 public:
  std::vector<std::string> shown;

 private:
  FakeBusService service_{
      "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
      [this](const std::string&, GVariant* parameters) {
        GVariantIter* uris = nullptr;
        const char* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        for (const char* uri = nullptr; g_variant_iter_loop(uris, "&s", &uri);) shown.push_back(uri);
        g_variant_iter_free(uris);
      }};
};

TEST_F(OpenerTest, RevealAsksTheFileManagerToShowTheFile) {
  const fs::path file = root_->path() / "shots/two.png";
  write(file, "png");
  FakeFileManager manager;
  // The opener waits for the answer, which this thread's main loop serves: call it from a worker.
  std::atomic<bool> done = false;
  Status revealed = err("not run");
  std::thread worker([&] {
    revealed = opener_.reveal(file.string());
    done = true;
  });
  pump_until([&] { return done.load(); });
  worker.join();
  ASSERT_TRUE(revealed.ok()) << revealed.error();
  EXPECT_EQ(manager.shown, std::vector<std::string>{uri_of(file)});
  pump_for(200ms);
  EXPECT_FALSE(fs::exists(launched()));  // the folder was not opened as well
}

}  // namespace
}  // namespace tilora
