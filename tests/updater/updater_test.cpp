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

// Declared so that run() and start_server() can pass this process's environment to their children.
extern char** environ;

namespace tilora::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Install-relative paths of the three files an installed copy is made of, as the build defines
// them; kFiles lists them for the per-file loops.
constexpr const char* kExe = TILORA_INSTALL_EXECUTABLE;
constexpr const char* kLauncher = TILORA_INSTALL_LAUNCHER;
constexpr const char* kExtension = TILORA_INSTALL_WEB_EXTENSION;
const char* const kFiles[] = {kExe, kLauncher, kExtension};

// The expected layout with modes: the two programs executable, the web extension read-only for
// group and others.
std::vector<PackageFile> layout() { return {{kExe, 0755}, {kLauncher, 0755}, {kExtension, 0644}}; }

// Runs a program with fixed arguments; its output goes to /dev/null, or its standard error to
// `errors` when given. `unset` names variables the program must not see. Returns the exit
// status, or 128 + the signal that ended it.
int run(const std::vector<std::string>& args, const fs::path& errors = {}, const std::vector<std::string>& unset = {},
        const std::vector<std::string>& set = {}) {
  // posix_spawn takes non-const char pointers; the strings outlive the spawn because args is held
  // by the caller.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  // Copies this process's environment, dropping each name in unset and each variable that set
  // assigns again, so every assigned variable appears once; for example "HOME=/x" in set drops the
  // inherited entry starting with "HOME=".
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const std::string& name : unset) dropped |= entry.starts_with(name + "=");
    for (const std::string& assignment : set) dropped |= entry.starts_with(assignment.substr(0, assignment.find('=') + 1));
    if (!dropped) env_text.push_back(entry);
  }
  for (const std::string& assignment : set) env_text.push_back(assignment);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output always goes to /dev/null; standard error is appended to `errors`, created with
  // mode 0600 if needed.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.empty() ? "/dev/null" : errors.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = 0;
  // The p variant searches PATH, so tools such as openssl, minisign, tar and strace can be named
  // without a path.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // -1 marks a failed spawn, apart from exit codes and 128 + signal.
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A process ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard base64 with '=' padding, used for the public key and the signatures placed in
// descriptions and offers. For example "ab": v is 0x616200, giving the digits 24, 22, 8, which are
// "YWI", then "=".
std::string base64_of_file(const fs::path& path) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = read_text(path);
  std::string out;
  size_t i = 0;
  // Runs while three whole bytes remain; one or two leftover bytes are handled below.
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

