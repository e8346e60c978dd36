// Multi-step library writes killed (or failed with a full disk) at each of their system calls
// that change names on disk, then the library loaded again as the next start loads it: no
// record, no picture and no first original may be lost at any of those points. The operation
// runs in a process of its own (library_step) under strace, which kills it on entry to the
// chosen call, before the call has any effect, or fails that call with ENOSPC.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/image_commands.h"
#include "common/durable_file.h"
#include "common/test_images.h"
#include "flow/app.h"
#include "platform/fake/fake_platform.h"
#include "store/captures_folders_memory.h"
#include "store/image_codec.h"
#include "common/test_dirs.h"
#include "store/move_journal.h"
#include "store/png_writer.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/watcher.h"

namespace tilora::testing {
namespace {

namespace fs = std::filesystem;

// Runs `argv` with its output in `output`; result: the wait status.
int run(const std::vector<std::string>& argv, const fs::path& output = "/dev/null") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

bool strace_usable() {
  static const bool usable = [] {
    const int status = run({"strace", "-f", "-qq", "-o", "/dev/null", "true"});
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return usable;
}

struct KillPoint {
  std::string syscall;
  int n;
  std::string action;  // "signal=KILL" or "error=ENOSPC"
  std::string describe() const { return syscall + " #" + std::to_string(n) + " " + action; }
};

std::vector<uint8_t> annotated_body(const std::string& document, const std::vector<uint8_t>& png) {
  const auto n = static_cast<uint32_t>(document.size());
  std::vector<uint8_t> body{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 24)};
  body.insert(body.end(), document.begin(), document.end());
  body.insert(body.end(), png.begin(), png.end());
  return body;
}

class KillPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!strace_usable()) GTEST_SKIP() << "strace cannot trace processes here";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a '/': the folder's own name must still tell the
    // cases apart, since a second volume's folder is named after it.
    std::string name = info->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("tilora-kill-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path data() const { return dir_ / "data"; }
  fs::path root() const { return data() / "captures"; }
  fs::path pictures() const { return dir_ / "pictures"; }
  fs::path folder() const { return pictures() / "Tilora"; }

  // The library as the next start loads it. The mount tables are left out: the test folders
  // are on no share.
  std::shared_ptr<Store> load(std::optional<fs::path> configured = std::nullopt) {
    auto loaded = Store::load_in(Result<fs::path>(data()), pictures(), configured);
    EXPECT_TRUE(loaded.ok()) << loaded.error();
    if (!loaded) return nullptr;
    (*loaded)->mounts().set_sources({dir_ / "no-fstab", dir_ / "no-mountinfo"});
    return *loaded;
  }

  // An empty library with captures of the given colours in `where`, ids c0, c1 and so on, each
  // the picture `draw` makes of its colour.
  std::shared_ptr<Store> fresh_library(const fs::path& where, const std::vector<uint8_t>& colours,
                                       RgbaImage (*draw)(uint8_t) = picture) {
    fs::remove_all(dir_);
    fs::create_directories(where);
    auto store = load();
    auto captures = store->captures().lock();
    for (size_t i = 0; i < colours.size(); ++i) {
      const RgbaImage image = draw(colours[i]);
      Capture c;
      c.id = "c" + std::to_string(i);
      c.path = where / (c.id + ".png");
      c.thumb = root() / "thumbs" / (c.id + ".png");
      c.created = LocalDateTime{1772716029 + static_cast<int64_t>(i), 0, 3600};
      c.width = image.width;
      c.height = image.height;
      EXPECT_TRUE(write_png(c.path, image, FileAccess::user_umask).ok());
      EXPECT_TRUE(write_png(c.thumb, picture(colours[i]), FileAccess::owner_only).ok());
      c.bytes = fs::file_size(c.path);
      captures->push_back(c);
    }
    EXPECT_TRUE(store->save_index(*captures).ok());
    return store;
  }

  static RgbaImage picture(uint8_t colour) { return solid(8, 6, colour, 255 - colour, 7); }
  static std::vector<uint8_t> png(uint8_t colour, uint32_t w = 5, uint32_t h = 4) {
    return encode_png(solid(w, h, colour)).value();
  }

  std::vector<std::string> step(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TILORA_LIBRARY_STEP};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // Every call of the step's own process whose name matches `names`, counted by name.
  std::map<std::string, int> calls_of(const std::vector<std::string>& argv, const std::string& names) {
    const fs::path log = dir_ / "strace.log";
    std::vector<std::string> traced{"strace", "-f", "-qq", "-o", log.native(), "-e", "trace=/" + names, "--"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    const int status = run(traced);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the step without a fault must succeed";
    std::map<std::string, int> counts;
    std::ifstream in(log);
    static const std::regex line(R"(^\d+\s+([a-z0-9_]+)\()");
    std::smatch match;
    for (std::string text; std::getline(in, text);) {
      if (std::regex_search(text, match, line)) ++counts[match[1].str()];
    }
    fs::remove(log);
    return counts;
  }

  // Every kill point and every failure point of the step: each matching call, by number.
  std::vector<KillPoint> points_of(const std::vector<std::string>& argv, const std::string& names) {
    std::vector<KillPoint> points;
    for (const auto& [syscall, count] : calls_of(argv, names)) {
      for (int n = 1; n <= count; ++n) {
        for (const char* action : {"signal=KILL", "error=ENOSPC"}) points.push_back({syscall, n, action});
      }
    }
    return points;
  }

  void run_at(const std::vector<std::string>& argv, const KillPoint& point) {
    std::vector<std::string> traced{"strace", "-f",
                                    "-qq",    "-o",
                                    "/dev/null", "-e",
                                    "trace=" + point.syscall, "-e",
                                    "inject=" + point.syscall + ":" + point.action + ":when=" + std::to_string(point.n),
                                    "--"};
    traced.insert(traced.end(), argv.begin(), argv.end());
    const int status = run(traced);
    if (point.action == "signal=KILL") {
      EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the step was not stopped";
    }
  }

  static std::vector<uint8_t> pixels_of(const fs::path& file) {
    auto image = read_image_file(file);
    EXPECT_TRUE(image.ok()) << file << ": " << image.error();
    return image ? image->pixels : std::vector<uint8_t>{};
  }

  fs::path dir_;
};

// ---- Annotated save and revert ----

class AnnotationKillPoints : public KillPoints {
 protected:
  Result<Capture> save(Store& store, const std::vector<uint8_t>& image) {
    CommandCall call;
    call.name = "save_annotated";
    call.body = annotated_body(R"({"shapes":[]})", image);
    call.headers["capture-id"] = "c0";
    return commands::save_annotated(app_, store, call);
  }
  fs::path annotation() const { return dir_ / "annotation.png"; }

  // The capture c0 as first captured, annotated `saves` times in this process, and the image
  // that the step saves.
  void prepare(int saves) {
    auto store = fresh_library(folder(), {10});
    for (int i = 0; i < saves; ++i) ASSERT_TRUE(save(*store, png(static_cast<uint8_t>(100 + i))).ok());
    const auto bytes = png(200);
    std::ofstream(annotation(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  FakePlatform platform_;
  App app_{platform_};
};

TEST_F(AnnotationKillPoints, TheFirstOriginalSurvivesEveryInterruptedSaveOrRevert) {
  const auto first = picture(10).pixels;
  struct Scenario {
    const char* name;
    int saves_before;
    std::vector<std::string> args;
  };
  const fs::path annotation = this->annotation();
  const std::vector<Scenario> scenarios = {
      {"first save", 0, {"save", data(), pictures(), "c0", annotation}},
      {"second save", 1, {"save", data(), pictures(), "c0", annotation}},
      {"revert", 2, {"revert", data(), pictures(), "c0"}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    prepare(scenario.saves_before);
    const auto argv = step(scenario.args);
    const auto points = points_of(argv, "^(rename|renameat|renameat2)$");
    ASSERT_GE(points.size(), 4u);
    for (const KillPoint& point : points) {
      SCOPED_TRACE(point.describe());
      prepare(scenario.saves_before);
      run_at(step(scenario.args), point);

      auto store = load();
      ASSERT_TRUE(store);
      ASSERT_EQ(store->count(), 1u);
      // What the editor opens as the original is the first picture, whatever was interrupted.
      auto offered = commands::capture_image(*store, "c0", /*original=*/true);
      ASSERT_TRUE(offered.ok()) << offered.error();
      auto offered_image = decode_image(*offered);
      ASSERT_TRUE(offered_image.ok());
      EXPECT_EQ(offered_image->pixels, first);

      // A later save must keep it, and a revert must bring it back.
      auto saved = save(*store, png(250));
      ASSERT_TRUE(saved.ok()) << saved.error();
      auto reverted = commands::revert_capture(app_, *store, "c0");
      ASSERT_TRUE(reverted.ok()) << reverted.error();
      EXPECT_EQ(pixels_of(reverted->path), first);
      EXPECT_FALSE(reverted->original);
      EXPECT_FALSE(fs::exists(root() / "originals" / "c0.png"));
    }
  }
}

// ---- A new capture ----

// Killed or failed anywhere, a capture leaves under a capture's name only a whole picture; the
// next start removes what the interrupted write left, and captures go on as before. Into a
// configured folder, the first capture also writes the library's memory of that folder, which
// is left either whole or absent.
TEST_F(KillPoints, ACaptureFileTakesItsNameOnlyWhole) {
  const auto expected = solid(64, 48, 90).pixels;
  struct Scenario {
    const char* name;
    fs::path folder;
    std::optional<fs::path> configured;
  };
  const std::vector<Scenario> scenarios = {
      {"default folder", folder(), std::nullopt},
      {"configured folder", dir_ / "shots", dir_ / "shots"},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    std::vector<std::string> args{"capture", data(), pictures()};
    if (scenario.configured) args.push_back(*scenario.configured);
    const auto argv = step(args);
    auto prepare = [&] {
      fs::remove_all(dir_);
      fs::create_directories(scenario.folder);
    };
    prepare();
    const auto points = points_of(argv, "^(write|fsync|rename|renameat|renameat2|link|linkat|unlink|unlinkat)$");
    ASSERT_GE(points.size(), 8u);
    for (const KillPoint& point : points) {
      SCOPED_TRACE(point.describe());
      prepare();
      run_at(argv, point);

      // The next start: the library, then the watcher's first cycle.
      auto store = load(scenario.configured);
      ASSERT_TRUE(store);
      WatcherEnv env;
      env.cleanup_days = [] { return 0u; };
      env.emit_signal = [](std::string_view) {};
      Watcher(store, env).run_cycle();

      for (const auto& entry : fs::directory_iterator(scenario.folder)) {
        const std::string name = entry.path().filename().native();
        ASSERT_EQ(name.rfind("tilora-", 0), 0u) << "left in the captures folder: " << name;
        EXPECT_EQ(pixels_of(entry.path()), expected) << name;
      }
      for (const Capture& c : *store->captures().lock()) EXPECT_EQ(pixels_of(c.path), expected) << c.id;
      if (fs::exists(root() / "folders.json")) {
        auto text = read_file(root() / "folders.json");
        ASSERT_TRUE(text.ok());
        EXPECT_TRUE(parse_folder_identities(*text).ok()) << *text;
      }

      // The next capture is saved and listed, and its folder remembered.
      const size_t before = store->count();
      EXPECT_EQ(run(argv), 0);
      EXPECT_EQ(load(scenario.configured)->count(), before + 1);
      if (scenario.configured) {
        auto text = read_file(root() / "folders.json");
        ASSERT_TRUE(text.ok());
        auto known = parse_folder_identities(*text);
        ASSERT_TRUE(known.ok()) << *text;
        ASSERT_EQ(known->size(), 1u);
        EXPECT_EQ(known->front().folder, *scenario.configured);
      }
    }
  }
}

// ---- Moving captures to another folder ----

// A picture of noise, so that a copy of it takes several writes and a copy cut short shows.
RgbaImage noise(uint8_t seed) {
  RgbaImage image(256, 192);
  uint32_t state = 2463534242u + seed;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image.pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(state);
  }
  return image;
}

// Moves of the captures killed or failed at each step that makes, writes, flushes or removes a
// name, on one volume (links) and across two (copies), then a start, then the move done again.
class MoveKillPoints : public KillPoints {
 protected:
  const std::vector<uint8_t> seeds_ = {10, 60, 110, 160};

  void SetUp() override {
    KillPoints::SetUp();
    if (IsSkipped()) return;
    // A second volume for the copies: the shared-memory tmpfs, which every Linux has.
    struct stat here {}, there {};
    ASSERT_EQ(::stat(fs::temp_directory_path().c_str(), &here), 0);
    ASSERT_EQ(::stat("/dev/shm", &there), 0) << "the tests need /dev/shm as a second volume";
    ASSERT_NE(here.st_dev, there.st_dev) << "/dev/shm must be another volume than the temporary folder";
    other_volume_ = fs::path("/dev/shm") / dir_.filename();
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir_ / "config").native());
  }
  void TearDown() override {
    config_.reset();
    if (!other_volume_.empty()) fs::remove_all(other_volume_);
    KillPoints::TearDown();
  }

  fs::path settings_file() const { return dir_ / "config" / "ch.tilora.app" / "settings.json"; }

  // A library with the four captures in `where`; `target` made empty.
  void prepare(const fs::path& where, const fs::path& target) {
    fs::remove_all(other_volume_);
    fresh_library(where, seeds_, noise);
    fs::create_directories(target);
  }

  // The next start: an interrupted move finished or undone, then the settings and the library
  // loaded as setup loads them.
  std::shared_ptr<Store> start(std::optional<fs::path>* captures_dir = nullptr) {
    finish_interrupted_move(root(), settings_file(), [](const fs::path& f) { return fs::is_directory(f); });
    const Settings settings = load_settings_from(settings_file());
    if (captures_dir) *captures_dir = settings.capturesDir;
    return load(settings.capturesDir);
  }

  // Every capture is listed once, and its record names a file that holds its own picture.
  void expect_every_capture_whole(Store& store) {
    auto captures = *store.captures().lock();
    ASSERT_EQ(captures.size(), seeds_.size());
    for (size_t i = 0; i < captures.size(); ++i) {
      SCOPED_TRACE(captures[i].id);
      EXPECT_EQ(captures[i].id, "c" + std::to_string(i));
      EXPECT_EQ(pixels_of(captures[i].path), noise(seeds_[i]).pixels);
    }
  }

  // Every name in the folders: the capture files and nothing else, no temporary name, no
  // partial copy, no second name of a capture. Only a fault between the write and the deletion
  // of the new folder's two-byte probe file may leave that one.
  void expect_only_the_captures_files(Store& store, const std::vector<fs::path>& folders, bool faulted = false) {
    std::set<fs::path> named;
    for (const Capture& c : *store.captures().lock()) named.insert(c.path);
    std::set<fs::path> found;
    for (const fs::path& folder : folders) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (faulted && entry.path().filename() == ".tilora-test") continue;
        found.insert(entry.path());
      }
    }
    EXPECT_EQ(found, named);
  }

  // Every record names `folder` under the capture's own name: nothing was made as "-2".
  void expect_all_in(Store& store, const fs::path& folder) {
    for (const Capture& c : *store.captures().lock()) EXPECT_EQ(c.path, folder / (c.id + ".png"));
  }

  fs::path other_volume_;
  std::unique_ptr<ScopedEnv> config_;
};

const char* const kNamingCalls = "^(link|linkat|rename|renameat|renameat2|unlink|unlinkat|write|fsync)$";

// One test per volume pair, each within its own time limit.
class MoveKillPointsAcross : public MoveKillPoints, public ::testing::WithParamInterface<bool> {};

TEST_P(MoveKillPointsAcross, ANewCaptureFolderIsWholeWhereverTheMoveStops) {
  const bool across = GetParam();
  const fs::path target = (across ? other_volume_ : dir_) / "elsewhere";
  const std::vector<std::string> args{"settings", data(), pictures(), target};
  prepare(folder(), target);
  const auto points = points_of(step(args), kNamingCalls);
  ASSERT_GE(points.size(), 2u * (2 * seeds_.size() + 3));
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.describe());
    prepare(folder(), target);
    run_at(step(args), point);

