#include "updater/updater.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_dirs.h"
#include "updater/update_description.h"

extern char** environ;

namespace tilora::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

constexpr const char* kExe = "bin/tilora";
constexpr const char* kExtension = "lib/tilora/web-extensions/libtilora-web-extension.so";

// Runs a program with fixed arguments; its output goes to /dev/null. Returns the exit status.
int run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64_of_file(const fs::path& path) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = read_text(path);
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = uint8_t(in[i]) << 16;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Everything a test needs, made once per test process: a certificate for 127.0.0.1, two key
// pairs, signed packages and descriptions, and the server over them.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    const fs::path d = dir_->path();
    www_ = d / "www";
    fs::create_directories(www_);
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", (d / "key.pem").string(), "-out", (d / "cert.pem").string(), "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    for (const char* who : {"trusted", "other"}) {
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (d / (std::string(who) + ".pub")).string(), "-s",
                     (d / (std::string(who) + ".key")).string()}),
                0);
    }
    pubkey_ = base64_of_file(d / "trusted.pub");

    // The new release's files, packed at their install-relative paths.
    write_text(d / "pkg" / kExe, "#!/bin/sh\necho new\n");
    write_text(d / "pkg" / kExtension, "new extension");
    ASSERT_EQ(run({"tar", "-czf", (www_ / "good.tar.gz").string(), "-C", (d / "pkg").string(), kExe, kExtension}), 0);
    write_text(d / "odd" / kExe, "#!/bin/sh\necho new\n");
    write_text(d / "odd" / kExtension, "new extension");
    write_text(d / "odd" / "bin/extra", "unexpected");
    ASSERT_EQ(run({"tar", "-czf", (www_ / "odd.tar.gz").string(), "-C", (d / "odd").string(), kExe, kExtension,
                   "bin/extra"}),
              0);
    ASSERT_EQ(run({"tar", "-czf", (www_ / "partial.tar.gz").string(), "-C", (d / "pkg").string(), kExe}), 0);
    fs::copy_file(www_ / "good.tar.gz", www_ / "tampered.tar.gz");
    {
      // One byte changed after signing.
      std::string bytes = read_text(www_ / "tampered.tar.gz");
      bytes[bytes.size() / 2] ^= 0x55;
      write_text(www_ / "tampered.tar.gz", bytes);
    }

    const auto sign = [&](const std::string& file, const char* key, const std::string& out, bool legacy) {
      std::vector<std::string> args = {"minisign", "-S", "-s", (d / key).string(), "-m", (www_ / file).string(),
                                       "-x", (d / out).string(), "-t", "tilora test release"};
      if (legacy) args.insert(args.begin() + 2, "-l");
      ASSERT_EQ(run(args), 0);
    };
    sign("good.tar.gz", "trusted.key", "good.minisig", false);
    sign("good.tar.gz", "trusted.key", "good-legacy.minisig", true);
    sign("good.tar.gz", "other.key", "good-other.minisig", false);
    sign("odd.tar.gz", "trusted.key", "odd.minisig", false);
    sign("partial.tar.gz", "trusted.key", "partial.minisig", false);
    {
      // The trusted comment edited after signing: the signature over the bytes still holds.
      std::string sig = read_text(d / "good.minisig");
      const size_t at = sig.find("tilora test release");
      sig.replace(at, 6, "evil  ");
      write_text(d / "good-comment.minisig", sig);
    }

    start_server();
  }

  static void start_server() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The aborted transfers make the server complain; the tests judge by the client's side.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path d = dir_->path();
    std::vector<std::string> args = {TILORA_PYTHON3, TILORA_UPDATE_SERVER_SCRIPT, www_.string(),
                                     (d / "cert.pem").string(), (d / "key.pem").string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    ASSERT_EQ(fscanf(lines, "%d %d", &https_port_, &http_port_), 2);
    fclose(lines);
  }

  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    delete dir_;
  }

  void SetUp() override {
    // The running copy the updates go over, and a folder for the downloads of this test.
    install_root_ = dir_->path() / ("installed-" + std::to_string(counter_++));
    write_text(install_root_ / kExe, "old program");
    write_text(install_root_ / kExtension, "old extension");
    fs::permissions(install_root_ / kExe, fs::perms(0755));
    downloads_ = dir_->path() / ("downloads-" + std::to_string(counter_));
    fs::create_directories(downloads_);
  }

  static std::string https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(https_port_) + "/" + path;
  }
  static std::string http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(http_port_) + "/" + path;
  }

  UpdaterConfig config(const std::string& endpoint = https("tilora.json")) const {
    UpdaterConfig c;
    c.endpoint = endpoint;
    c.public_key_base64 = pubkey_;
    c.current_version = "0.1.2";
    c.ca_file = dir_->path() / "cert.pem";
    c.temp_root = downloads_;
    c.download_stall = std::chrono::milliseconds(400);
    return c;
  }

  static std::string signature(const std::string& minisig) { return base64_of_file(dir_->path() / minisig); }

  static void publish(const std::string& name, const std::string& version, const std::string& package_url,
                      const std::string& minisig = "good.minisig", const std::string& extra = "") {
    write_text(www_ / name, R"({"version":")" + version + R"(",)" + extra + R"("platforms":{"linux-x86_64":{"url":")" +
                                package_url + R"(","signature":")" + signature(minisig) + R"("}}})");
  }

  UpdateOffer offer(const std::string& url, const std::string& minisig) const {
    return UpdateOffer{"0.2.0", "", "", url, signature(minisig)};
  }

  InstalledCopy copy() const {
    auto found = find_installed_copy(install_root_ / kExe, {{kExe, 0755}, {kExtension, 0644}});
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
    return *found;
  }

  // Nothing new installed, nothing left behind.
  void expect_untouched() const {
    EXPECT_EQ(read_text(install_root_ / kExe), "old program");
    EXPECT_EQ(read_text(install_root_ / kExtension), "old extension");
    for (const fs::path& folder : {install_root_ / "bin", (install_root_ / kExtension).parent_path()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tilora-update-")) << entry.path();
      }
    }
    EXPECT_TRUE(fs::is_empty(downloads_)) << "a download was left in " << downloads_;
  }

  // Downloads and installs as the page does; the first failure is returned.
  Status download_and_install(const Updater& updater, const UpdateOffer& o) const {
    auto package = updater.download(o, {});
    if (!package) return std::move(package).take_error();
    return updater.install(**package, copy());
  }

  static inline TempDir* dir_ = nullptr;
  static inline fs::path www_;
  static inline std::string pubkey_;
  static inline pid_t server_ = 0;
  static inline int https_port_ = 0;
  static inline int http_port_ = 0;
  static inline int counter_ = 0;
  fs::path install_root_;
  fs::path downloads_;
};