// Everything a test needs, made once per test process: a real install of this build, the
// next release's package made from it and signed as docs/updates.md says, older and odd
// packages, a certificate for 127.0.0.1, two key pairs, and the server over them.
class UpdaterTest : public ::testing::Test {
 protected:
  // Runs once per test process; everything it makes is shared by every test through the static
  // members.
  static void SetUpTestSuite() {
#ifndef TILORA_HAS_PROGRAM
    // A skip here skips every test of the suite.
    GTEST_SKIP() << "built without the program: no installed copy to update";
#endif
    // Heap-allocated so the folder lives for the whole suite and is removed only in
    // TearDownTestSuite.
    dir_ = new TempDir();
    const fs::path d = dir_->path();
    www_ = d / "www";
    fs::create_directories(www_);
    ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-keyout", (d / "key.pem").string(), "-out", (d / "cert.pem").string(), "-days", "1", "-subj",
                   "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}),
              0);
    for (const char* who : {"trusted", "other"}) {
      // Makes an unencrypted key pair for each of "trusted" and "other", so a package signed with
      // the other key can be refused.
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (d / (std::string(who) + ".pub")).string(), "-s",
                     (d / (std::string(who) + ".key")).string()}),
                0);
    }
    // The whole trusted .pub file, base64-encoded, is what the updater is given as its public key.
    pubkey_ = base64_of_file(d / "trusted.pub");

    // The installed copy every test starts from (stripped: the files are copied for each test).
    installed_ = d / "installed";
    // A real install of the build tree; on failure the installer's error text is shown.
    ASSERT_EQ(run({TILORA_CMAKE, "--install", TILORA_BUILD_DIR, "--prefix", installed_.string(), "--strip"},
                  d / "install.err"),
              0)
        << read_text(d / "install.err");
    // The next release: the same files with a mark of their own at the end, which neither the
    // program nor the loader reads, made into a package with the documented commands.
    const fs::path stage = d / "stage";
    for (const char* file : kFiles) {
      fs::create_directories((stage / file).parent_path());
      // The appended marker makes every file of the new release differ byte-wise from the
      // installed one, which is how is_new_release and is_old_release tell them apart.
      write_text(stage / file, read_text(installed_ / file) + "\ntilora-test-release-0.2.0\n");
      // The staged files keep the installed modes so the package carries them.
      fs::permissions(stage / file, fs::status(installed_ / file).permissions());
    }
    const auto pack = [&](const fs::path& from, const std::string& name, std::vector<std::string> files) {
      std::vector<std::string> args = {"tar", "-czf", (www_ / name).string(), "-C", from.string()};
      args.insert(args.end(), files.begin(), files.end());
      ASSERT_EQ(run(args), 0) << name;
    };
    // The old package is made from the installed copy itself; odd adds a file outside the layout
    // and partial leaves the launcher out.
    pack(stage, "tilora-0.2.0-linux-x86_64.tar.gz", {kExe, kLauncher, kExtension});
    pack(installed_, "tilora-0.1.0-linux-x86_64.tar.gz", {kExe, kLauncher, kExtension});
    write_text(stage / "bin/extra", "unexpected");
    pack(stage, "odd.tar.gz", {kExe, kLauncher, kExtension, "bin/extra"});
    pack(stage, "partial.tar.gz", {kExe, kExtension});
    fs::copy_file(www_ / "tilora-0.2.0-linux-x86_64.tar.gz", www_ / "tampered.tar.gz");
    {
      // One byte changed after signing.
      std::string bytes = read_text(www_ / "tampered.tar.gz");
      // XOR with 0x55 always changes the byte, so the tampered package no longer matches its
      // signature.
      bytes[bytes.size() / 2] ^= 0x55;
      write_text(www_ / "tampered.tar.gz", bytes);
    }

    // The documented command signs into "<package>.minisig", its trusted comment naming the
    // release; the others sign into a file of their own.
    const auto sign = [&](const std::string& file, const char* key, const std::string& out, const char* comment,
                          bool legacy = false) {
      // Without -x the signature goes beside the package in www_ as "<package>.minisig"; with -x
      // it goes into the shared folder; -t sets the trusted comment.
      std::vector<std::string> args = {"minisign", "-S", "-s", (d / key).string(), "-m", (www_ / file).string()};
      if (!out.empty()) args.insert(args.end(), {"-x", (d / out).string()});
      if (comment) args.insert(args.end(), {"-t", comment});
      // Inserted after "-S", so the legacy flag comes before the key option.
      if (legacy) args.insert(args.begin() + 2, "-l");
      ASSERT_EQ(run(args), 0) << out;
    };
    sign("tilora-0.2.0-linux-x86_64.tar.gz", "trusted.key", "", "tilora 0.2.0");
    // Copied into the shared folder because signature() reads every signature file from there.
    fs::copy_file(www_ / "tilora-0.2.0-linux-x86_64.tar.gz.minisig", d / "good.minisig");
    sign("tilora-0.2.0-linux-x86_64.tar.gz", "trusted.key", "good-legacy.minisig", "tilora 0.2.0", true);
    sign("tilora-0.2.0-linux-x86_64.tar.gz", "other.key", "good-other.minisig", "tilora 0.2.0");
    sign("tilora-0.2.0-linux-x86_64.tar.gz", "trusted.key", "good-no-version.minisig", nullptr);
    sign("tilora-0.2.0-linux-x86_64.tar.gz", "trusted.key", "beta.minisig", "tilora 0.1.3-beta.1");
    sign("tilora-0.1.0-linux-x86_64.tar.gz", "trusted.key", "old.minisig", "tilora 0.1.0");
    sign("odd.tar.gz", "trusted.key", "odd.minisig", "tilora 0.2.0");
    sign("partial.tar.gz", "trusted.key", "partial.minisig", "tilora 0.2.0");
    {
      // The trusted comment edited after signing: the signature over the bytes still holds.
      std::string sig = read_text(d / "good.minisig");
      // "tilora 0.2.0" and "tilora 0.9.0" have the same 12 characters, so only the version changes
      // and the signature over the package bytes stays valid.
      const size_t at = sig.find("tilora 0.2.0");
      sig.replace(at, 12, "tilora 0.9.0");
      write_text(d / "good-comment.minisig", sig);
    }

    start_server();
  }

  static void start_server() {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server's standard output becomes the pipe, on which it reports its ports.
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
    // The parent keeps only the read end, so reading ends if the server exits without writing.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    // The server's first output is two numbers, the HTTPS port then the HTTP port; anything else
    // fails the suite's setup.
    ASSERT_EQ(fscanf(lines, "%d %d", &https_port_, &http_port_), 2);
    fclose(lines);
  }

  static void TearDownTestSuite() {
    // server_ is still 0 when the suite was skipped or failed before the spawn.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    delete dir_;
  }

  // Called by gtest before each test, and again by the looping tests so each case starts from a
  // fresh copy and download folder.
  void SetUp() override {
    // The running copy the updates go over, and a folder for the downloads of this test.
    install_root_ = dir_->path() / ("installed-" + std::to_string(counter_++));
    fs::copy(installed_, install_root_, fs::copy_options::recursive);
    // counter_ was already incremented, so for example installed-0 pairs with downloads-1; the
    // names stay unique either way.
    downloads_ = dir_->path() / ("downloads-" + std::to_string(counter_));
    fs::create_directories(downloads_);
  }

  static bool is_new_release(const fs::path& root) {
    for (const char* file : kFiles) {
      if (read_text(root / file) != read_text(dir_->path() / "stage" / file)) return false;
    }
    return true;
  }
  static bool is_old_release(const fs::path& root) {
    for (const char* file : kFiles) {
      if (read_text(root / file) != read_text(installed_ / file)) return false;
    }
    return true;
  }
  // What an install leaves beside the copy's files while it runs.
  static std::vector<fs::path> install_leftovers(const fs::path& root) {
    std::vector<fs::path> found;
    for (const char* file : kFiles) {
      for (const auto& entry : fs::directory_iterator((root / file).parent_path())) {
        const std::string name = entry.path().filename().string();
        if ((name.starts_with(kUnpackedPrefix) || name == kJournalName) &&
            std::find(found.begin(), found.end(), entry.path()) == found.end()) {
          found.push_back(entry.path());
        }
      }
    }
    return found;
  }

  static std::string https(const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(https_port_) + "/" + path;
  }
  static std::string http(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(http_port_) + "/" + path;
  }

  // Claims to run 0.1.2 and trusts the test certificate; downloads go into this test's own folder
  // so expect_untouched can see leftovers.
  UpdaterConfig config(const std::string& endpoint = https("tilora.json")) const {
    UpdaterConfig c;
    c.endpoint = endpoint;
    c.public_key_base64 = pubkey_;
    c.current_version = "0.1.2";
    c.ca_file = dir_->path() / "cert.pem";
    c.temp_root = downloads_;
    // Roomy: the packages are a few megabytes and the machine may be busy.
    c.download_stall = std::chrono::milliseconds(10'000);
    return c;
  }

  // The whole .minisig file, base64-encoded, as a description or offer carries it.
  static std::string signature(const std::string& minisig) { return base64_of_file(dir_->path() / minisig); }

  static void publish(const std::string& name, const std::string& version, const std::string& package_url,
                      const std::string& minisig = "good.minisig", const std::string& extra = "") {
    // The JSON is built by concatenation; `extra` is inserted before "platforms" and must end with
    // a comma.
    write_text(www_ / name, R"({"version":")" + version + R"(",)" + extra + R"("platforms":{"linux-x86_64":{"url":")" +
                                package_url + R"(","signature":")" + signature(minisig) + R"("}}})");
  }

  // An offer built directly, without a check, so a test can hand download and install any version
  // and signature.
  UpdateOffer offer(const std::string& url, const std::string& minisig, const std::string& version = "0.2.0") const {
    return UpdateOffer{version, "", "", url, signature(minisig)};
  }

  InstalledCopy copy() const {
    auto found = find_installed_copy(install_root_ / kExe, layout());
    // The failure text is shown only when the copy was not found.
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error());
    return *found;
  }

  // Nothing new installed, nothing left behind.
  void expect_untouched() const {
    EXPECT_TRUE(is_old_release(install_root_));
    EXPECT_TRUE(install_leftovers(install_root_).empty());
    EXPECT_TRUE(fs::is_empty(downloads_)) << "a download was left in " << downloads_;
  }

  // Downloads and installs as the page does; the first failure is returned.
  Status download_and_install(const Updater& updater, const UpdateOffer& o) const {
    // An empty progress value is passed; a failed download is moved out as this call's error, and
    // install runs only after a download succeeded.
    auto package = updater.download(o, {});
    if (!package) return std::move(package).take_error();
    return updater.install(**package, copy());
  }

  // Inline statics shared by every test of the process; set in SetUpTestSuite and released in
  // TearDownTestSuite.
  static inline TempDir* dir_ = nullptr;
  static inline fs::path installed_;
  static inline fs::path www_;
  static inline std::string pubkey_;
  static inline pid_t server_ = 0;
  static inline int https_port_ = 0;
  static inline int http_port_ = 0;
  // Numbers the per-test folders so no two cases share a copy or a download folder.
  static inline int counter_ = 0;
  fs::path install_root_;
  fs::path downloads_;
};