    std::optional<fs::path> captures_dir;
    auto store = start(&captures_dir);
    ASSERT_TRUE(store);
    expect_every_capture_whole(*store);
    const bool killed = point.action == "signal=KILL";
    expect_only_the_captures_files(*store, {folder(), target}, /*faulted=*/true);
    if (killed) {
      // Stopped: all stayed, or all moved and the settings name where.
      expect_all_in(*store, captures_dir ? *captures_dir : folder());
    } else if (!captures_dir) {
      // A save that failed moved nothing; one that went on may leave a capture it could not
      // copy in the old folder, with its record.
      expect_all_in(*store, folder());
    }

    // The move done again: every capture in the new folder under its own name, once.
    ASSERT_TRUE(store->move_captures(folder(), target, target).saved.ok());
    store->finish_settings_move();
    expect_every_capture_whole(*store);
    expect_all_in(*store, target);
    expect_only_the_captures_files(*store, {folder(), target}, /*faulted=*/true);
    EXPECT_FALSE(fs::exists(root() / kMoveJournalName));
  }
}

TEST_P(MoveKillPointsAcross, AFlushOfThePendingFolderIsWholeWhereverItStops) {
  const bool across = GetParam();
  const fs::path share = (across ? other_volume_ : dir_) / "share";
  const std::vector<std::string> args{"flush", data(), pictures(), share};
  prepare(root() / "pending", share);
  const auto points = points_of(step(args), kNamingCalls);
  ASSERT_GE(points.size(), 2u * (2 * seeds_.size() + 2));
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.describe());
    prepare(root() / "pending", share);
    run_at(step(args), point);

    finish_interrupted_move(root(), settings_file(), [](const fs::path& f) { return fs::is_directory(f); });
    auto store = load(share);
    ASSERT_TRUE(store);
    expect_every_capture_whole(*store);
    expect_only_the_captures_files(*store, {root() / "pending", share});

    store->flush_pending();
    expect_every_capture_whole(*store);
    expect_all_in(*store, share);
    expect_only_the_captures_files(*store, {root() / "pending", share});
  }
}

