// Single instance across real processes: each copy is the probe program, a stand-in for the
// program's start-up, run with XDG_RUNTIME_DIR, XDG_DATA_HOME (the library) and XDG_CACHE_HOME
// pointing at temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/single_instance_socket.h"
#include "support/services_support.h"

namespace tilora {
namespace {

using namespace services_test;

// Changes to a probe's environment: "NAME=value" sets a variable, "NAME" alone removes it.
using EnvChanges = std::vector<std::string>;

std::vector<std::string> changed_environment(const EnvChanges& changes) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::set<std::string> changed;
  for (const auto& change : changes) changed.insert(name_of(change));
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!changed.count(name_of(*entry))) environment.emplace_back(*entry);
  }
  for (const auto& change : changes) {
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  return environment;
}

// A running probe whose standard output is read line by line.
class Probe {
 public:
  explicit Probe(const std::vector<std::string>& args, const EnvChanges& env = {}) {
    const std::vector<std::string> environment = changed_environment(env);
    std::vector<char*> argv{const_cast<char*>(SINGLE_INSTANCE_PROBE)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execve(SINGLE_INSTANCE_PROBE, argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  ~Probe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fclose(output_);
  }

  // The next line without its line break; empty at the end of the output.
  std::string line() {
    char* buffer = nullptr;
    size_t size = 0;
    const ssize_t length = getline(&buffer, &size, output_);
    std::string text(buffer ? buffer : "", length > 0 ? static_cast<size_t>(length) : 0);
    free(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // The exit code once the probe has ended.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void kill_hard() {
    kill(pid_, SIGKILL);
    wait();
  }
  void signal(int number) { kill(pid_, number); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
  }
  std::string socket_path() const { return (runtime_ / "ch.tilora.app.sock").string(); }
  std::filesystem::path library() const { return data_ / "ch.tilora.app" / "captures"; }
  std::filesystem::path library_lock() const { return library() / ".tilora.lock"; }

  TempDir runtime_;
  TempDir data_;
  TempDir cache_;
  // How a start may find its environment on one library: the desktop session's, a cron job's
  // or an ssh shell's without a runtime folder, another session's runtime folder.
  const EnvChanges desktop_ = {};
  const EnvChanges no_runtime_ = {"XDG_RUNTIME_DIR"};
};

// Every file under `dir` with its bytes: what a start that leaves the library alone must not
// change.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> contents;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    std::ifstream file(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    contents[it->path().lexically_relative(dir).string()] = bytes.str();
  }
  return contents;
}

TEST_F(SingleInstanceTest, ASecondStartHandsItsArgumentsOverAndEnds) {
  Probe first({"--hidden"});
  ASSERT_EQ(first.line(), "first");

  Probe second({"--capture", "zone", "", "éàü ✓", "two words"});
  EXPECT_EQ(second.line(), "handed-over");
  EXPECT_EQ(second.wait(), 0);

  EXPECT_EQ(first.line(), "args 5");
  for (const char* expected : {"arg --capture", "arg zone", "arg ", "arg éàü ✓", "arg two words"}) {
    EXPECT_EQ(first.line(), expected);
  }
}

TEST_F(SingleInstanceTest, AStartAfterTheFirstEndedBecomesTheFirst) {
  {
    Probe first({});
    ASSERT_EQ(first.line(), "first");
    Probe stopper({"quit"});
    EXPECT_EQ(stopper.line(), "handed-over");
    EXPECT_EQ(first.line(), "args 1");
    EXPECT_EQ(first.line(), "arg quit");
    EXPECT_EQ(first.wait(), 0);
  }
  Probe third({});
  EXPECT_EQ(third.line(), "first");
  // A copy killed outright leaves its socket behind; the next start replaces it.
  third.kill_hard();
  struct stat info;
  ASSERT_EQ(stat(socket_path().c_str(), &info), 0);
  Probe fourth({});
  EXPECT_EQ(fourth.line(), "first");
  Probe fifth({"--gallery"});
  EXPECT_EQ(fifth.line(), "handed-over");
  EXPECT_EQ(fourth.line(), "args 1");
}

// The launcher's check: it hands over to the copy that owns the library, and otherwise claims
// nothing and creates nothing, so the program it then becomes can claim the single instance
// itself.
TEST_F(SingleInstanceTest, HandOverWithoutClaimingReachesOnlyARunningCopy) {
  {
    SocketSingleInstance launcher;
    auto handed = launcher.hand_over_to_running_copy({"--capture", "screen"});
    ASSERT_TRUE(handed.ok()) << handed.error();
    EXPECT_FALSE(*handed);
  }
  struct stat info;
  EXPECT_NE(stat(socket_path().c_str(), &info), 0);  // nothing listens
  EXPECT_TRUE(folder_contents(data_.path()).empty()) << "the launcher made the library";
  Probe first({});
  ASSERT_EQ(first.line(), "first");  // the lock was left free

  for (const auto& env : {desktop_, no_runtime_}) {
    if (env.empty()) {
      setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    SCOPED_TRACE(env.empty() ? "desktop" : "no runtime folder");
    SocketSingleInstance launcher;
    auto handed = launcher.hand_over_to_running_copy({"--capture", "screen"});
    ASSERT_TRUE(handed.ok()) << handed.error();
    EXPECT_TRUE(*handed);
    if (!*handed) continue;
    EXPECT_EQ(first.line(), "args 2");
    EXPECT_EQ(first.line(), "arg --capture");
    EXPECT_EQ(first.line(), "arg screen");
  }
}

// Two copies on one library would each write the index over the other's. Whatever the
// environments of the two starts, the later one hands over to the one that runs.
TEST_F(SingleInstanceTest, OneLibraryHasOneRunningCopyWhateverTheEnvironment) {
  TempDir other_runtime;
  TempDir other_cache;
  const std::filesystem::path data_link = other_cache / "data";
  std::filesystem::create_directory_symlink(data_.path(), data_link);
  struct Case {
    const char* what;
    EnvChanges first;
    EnvChanges later;
  };
  const Case cases[] = {
      {"a runtime folder, then none", desktop_, no_runtime_},
      {"no runtime folder, then one", no_runtime_, desktop_},
      {"two runtime folders", desktop_, {"XDG_RUNTIME_DIR=" + other_runtime.path().string()}},
      {"no runtime folder, two cache folders", no_runtime_,
       {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME=" + other_cache.path().string()}},
      {"the data folder through a link", desktop_, {"XDG_RUNTIME_DIR", "XDG_DATA_HOME=" + data_link.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Probe first({"--hidden"}, c.first);
    ASSERT_EQ(first.line(), "first");
    Probe later({"--capture", "screen"}, c.later);
    const std::string seen = later.line();
    EXPECT_EQ(seen, "handed-over");
    if (seen != "handed-over") continue;  // a second running copy: both end with the probes
    EXPECT_EQ(later.wait(), 0);
    EXPECT_EQ(first.line(), "args 2");
    EXPECT_EQ(first.line(), "arg --capture");
    EXPECT_EQ(first.line(), "arg screen");

    Probe stopper({"quit"}, c.later);
    EXPECT_EQ(stopper.line(), "handed-over");
    EXPECT_EQ(first.line(), "args 1");
    EXPECT_EQ(first.line(), "arg quit");
    EXPECT_EQ(first.wait(), 0);
  }
}

TEST_F(SingleInstanceTest, StartsAtTheSameInstantWithDifferentEnvironmentsLeaveOneRunningCopy) {
  constexpr int kStarts = 8;
  std::vector<std::unique_ptr<Probe>> probes;
  for (int i = 0; i < kStarts; ++i) {
    probes.push_back(std::make_unique<Probe>(std::vector<std::string>{"start", std::to_string(i)},
                                             i % 2 ? no_runtime_ : desktop_));
  }
  int first = -1;
  std::set<std::string> expected;
  for (int i = 0; i < kStarts; ++i) {
    const std::string seen = probes[i]->line();
    if (seen == "first") {
      EXPECT_EQ(first, -1) << "two running copies: " << first << " and " << i;
      first = i;
    } else {
      EXPECT_EQ(seen, "handed-over") << i;
      expected.insert("arg " + std::to_string(i));
    }
  }
  ASSERT_NE(first, -1);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kStarts - 1));
  // Each later start's arguments arrived once.
  std::set<std::string> received;
  for (int i = 0; i < kStarts - 1; ++i) {
    EXPECT_EQ(probes[first]->line(), "args 2");
    EXPECT_EQ(probes[first]->line(), "arg start");
    received.insert(probes[first]->line());
  }
  EXPECT_EQ(received, expected);
}

// A copy killed outright leaves its record behind, naming a socket no one listens on; the
// lock went with it. The next start owns the library whatever its environment, and those after
// it reach that one.
TEST_F(SingleInstanceTest, AfterAKilledCopyTheNextStartOwnsTheLibrary) {
  pid_t killed = 0;
  {
    Probe first({}, desktop_);
    ASSERT_EQ(first.line(), "first");
    killed = first.pid();
    first.kill_hard();
  }
  std::ifstream file(library_lock());
  std::string left((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(left, std::to_string(killed) + " " + socket_path() + "\n");

  Probe next({}, no_runtime_);
  ASSERT_EQ(next.line(), "first");
  Probe later({"--gallery"}, desktop_);
  ASSERT_EQ(later.line(), "handed-over");
  EXPECT_EQ(next.line(), "args 1");
  EXPECT_EQ(next.line(), "arg --gallery");
}

// A copy holds the library but cannot be reached: it is stopped, or the record names a socket
// that another process answers on (a copy on another library that took the name a killed
// copy had). A later start says so and ends, and leaves the library and that other copy alone,
// even once the stopped copy runs again.
TEST_F(SingleInstanceTest, WhenTheLibrarysOwnerCannotBeReachedALaterStartSaysSoAndEnds) {
  TempDir elsewhere;
  const EnvChanges other_library = {"XDG_DATA_HOME=" + elsewhere.path().string()};
  const std::string refusal = "error une copie de Tilora déjà lancée utilise la bibliothèque " +
                              library().string() + " mais ne répond pas";
  for (const bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped owner" : "a record naming another copy");
    // `reachable`: the copy the later start must not hand its arguments to.
    std::unique_ptr<Probe> reachable;
    int held = -1;
    if (stopped) {
      reachable = std::make_unique<Probe>(std::vector<std::string>{}, desktop_);
      ASSERT_EQ(reachable->line(), "first");
      reachable->signal(SIGSTOP);
    } else {
      reachable = std::make_unique<Probe>(std::vector<std::string>{}, other_library);
      ASSERT_EQ(reachable->line(), "first");
      // The library's lock, held with the record of a process that listens nowhere.
      std::filesystem::create_directories(library());
      held = open(library_lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
      const std::string record = std::to_string(getpid()) + " " + socket_path() + "\n";
      ASSERT_EQ(ftruncate(held, 0), 0);
      ASSERT_EQ(write(held, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    }
    const auto before = folder_contents(data_.path());

    Probe later({"--capture", "screen"}, no_runtime_);
    const std::string seen = later.line();
    EXPECT_EQ(seen, refusal);
    if (seen == refusal) {
      EXPECT_EQ(later.wait(), 1);
    }
    EXPECT_EQ(folder_contents(data_.path()), before);

    if (stopped) reachable->signal(SIGCONT);
    if (held >= 0) close(held);
    Probe stopper({"quit"}, stopped ? desktop_ : other_library);
    EXPECT_EQ(stopper.line(), "handed-over");
    EXPECT_EQ(reachable->line(), "args 1");  // not the refused start's arguments
    EXPECT_EQ(reachable->line(), "arg quit");
    EXPECT_EQ(reachable->wait(), 0);
  }
}

// Only a regular file of the library is taken for its lock.
TEST_F(SingleInstanceTest, ALibraryLockThatIsNotAFileIsRefused) {
  const std::filesystem::path target = data_ / "target";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"link", [&] { std::filesystem::create_symlink(target, library_lock()); }},
      {"folder", [&] { std::filesystem::create_directory(library_lock()); }},
      {"pipe", [&] { ASSERT_EQ(mkfifo(library_lock().c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(library());
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(library());
    c.make();
    SocketSingleInstance instance;
    auto claimed = instance.claim_or_hand_over({});
    ASSERT_FALSE(claimed.ok());
    EXPECT_EQ(claimed.error().rfind("verrou de la bibliothèque", 0), 0u) << claimed.error();
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

// Without a runtime folder, a private folder in the user's own cache folder: a name in /tmp
// that another user took first must not stop the program from starting.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderAPrivateFolderInTheCacheIsUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  TempDir cache;
  setenv("XDG_CACHE_HOME", (cache / "cache").c_str(), 1);
  const std::string identifier = "ch.tilora.test-" + std::to_string(getpid());
  // What another user could plant at the old guessable place.
  const std::string guessable = "/tmp/" + identifier + "-" + std::to_string(getuid());
  std::FILE* planted = std::fopen(guessable.c_str(), "w");
  ASSERT_NE(planted, nullptr);
  std::fclose(planted);

  SocketSingleInstance instance(identifier);
  auto first = instance.claim_or_hand_over({});
  std::remove(guessable.c_str());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(*first);
  struct stat info;
  for (const auto& dir : {cache / "cache", cache / "cache" / identifier, cache / "cache" / identifier / "run"}) {
    ASSERT_EQ(lstat(dir.c_str(), &info), 0) << dir;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  EXPECT_EQ(lstat((cache / "cache" / identifier / "run" / (identifier + ".sock")).c_str(), &info), 0);
}

// $XDG_RUNTIME_DIR is used only as the user's own folder that no one else can write in: in
// any other, another user could take the lock first and keep the program from starting. Such
// a folder is passed over for the private folder in the cache.
TEST_F(SingleInstanceTest, ARuntimeFolderThatOthersCouldWriteInIsPassedOver) {
  TempDir cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const std::string identifier = "ch.tilora.test-" + std::to_string(getpid());
  const std::filesystem::path runtime = runtime_ / "runtime";
  const std::filesystem::path elsewhere = runtime_ / "elsewhere";
  const std::filesystem::path fallback = cache / identifier / "run";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool used;
  };
  std::vector<Case> cases = {
      {"own, closed", [&] { mkdir(runtime.c_str(), 0700); }, true},
      {"own, readable by others", [&] { mkdir(runtime.c_str(), 0700); chmod(runtime.c_str(), 0755); }, true},
      {"writable by all", [&] { mkdir(runtime.c_str(), 0700); chmod(runtime.c_str(), 01777); }, false},
      {"writable by the group", [&] { mkdir(runtime.c_str(), 0700); chmod(runtime.c_str(), 0770); }, false},
      {"a link to a closed folder",
       [&] {
         mkdir(elsewhere.c_str(), 0700);
         std::filesystem::create_directory_symlink(elsewhere, runtime);
       },
       false},
  };
  if (getuid() == 0) {
    cases.push_back({"another user's", [&] {
                       mkdir(runtime.c_str(), 0700);
                       ASSERT_EQ(chown(runtime.c_str(), 65534, 65534), 0);
                     },
                     false});
  }
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(runtime);
    std::filesystem::remove_all(elsewhere);
    c.make();
    // What another user would do in a folder open to them: take the lock first.
    int taken = -1;
    if (!c.used) {
      taken = open((runtime / (identifier + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      ASSERT_GE(taken, 0);
      ASSERT_EQ(flock(taken, LOCK_EX | LOCK_NB), 0);
    }
    {
      SocketSingleInstance instance(identifier);
      auto claimed = instance.claim_or_hand_over({});
      ASSERT_TRUE(claimed.ok()) << claimed.error();
      EXPECT_TRUE(*claimed);
      struct stat info;
      const std::filesystem::path socket = (c.used ? runtime : fallback) / (identifier + ".sock");
      EXPECT_EQ(lstat(socket.c_str(), &info), 0) << socket;
      EXPECT_TRUE(S_ISSOCK(info.st_mode)) << socket;
    }
    if (taken >= 0) close(taken);
  }
}

TEST_F(SingleInstanceTest, APrivateFolderThatIsNotOursOrNotPrivateIsRefused) {
  unsetenv("XDG_RUNTIME_DIR");
  TempDir cache;
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const std::string identifier = "ch.tilora.test-" + std::to_string(getpid());
  const std::filesystem::path run = cache / identifier / "run";
  std::filesystem::create_directories(cache / identifier);
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"file", [&] { std::fclose(std::fopen(run.c_str(), "w")); }},
      {"link", [&] { std::filesystem::create_directory_symlink(cache.path(), run); }},
      {"open folder", [&] { mkdir(run.c_str(), 0700); chmod(run.c_str(), 0750); }},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(run);
    c.make();
    SocketSingleInstance instance(identifier);
    auto claimed = instance.claim_or_hand_over({});
    ASSERT_FALSE(claimed.ok()) << c.what;
    EXPECT_EQ(claimed.error(), "dossier d'exécution non sûr : " + run.string()) << c.what;
  }
}

// Idle connections (a stuck or hostile local program) must not keep a later copy from handing
// its arguments over: they are dropped after a short while, a new connection takes the place
// of the oldest, and the later copy asks again when its connection is closed unanswered.
TEST_F(SingleInstanceTest, IdleConnectionsNeitherBlockNorRefuseALaterCopy) {
  Probe first({});
  ASSERT_EQ(first.line(), "first");
  auto connect_idle = [&] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<int> idle;
    for (int i = 0; i < 16; ++i) idle.push_back(connect_idle());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // all taken by the first copy
    Probe later({"round", std::to_string(round)});
    EXPECT_EQ(later.line(), "handed-over") << round;
    EXPECT_EQ(first.line(), "args 2");
    EXPECT_EQ(first.line(), "arg round");
    EXPECT_EQ(first.line(), "arg " + std::to_string(round));
    for (int fd : idle) close(fd);
  }

  // An idle peer is dropped: it reads the end of the stream, long before a user would notice.
  const int fd = connect_idle();
  const timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  char byte = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  close(fd);
}

enum Reply { kAnswered = 0, kUnanswered = 1 };

// Sends raw bytes to the first copy as `uid` would: kAnswered, kUnanswered once the bytes were
// sent, another number when the child could not get that far.
int send_as(const std::string& socket_path, const std::string& bytes, uid_t uid) {
  const pid_t child = fork();
  if (child == 0) {
    if (uid != getuid() && setuid(uid) != 0) _exit(2);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
    // The first copy may drop a refused peer before its bytes are all sent: unanswered too.
    if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) _exit(1);
    char ack = 0;
    _exit(recv(fd, &ack, 1, 0) == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string message(const std::vector<std::string>& args, uint32_t count_override = UINT32_MAX) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string bytes = "TLR1" + u32(count_override != UINT32_MAX ? count_override : static_cast<uint32_t>(args.size()));
  for (const auto& arg : args) bytes += u32(static_cast<uint32_t>(arg.size())) + arg;
  return bytes;
}

TEST_F(SingleInstanceTest, OnlyWellFormedMessagesOfTheSameUserAreTaken) {
  Probe first({});
  ASSERT_EQ(first.line(), "first");
  // Open the way for another user, so that only our check of the peer stands.
  chmod(runtime_.path().c_str(), 0755);
  chmod(socket_path().c_str(), 0777);

  EXPECT_EQ(send_as(socket_path(), message({"from-nobody"}), 65534), kUnanswered);
  EXPECT_EQ(send_as(socket_path(), "XXXX" + message({"bad-magic"}).substr(4), getuid()), kUnanswered);
  EXPECT_EQ(send_as(socket_path(), message({}, 257), getuid()), kUnanswered);
  EXPECT_EQ(send_as(socket_path(), message({std::string(64 * 1024 + 1, 'x')}), getuid()), kUnanswered);
  EXPECT_EQ(send_as(socket_path(), message({"trailing"}) + "junk", getuid()), kUnanswered);
  // Limits themselves are fine.
  EXPECT_EQ(send_as(socket_path(), message({std::string(64 * 1024, 'y')}), getuid()), kAnswered);
  EXPECT_EQ(first.line(), "args 1");
  EXPECT_EQ(first.line().size(), 4 + 64u * 1024);
  Probe later({"ok"});
  EXPECT_EQ(later.line(), "handed-over");
  EXPECT_EQ(first.line(), "args 1");
  EXPECT_EQ(first.line(), "arg ok");
}

TEST_F(SingleInstanceTest, TooManyArgumentsAreRefusedByTheLaterCopy) {
  Probe first({});
  ASSERT_EQ(first.line(), "first");
  Probe later(std::vector<std::string>(257, "a"));
  EXPECT_EQ(later.line(), "error trop d'arguments pour la copie déjà lancée");
  EXPECT_EQ(later.wait(), 1);
}

}  // namespace
}  // namespace tilora