constexpr const char* kGood = "tilora-0.2.0-linux-x86_64.tar.gz";
constexpr const char* kOld = "tilora-0.1.0-linux-x86_64.tar.gz";

TEST_F(UpdaterTest, OffersOnlyAStrictlyNewerVersion) {
  struct Case {
    const char* version;
    const char* minisig;
    bool offered;
  };
  // Against 0.1.2: 0.1.3-beta.1 is newer even as a prerelease, while 0.1.2-rc.1 counts as older
  // than 0.1.2 and is not offered.
  const Case cases[] = {{"0.2.0", "good.minisig", true},      {"0.1.3-beta.1", "beta.minisig", true},
                        {"0.1.2", "good.minisig", false},     {"0.1.1", "good.minisig", false},
                        {"0.1.2-rc.1", "good.minisig", false}, {"0.0.9", "old.minisig", false}};
  for (const Case& c : cases) {
    const std::string name = std::string("v-") + c.version + ".json";
    publish(name, c.version, https(kGood), c.minisig);
    // Each check gets 15 s, which leaves room on a busy machine.
    auto result = Updater(config(https(name))).check(std::chrono::milliseconds(15'000));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result->has_value(), c.offered) << c.version;
  }
}

TEST_F(UpdaterTest, OfferCarriesDateNotesAndThePackage) {
  publish("full.json", "0.2.0", https(kGood), "good.minisig",
          R"("pub_date":"2026-03-05T09:00:00Z","notes":"- <b>Plus</b> rapide\n- Corrections",)");
  auto result = Updater(config(https("full.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(result->has_value());
  const UpdateOffer& o = **result;
  EXPECT_EQ(o.version, "0.2.0");
  EXPECT_EQ(o.date, "2026-03-05T09:00:00Z");
  EXPECT_EQ(o.notes, "- <b>Plus</b> rapide\n- Corrections");
  EXPECT_EQ(o.url, https(kGood));
}

TEST_F(UpdaterTest, NoOfferWithoutAPackageForThisPlatform) {
  // Only a darwin entry is listed, so even 9.0.0 yields a successful check without an offer.
  write_text(www_ / "mac.json", R"({"version":"9.0.0","platforms":{"darwin-aarch64":{"url":")" + https(kGood) +
                                    R"(","signature":"x"}}})");
  auto result = Updater(config(https("mac.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result->has_value());
}

TEST_F(UpdaterTest, CheckRefusesPlainHttpUntrustedServersAndBadDescriptions) {
  publish("tilora.json", "0.2.0", https(kGood));
  write_text(www_ / "broken.json", R"({"version":"0.2.0","platforms":)");
  write_text(www_ / "http-package.json", R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":")" +
                                             http(kGood) + R"(","signature":"x"}}})");
  // 300 KiB of leading spaces keeps the JSON valid but puts it over the description size cap.
  std::string big(300 * 1024, ' ');
  write_text(www_ / "big.json", big + R"({"version":"0.2.0","platforms":{}})");

  // A redirect that stays on HTTPS is followed.
  auto followed = Updater(config(https("redirect-to-https/tilora.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_TRUE(followed->has_value());

  UpdaterConfig untrusted = config();
  // Without ca_file the self-signed certificate is not trusted.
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

// The description is not signed: only the package's signature says which release it is.
TEST_F(UpdaterTest, ASignedOldReleaseIsNeverPushedBack) {
  // A description that offers 0.3.0 and points at the signed 0.1.0 package: no offer.
  publish("rollback.json", "0.3.0", https(kOld), "old.minisig");
  // The check reads the release from the package's signed comment, 0.1.0, and refuses the
  // description's claim of 0.3.0.
  auto checked = Updater(config(https("rollback.json"))).check(std::chrono::milliseconds(15'000));
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find("version 0.1.0, pas de la version 0.3.0"), std::string::npos) << checked.error();

  // The same at download and at install, even for an offer made up past the check: nothing
  // is fetched (the address does not exist) and nothing is touched.
  struct Case {
    const char* why;
    const char* version;
    const char* minisig;
    const char* current;
    const char* error_part;
  };
  const Case cases[] = {
      {"old package offered as newer", "0.3.0", "old.minisig", "0.1.2", "pas de la version 0.3.0"},
      {"old package offered as itself", "0.1.0", "old.minisig", "0.1.2", "pas plus récente que 0.1.2"},
      {"the running release again", "0.2.0", "good.minisig", "0.2.0", "pas plus récente que 0.2.0"},
      {"a newer running release", "0.2.0", "good.minisig", "0.2.1", "pas plus récente que 0.2.1"},
      {"a signature that names no release", "0.2.0", "good-no-version.minisig", "0.1.2", "ne dit pas quelle version"},
      {"a comment edited to another release", "0.9.0", "good-comment.minisig", "0.1.2", "commentaire signé"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Fresh copy and download folder for each case, so expect_untouched judges only this case.
    SetUp();
    UpdaterConfig conf = config();
    conf.current_version = c.current;
    // Nothing exists at this address; each refusal must therefore come from the signature or the
    // version rules before any fetch.
    const Status result = download_and_install(Updater(conf), offer(https("nothing-here.tar.gz"), c.minisig, c.version));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
    expect_untouched();
  }

  // A package downloaded while 0.1.2 ran is not installed over a copy that is 0.2.0 by then.
  auto package = Updater(config()).download(offer(https(kGood), "good.minisig"), {});
  ASSERT_TRUE(package.ok()) << package.error();
  EXPECT_EQ((*package)->version(), "0.2.0");
  UpdaterConfig newer = config();
  newer.current_version = "0.2.0";
  // Install checks the package's version against the current version again, so the newer running
  // release refuses it.
  EXPECT_FALSE(Updater(newer).install(**package, copy()).ok());
  EXPECT_TRUE(is_old_release(install_root_));
}

TEST_F(UpdaterTest, SignedReleaseVersionReadsOnlyTheExactForm) {
  // Only "tilora " followed directly by a version is read; a trailing or doubled space, a v
  // prefix, another case or a comment of another form is refused.
  const std::pair<const char*, const char*> cases[] = {
      {"tilora 0.2.0", "0.2.0"},
      {"tilora 1.0.0-rc.1", "1.0.0-rc.1"},
      {"tilora 0.2.0 ", nullptr},
      {"tilora  0.2.0", nullptr},
      {"tilora v0.2.0", nullptr},
      {"Tilora 0.2.0", nullptr},
      {"timestamp:1700000000\tfile:tilora.tar.gz\thashed", nullptr},
      {"", nullptr},
  };
  for (const auto& [comment, version] : cases) {
    auto got = signed_release_version(comment);
    EXPECT_EQ(got.ok(), version != nullptr) << comment;
    if (got.ok() && version) {
      EXPECT_EQ(*got, version);
    }
  }
}

TEST_F(UpdaterTest, DownloadReportsProgressVerifiesAndInstallsTheRealLayout) {
  // Both signature formats, the current one and the legacy one made with -l, are accepted.
  for (const char* minisig : {"good.minisig", "good-legacy.minisig"}) {
    SCOPED_TRACE(minisig);
    SetUp();
    const Updater updater(config());
    std::optional<uint64_t> announced;
    uint64_t received = 0;
    int starts = 0;
    int ends = 0;
    // The start callback must run once with the full size, the piece callback must add up to the
    // size, and the end callback must run once.
    DownloadProgress progress{[&](std::optional<uint64_t> total) {
                                announced = total;
                                ++starts;
                              },
                              [&](uint64_t piece) { received += piece; }, [&] { ++ends; }};
    auto package = updater.download(offer(https(kGood), minisig), progress);
    ASSERT_TRUE(package.ok()) << package.error();
    const uint64_t size = fs::file_size(www_ / kGood);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(announced, size);
    EXPECT_EQ(received, size);
    EXPECT_EQ(ends, 1);
    // The package waits readable by its owner only, and never as a program.
    struct stat st {};
    ASSERT_EQ(stat((*package)->file().c_str(), &st), 0);
    // Only the owner may read and write the package, and no execute bit is set.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(updater.install(**package, copy()).ok());
    EXPECT_TRUE(is_new_release(install_root_));
    EXPECT_EQ(fs::status(install_root_ / kExe).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(install_root_ / kLauncher).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(install_root_ / kExtension).permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_TRUE(install_leftovers(install_root_).empty());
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
  // 512 MiB, far above the package size, so only the case with a 64-byte cap fails on size.
  constexpr uint64_t kRoomy = 512u << 20;
  const std::string launcher = kLauncher;
  const Case cases[] = {
      {"tampered package", https("tampered.tar.gz"), "good.minisig", kRoomy, "ne correspond pas au paquet"},
      {"signed with another key", https(kGood), "good-other.minisig", kRoomy, "une autre clé"},
      {"trusted comment edited", https(kGood), "good-comment.minisig", kRoomy, "commentaire signé"},
      {"package over the size cap", https(kGood), "good.minisig", 64, "taille permise"},
      {"stalled download", https(std::string("stall/") + kGood), "good.minisig", kRoomy, "ne répond plus"},
      {"package over plain HTTP", http(kGood), "good.minisig", kRoomy, "HTTPS"},
      {"redirect to plain HTTP", https(std::string("redirect-to-http/") + kGood), "good.minisig", kRoomy, "HTTPS"},
      {"package with an unexpected file", https("odd.tar.gz"), "odd.minisig", kRoomy, "élément inattendu : bin/extra"},
      {"package missing a file", https("partial.tar.gz"), "partial.minisig", kRoomy, "ne contient pas bin/tilora"},
      {"missing package", https("nothing.tar.gz"), "good.minisig", kRoomy, "erreur 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SetUp();
    UpdaterConfig conf = config();
    conf.max_package_bytes = c.max_bytes;
    // The stalling server waits 30 s: a short limit keeps the test quick.
    if (c.url.find("/stall/") != std::string::npos) conf.download_stall = std::chrono::milliseconds(400);
    const Status result = download_and_install(Updater(conf), offer(c.url, c.minisig));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
    expect_untouched();
  }
}

// The real installed program started after an interruption: without a display it ends once
// it has found no screen, which comes after it settled what an install left.
int start_installed_program(const fs::path& root, const fs::path& home) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  return run({(root / kLauncher).string()}, home / "stderr",
             {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
             {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
              "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
              "XDG_CACHE_HOME=" + (home / "cache").string(), "TMPDIR=" + (home / "tmp").string()});
}

// kill -9 at each step of an install, then a start of the installed program: it runs one
// release whole, the old one if the install had not committed, else the new one, and nothing
// of the install is left.
TEST_F(UpdaterTest, AnInstallKilledAtAnyStepGivesOneWholeReleaseAtTheNextStart) {
  struct Case {
    const char* step;
    std::string inject;
    bool new_release;
  };
  // strace kills the probe at the Nth call of the named system call; per the case names, a kill
  // before the journal is in place or while unpacking leaves the old release, and any later kill
  // must end with the new one.
  const Case cases[] = {
      {"before the journal is in place", "rename:signal=KILL:when=1", false},
      {"before the first file is renamed", "rename:signal=KILL:when=2", true},
      {"before the second file is renamed", "rename:signal=KILL:when=3", true},
      {"before the executable is renamed", "rename:signal=KILL:when=4", true},
      {"before the journal is removed", "unlink:signal=KILL:when=1", true},
      {"while unpacking the second file", "fchmod:signal=KILL:when=2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    SetUp();
    const int killed = run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + c.inject,
                            TILORA_INSTALL_PROBE, "install", (www_ / kGood).string(), install_root_.string()});
    // 128 + SIGKILL shows the probe was stopped by the injection rather than finishing or failing.
    ASSERT_EQ(killed, 128 + SIGKILL) << "the install was not stopped";
    // Leftovers prove the kill came in the middle of the install.
    EXPECT_FALSE(install_leftovers(install_root_).empty()) << "the kill came after the install";

    const fs::path home = dir_->path() / ("home-" + std::to_string(counter_));
    const int started = start_installed_program(install_root_, home);
    // The program's own start must not be killed here, since no injection applies to it.
    EXPECT_NE(started, 128 + SIGKILL);
    EXPECT_TRUE(c.new_release ? is_new_release(install_root_) : is_old_release(install_root_))
        << read_text(home / "stderr");
    EXPECT_TRUE(install_leftovers(install_root_).empty()) << read_text(home / "stderr");
    // It did start, and went as far as looking for a screen.
    EXPECT_NE(read_text(home / "stderr").find("DISPLAY"), std::string::npos) << read_text(home / "stderr");
  }
}

// The start that finishes a stopped install may itself be stopped: the one after it finishes.
TEST_F(UpdaterTest, AStartKilledWhileFinishingAnInstallIsFinishedByTheNext) {
  // Killed at the third rename, after the journal is in place, so the next start must finish the
  // install.
  ASSERT_EQ(run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=3",
                 TILORA_INSTALL_PROBE, "install", (www_ / kGood).string(), install_root_.string()}),
            128 + SIGKILL);
  const fs::path home = dir_->path() / "home-twice";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // The program's start is itself killed at its first rename, while finishing the install.
  const int killed = run({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=1",
                          (install_root_ / kLauncher).string()},
                         home / "stderr", {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
                         {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                          "TMPDIR=" + (home / "tmp").string()});
  ASSERT_EQ(killed, 128 + SIGKILL) << read_text(home / "stderr");
  EXPECT_FALSE(install_leftovers(install_root_).empty());
  // A third, unhindered start must complete what the two stopped runs left.
  start_installed_program(install_root_, home);
  EXPECT_TRUE(is_new_release(install_root_)) << read_text(home / "stderr");
  EXPECT_TRUE(install_leftovers(install_root_).empty()) << read_text(home / "stderr");
}

TEST_F(UpdaterTest, DownloadsOfEarlierRunsAreRemovedAtTheNextStart) {
  // One of a process that has ended, one of a process that runs (the test itself), one that
  // is not ours to judge.
  const pid_t ended = [] {
    // The child exits at once, so its process id names a process that has ended.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }();
  const fs::path stale = downloads_ / ("tilora-update-" + std::to_string(ended) + "-abc123");
  // The parent of this test process is running, so its folder is kept.
  const fs::path live = downloads_ / ("tilora-update-" + std::to_string(getppid()) + "-def456");
  const fs::path other = downloads_ / "tilora-update-notes";
  for (const fs::path& folder : {stale, live, other}) write_text(folder / "package.tar.gz", "bytes");
  // Only the ended process's folder is removed; the folder without a process id is left alone.
  EXPECT_EQ(remove_stale_downloads(downloads_), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));

  // This very process's own: a restart keeps the process id, so at a start they are stale,
  // and at the end of the program they are this run's.
  auto package = Updater(config()).download(offer(https(kGood), "good.minisig"), {});
  ASSERT_TRUE(package.ok()) << package.error();
  const fs::path file = (*package)->file();
  EXPECT_TRUE(file.parent_path().filename().string().starts_with("tilora-update-" + std::to_string(getpid()) + "-"));
  // This process's own download folder counts as stale here and is removed with its package.
  EXPECT_EQ(remove_stale_downloads(downloads_), 1);
  EXPECT_FALSE(fs::exists(file));

  // The real program removes them when it starts.
  const fs::path home = dir_->path() / "home-downloads";
  // Placed under the TMPDIR the program will see, so its start must remove it.
  write_text(home / "tmp" / ("tilora-update-" + std::to_string(ended) + "-xyz789") / "package.tar.gz", "bytes");
  start_installed_program(install_root_, home);
  EXPECT_TRUE(fs::is_empty(home / "tmp")) << read_text(home / "stderr");
}

// A journal is followed only when it names the copy's own files and unpacked files beside them.
TEST(InstallJournal, NamesOnlyTheCopysFilesAndTheirUnpackedNeighbours) {
  // Each line is a copy file, a tab and an unpacked name beginning with ".tilora-update-" and
  // something more, with no slash; every line must end with a newline, and empty text is valid.
  const std::pair<const char*, bool> cases[] = {
      {"", true},
      {"lib/tilora/tilora\t.tilora-update-aB3dE9\n", true},
      {"bin/tilora\t.tilora-update-x\nlib/tilora/tilora\t.tilora-update-y\n", true},
      {"lib/tilora/tilora\t.tilora-update-aB3dE9", false},
      {"lib/tilora/tilora .tilora-update-aB3dE9\n", false},
      {"etc/passwd\t.tilora-update-aB3dE9\n", false},
      {"../lib/tilora/tilora\t.tilora-update-aB3dE9\n", false},
      {"lib/tilora/tilora\tpackage\n", false},
      {"lib/tilora/tilora\t.tilora-update-\n", false},
      {"lib/tilora/tilora\t.tilora-update-/../../x\n", false},
  };
  const std::vector<PackageFile> files = {{"lib/tilora/tilora", 0755}, {"bin/tilora", 0755}};
  for (const auto& [text, good] : cases) EXPECT_EQ(parse_install_journal(text, files).ok(), good) << text;

  // Not followed: nothing renamed, the journal stays for someone to look at.
  TempDir dir;
  write_text(dir / "lib/tilora/tilora", "program");
  write_text(dir / "bin/tilora", "launcher");
  // The journal names a path outside the copy's folder as the unpacked file, so it is refused.
  write_text(dir / "lib/tilora/.tilora-install-journal", "lib/tilora/tilora\t../../bin/tilora\n");
  EXPECT_FALSE(finish_interrupted_install(dir.path(), files).ok());
  EXPECT_EQ(read_text(dir / "lib/tilora/tilora"), "program");
  EXPECT_EQ(read_text(dir / "bin/tilora"), "launcher");
}

TEST_F(UpdaterTest, RefusesACopyThatIsNotInstalled) {
  // The program run from a build tree: no launcher nor web extension at their install-relative places.
  const fs::path build = dir_->path() / "build";
  // Only the program exists here, without the launcher or the web extension at their
  // install-relative places.
  write_text(build / "src/app/program/tilora", "built");
  auto found = find_installed_copy(build / "src/app/program/tilora", layout());
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("copie installée"), std::string::npos) << found.error();

  // Removing one file of the layout is enough for the copy to be refused.
  fs::remove(install_root_ / kExtension);
  EXPECT_FALSE(find_installed_copy(install_root_ / kExe, layout()).ok());
}

TEST_F(UpdaterTest, RefusesFilesTheUserCannotReplace) {
  // Root ignores the folder's permission bits, so the refusal cannot be seen.
  if (geteuid() == 0) GTEST_SKIP() << "root may replace any file";
  // A read-only bin folder means its files cannot be replaced; the mode is restored before the
  // assertions so a failure still leaves the folder removable.
  fs::permissions(install_root_ / "bin", fs::perms(0555));
  auto found = find_installed_copy(install_root_ / kExe, layout());
  fs::permissions(install_root_ / "bin", fs::perms(0755));
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("remplacer"), std::string::npos) << found.error();
}

}  // namespace
}  // namespace tilora::updater