INSTANTIATE_TEST_SUITE_P(Volumes, MoveKillPointsAcross, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& volumes) {
                           return volumes.param ? std::string("AcrossVolumes") : std::string("OneVolume");
                         });

// A power cut cannot be injected; the order of the calls shows instead that each copy and its
// name are on disk before the index names them, and the index before the old names go.
TEST_F(MoveKillPoints, CopiesAreOnDiskBeforeTheIndexNamesThemAndTheOldNamesGo) {
  const fs::path share = other_volume_ / "share";
  prepare(root() / "pending", share);
  const fs::path log = dir_ / "order.log";
  std::vector<std::string> traced{"strace", "-f", "-qq", "-y", "-o", log.native(), "-e",
                                  "trace=fsync,rename,renameat,renameat2,unlink,unlinkat", "--"};
  for (const std::string& arg : step({"flush", data(), pictures(), share})) traced.push_back(arg);
  const int status = run(traced);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) calls.push_back(line);

  // The first call from `from` on whose line holds both texts.
  auto first = [&](const std::string& a, const std::string& b = "", size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i) {
      if (calls[i].find(a) != std::string::npos && calls[i].find(b) != std::string::npos) return i;
    }
    ADD_FAILURE() << "no call with " << a << " " << b;
    return calls.size();
  };
  const size_t index_named = first("index.json.tmp\", ", "index.json\")");
  const size_t share_synced = first("fsync(", "<" + share.native() + ">");
  const size_t index_synced = first("fsync(", "<" + root().native() + ">", index_named);
  EXPECT_LT(share_synced, index_named);
  for (size_t i = 0; i < seeds_.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = "c" + std::to_string(i) + ".png";
    const size_t named = first(", \"" + (share / name).native() + "\"");
    // The copy was flushed under its temporary name, the one that then took the capture's name.
    const std::string renamed = calls[std::min(named, calls.size() - 1)];
    const size_t temp_at = renamed.find(kMoveTempPrefix);
    ASSERT_NE(temp_at, std::string::npos) << renamed;
    const std::string temp = renamed.substr(temp_at, renamed.find('"', temp_at) - temp_at);
    EXPECT_LT(first("fsync(", temp + ">"), named);
    EXPECT_LT(named, share_synced);
    EXPECT_GT(first("unlink", (root() / "pending" / name).native()), index_synced);
  }
}

}  // namespace
}  // namespace tilora::testing
