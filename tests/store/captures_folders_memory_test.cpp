// A captures folder on a share that fstab does not list (a systemd mount unit, sshfs, rclone):
// while the share is away its captures keep their records and new ones wait in the pending
// folder; a file deleted by hand from the folder that is still there still drops its record.
#include "store/captures_folders_memory.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::LibraryTest;
using testing::make_capture;
using testing::write_text;

TEST(FolderMemoryFile, ReadsWhatItWritesAndRefusesBrokenRecords) {
  const std::vector<FolderIdentity> identities = {{"/home/u/nas", 53, 1, "/home/u/nas"},
                                                  {"/home/u/Images/Tilora", 18446744073709551615u, 42, "/"}};
  auto text = render_folder_identities(identities);
  ASSERT_TRUE(text.ok());
  auto read = parse_folder_identities(*text);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, identities);

  struct Case {
    const char* text;
    const char* error;
  } broken[] = {
      {R"({})", "invalid type: map, expected a sequence"},
      {R"([{"folder":"/a","device":1,"inode":2}])", "missing field `mount`"},
      {R"([{"folder":"/a","device":1,"inode":2,"mount":"/","inode":3}])", "duplicate field `inode`"},
      {R"([{"folder":"/a","device":-1,"inode":2,"mount":"/"}])", "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : broken) {
    auto parsed = parse_folder_identities(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// The share: a folder of a tmpfs that stays mounted elsewhere, bound at "nas" and unbound, as a
// network share comes and goes with its files kept on the server.
class ShareOutsideFstab : public LibraryTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a share needs root (the CI runs as root)";
    std::filesystem::create_directories(server());
    ASSERT_EQ(::mount("tilora-test", server().c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    std::filesystem::create_directories(server() / "share");
    std::filesystem::create_directories(nas());
    plug();
    // No table lists the share: what the library tells must not come from fstab.
    sources_ = {tmp_ / "no-fstab", tmp_ / "no-mountinfo"};
  }
  void TearDown() override {
    ::umount2(nas().c_str(), MNT_DETACH);
    ::umount2(server().c_str(), MNT_DETACH);
  }

  std::filesystem::path server() const { return tmp_ / "server"; }
  std::filesystem::path nas() const { return tmp_ / "nas"; }
  void plug() {
    ASSERT_EQ(::mount((server() / "share").c_str(), nas().c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
  }
  void unplug() { ASSERT_EQ(::umount2(nas().c_str(), 0), 0) << std::strerror(errno); }

  // A start of the program with `folder` as its captures folder.
  std::shared_ptr<Store> start(const std::filesystem::path& folder) {
    auto store = Store::load_in(data(), std::nullopt, folder, sources_);
    EXPECT_TRUE(store.ok()) << store.error();
    return store.ok() ? *store : nullptr;
  }

  // A capture saved as the program saves one: into the folder capture_dir gives, then indexed.
  Capture take(Store& store, const std::string& id) {
    Capture c = make_capture(id, store.capture_dir_made(), testing::kBaseInstant, root() / "thumbs");
    write_text(c.path, "png:" + id);
    auto captures = store.captures().lock();
    captures->push_back(c);
    EXPECT_TRUE(store.save_index(*captures).ok());
    return c;
  }

  static std::vector<std::string> ids(Store& store) {
    std::vector<std::string> out;
    for (const Capture& c : *store.captures().lock()) out.push_back(c.id);
    return out;
  }

  MountSources sources_;
};

TEST_F(ShareOutsideFstab, ItsCapturesWaitForItWhileItIsAway) {
  for (const char* under : {"", "shots"}) {
    const std::filesystem::path folder = under[0] ? nas() / under : nas();
    SCOPED_TRACE(folder);
    std::filesystem::remove_all(root());
    for (const auto& entry : std::filesystem::directory_iterator(nas())) std::filesystem::remove_all(entry.path());

    // Two captures on the share, one of them annotated.
    {
      auto store = start(folder);
      take(*store, "first");
      take(*store, "second");
      auto captures = store->captures().lock();
      captures->front().annotations = R"({"shapes":[]})";
      ASSERT_TRUE(store->save_index(*captures).ok());
    }

    // The share goes away; the program starts and takes a capture.
    unplug();
    {
      auto store = start(folder);
      EXPECT_EQ(ids(*store), (std::vector<std::string>{"first", "second"}));
      const Capture third = take(*store, "third");
      EXPECT_EQ(third.path.parent_path(), root() / "pending");
      EXPECT_TRUE(std::filesystem::is_empty(nas())) << "nothing written on the bare mount point";
    }

    // Back again: every capture is there, the annotation too, and the waiting one moves over.
    plug();
    auto store = start(folder);
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(store->get("first")->annotations, R"({"shapes":[]})");
    EXPECT_EQ(store->flush_pending(), 1u);
    EXPECT_EQ(store->get("third")->path, folder / "third.png");
    EXPECT_TRUE(std::filesystem::exists(folder / "third.png"));
  }
}

// The share is there: a file deleted by hand drops its record, and so does every file of a
// folder deleted and made again, which then takes new captures as before.
TEST_F(ShareOutsideFstab, FilesDeletedByHandFromTheShareDropTheirRecords) {
  const std::filesystem::path folder = nas() / "shots";
  {
    auto store = start(folder);
    for (const char* id : {"a", "b", "c"}) take(*store, id);
  }
  std::filesystem::remove(folder / "a.png");
  {
    auto store = start(folder);
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"b", "c"}));
    auto captures = store->captures().lock();
    ASSERT_TRUE(store->save_index(*captures).ok());
  }
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto store = start(folder);
  EXPECT_TRUE(ids(*store).empty());
  EXPECT_EQ(store->capture_dir(), folder);
}

// A folder gone with its mount point (a drive whose mount point is removed when unplugged) is
// away too: it is not made again on the disk below.
TEST_F(ShareOutsideFstab, AFolderWhoseMountPointIsGoneIsNotMadeAgain) {
  const std::filesystem::path folder = nas() / "shots";
  {
    auto store = start(folder);
    take(*store, "a");
  }
  unplug();
  std::filesystem::remove(nas());
  auto store = start(folder);
  EXPECT_EQ(ids(*store), (std::vector<std::string>{"a"}));
  EXPECT_EQ(store->capture_dir(), root() / "pending");
  EXPECT_FALSE(std::filesystem::exists(nas()));
}

}  // namespace
}  // namespace tilora