TEST_F(UpdaterTest, OffersOnlyAStrictlyNewerVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  const Case cases[] = {{"0.2.0", true}, {"0.1.3-beta.1", true}, {"0.1.2", false},
                        {"0.1.1", false}, {"0.1.2-rc.1", false}, {"0.0.9", false}};
  for (const Case& c : cases) {
    const std::string name = std::string("v-") + c.version + ".json";
    publish(name, c.version, https("good.tar.gz"));
    auto result = Updater(config(https(name))).check(std::chrono::milliseconds(15'000));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->has_value(), c.offered) << c.version;
  }
}

TEST_F(UpdaterTest, OfferCarriesDateNotesAndThePackage) {
  publish("full.json", "0.2.0", https("good.tar.gz"), "good.minisig",
          R"("pub_date":"2026-03-05T09:00:00Z","notes":"- <b>Plus</b> rapide\n- Corrections",)");
  auto result = Updater(config(https("full.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  const UpdateOffer& o = **result;
  EXPECT_EQ(o.version, "0.2.0");
  EXPECT_EQ(o.date, "2026-03-05T09:00:00Z");
  EXPECT_EQ(o.notes, "- <b>Plus</b> rapide\n- Corrections");
  EXPECT_EQ(o.url, https("good.tar.gz"));
}

TEST_F(UpdaterTest, NoOfferWithoutAPackageForThisPlatform) {
  write_text(www_ / "mac.json", R"({"version":"9.0.0","platforms":{"darwin-aarch64":{"url":")" +
                                    https("good.tar.gz") + R"(","signature":"x"}}})");
  auto result = Updater(config(https("mac.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
}

TEST_F(UpdaterTest, CheckRefusesPlainHttpUntrustedServersAndBadDescriptions) {
  publish("tilora.json", "0.2.0", https("good.tar.gz"));
  write_text(www_ / "broken.json", R"({"version":"0.2.0","platforms":)");
  write_text(www_ / "http-package.json", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" +
                                             http("good.tar.gz") + R"(","signature":"x"}}})");
  std::string big(300 * 1024, ' ');
  write_text(www_ / "big.json", big + R"({"version":"0.2.0","platforms":{}})");

  // A redirect that stays on HTTPS is followed.
  auto followed = Updater(config(https("redirect-to-https/tilora.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_TRUE(followed->has_value());

  UpdaterConfig untrusted = config();
  untrusted.ca_file.reset();
  const std::pair<UpdaterConfig, const char*> refused[] = {
      {config(http("tilora.json")), "plain HTTP"},
      {config(https("redirect-to-http/tilora.json")), "redirect to HTTP"},
      {untrusted, "certificate not trusted"},
      {config(https("missing.json")), "404"},
      {config(https("broken.json")), "unreadable JSON"},
      {config(https("http-package.json")), "package over HTTP"},
      {config(https("big.json")), "description over the size cap"},
  };
  for (const auto& [c, why] : refused) {
    auto result = Updater(c).check(std::chrono::milliseconds(15'000));
    EXPECT_FALSE(result.ok()) << why;
  }
}

TEST_F(UpdaterTest, DownloadReportsProgressVerifiesAndInstalls) {
  for (const char* minisig : {"good.minisig", "good-legacy.minisig"}) {
    SCOPED_TRACE(minisig);
    SetUp();
    const Updater updater(config());
    std::optional<uint64_t> announced;
    uint64_t received = 0;
    int starts = 0;
    int ends = 0;
    DownloadProgress progress{[&](std::optional<uint64_t> total) {
                                announced = total;
                                ++starts;
                              },
                              [&](uint64_t piece) { received += piece; }, [&] { ++ends; }};
    auto package = updater.download(offer(https("good.tar.gz"), minisig), progress);
    ASSERT_TRUE(package.ok()) << package.error();
    const uint64_t size = fs::file_size(www_ / "good.tar.gz");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(announced, size);
    EXPECT_EQ(received, size);
    EXPECT_EQ(ends, 1);
    // The package waits readable by its owner only, and never as a program.
    struct stat st {};
    ASSERT_EQ(stat((*package)->file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(updater.install(**package, copy()).ok());
    EXPECT_EQ(read_text(install_root_ / kExe), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_text(install_root_ / kExtension), "new extension");
    EXPECT_EQ(fs::status(install_root_ / kExe).permissions() & fs::perms::all, fs::perms(0755));
    const fs::path file = (*package)->file();
    package->reset();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_empty(downloads_));
  }
}

TEST_F(UpdaterTest, EveryFailureLeavesTheOldFilesAndNothingBehind) {
  struct Case {
    const char* why;
    std::string url;
    const char* minisig;
    uint64_t max_bytes;
    const char* error_part;
  };
  constexpr uint64_t kRoomy = 512u << 20;
  const Case cases[] = {
      {"tampered package", https("tampered.tar.gz"), "good.minisig", kRoomy, "ne correspond pas au paquet"},
      {"signed with another key", https("good.tar.gz"), "good-other.minisig", kRoomy, "une autre clé"},
      {"trusted comment edited", https("good.tar.gz"), "good-comment.minisig", kRoomy, "commentaire signé"},
      {"package over the size cap", https("good.tar.gz"), "good.minisig", 64, "taille permise"},
      {"stalled download", https("stall/good.tar.gz"), "good.minisig", kRoomy, "ne répond plus"},
      {"package over plain HTTP", http("good.tar.gz"), "good.minisig", kRoomy, "HTTPS"},
      {"redirect to plain HTTP", https("redirect-to-http/good.tar.gz"), "good.minisig", kRoomy, "HTTPS"},
      {"package with an unexpected file", https("odd.tar.gz"), "odd.minisig", kRoomy, "élément inattendu : bin/extra"},
      {"package missing a file", https("partial.tar.gz"), "partial.minisig", kRoomy, "ne contient pas lib/"},
      {"missing package", https("nothing.tar.gz"), "good.minisig", kRoomy, "erreur 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();
    UpdaterConfig conf = config();
    conf.max_package_bytes = c.max_bytes;
    const Status result = download_and_install(Updater(conf), offer(c.url, c.minisig));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
    expect_untouched();
  }
}

TEST_F(UpdaterTest, RefusesACopyThatIsNotInstalled) {
  // The program run from a build tree: no web extension at its install-relative place.
  const fs::path build = dir_->path() / "build";
  write_text(build / "src/app/tilora", "built");
  auto found = find_installed_copy(build / "src/app/tilora", {{kExe, 0755}, {kExtension, 0644}});
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("copie installée"), std::string::npos) << found.error();

  fs::remove(install_root_ / kExtension);
  EXPECT_FALSE(find_installed_copy(install_root_ / kExe, {{kExe, 0755}, {kExtension, 0644}}).ok());
}

TEST_F(UpdaterTest, RefusesFilesTheUserCannotReplace) {
  if (geteuid() == 0) GTEST_SKIP() << "root may replace any file";
  fs::permissions(install_root_ / "bin", fs::perms(0555));
  auto found = find_installed_copy(install_root_ / kExe, {{kExe, 0755}, {kExtension, 0644}});
  fs::permissions(install_root_ / "bin", fs::perms(0755));
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("remplacer"), std::string::npos) << found.error();
}

}  // namespace
}  // namespace tilora::updater
