// A captures folder on a share that is not mounted now is unavailable: captures wait in the
// pending folder instead of landing on the bare mount point, where they would hide once the
// share is back.
#include "store/mounts.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace tilora {
namespace {

using testing::LibraryTest;
using testing::make_capture;
using testing::write_text;

TEST(MountTables, ReadTargetsAndPointsWithEscapes) {
  const std::string fstab =
      "# <file system> <mount point> <type>\n"
      "UUID=1 / ext4 errors=remount-ro 0 1\n"
      "UUID=2 none swap sw 0 0\n"
      "/dev/sdb1\t/media/usb\\040drive  vfat noauto,user 0 0\n"
      "user@host:/srv /home/u/share/ fuse.sshfs noauto 0 0\n"
      "   \n"
      "broken-line\n";
  EXPECT_EQ(fstab_targets(fstab),
            (std::vector<std::filesystem::path>{"/", "/media/usb drive", "/home/u/share"}));
  const std::string mountinfo =
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "90 27 0:50 / /home/u/my\\040share rw,nosuid - fuse.sshfs host:/srv rw\n"
      "short line\n";
  EXPECT_EQ(mountinfo_points(mountinfo), (std::vector<std::filesystem::path>{"/", "/home/u/my share"}));
}

class MountedCapturesDir : public LibraryTest {
 protected:
  void SetUp() override {
    sources_.fstab = tmp_ / "fstab";
    sources_.mountinfo = tmp_ / "mountinfo";
    set_tables("", {});
  }
  void set_tables(const std::string& fstab_target, const std::vector<std::filesystem::path>& mounted) {
    write_text(sources_.fstab, fstab_target.empty() ? "" : "host:/srv " + fstab_target + " nfs noauto 0 0\n");
    std::string info = "27 1 254:0 / / rw - ext4 /dev/vda rw\n";
    for (const auto& point : mounted) info += "90 27 0:50 / " + point.native() + " rw - fuse.sshfs host:/srv rw\n";
    write_text(sources_.mountinfo, info);
  }
  MountSources sources_;
};

TEST_F(MountedCapturesDir, AFolderUnderAnFstabTargetThatIsNotMountedIsUnavailable) {
  std::filesystem::create_directories(tmp_ / "usb");  // the bare mount point
  set_tables((tmp_ / "usb").native(), {});
  auto store = load(tmp_ / "usb/shots");
  store->mounts().set_sources(sources_);
  for (const auto& folder : {tmp_ / "usb/shots", tmp_ / "usb"}) {
    *store->configured_dir().lock() = folder;
    EXPECT_EQ(store->capture_dir(), root() / "pending") << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "usb/shots")) << "nothing made on the bare mount point";

  set_tables((tmp_ / "usb").native(), {tmp_ / "usb"});
  *store->configured_dir().lock() = tmp_ / "usb/shots";
  EXPECT_EQ(store->capture_dir(), tmp_ / "usb/shots");
  EXPECT_TRUE(std::filesystem::is_directory(tmp_ / "usb/shots"));
}

TEST_F(MountedCapturesDir, AFolderWhoseMountWentAwayInThisRunIsUnavailableUntilItIsBack) {
  set_tables("", {tmp_ / "share"});
  std::filesystem::create_directories(tmp_ / "share");
  auto store = load();
  store->mounts().set_sources(sources_);
  *store->configured_dir().lock() = tmp_ / "share/shots";
  EXPECT_EQ(store->capture_dir(), tmp_ / "share/shots");

  // Unmounted: the folder is gone with the share, and would be made anew on the mount point.
  set_tables("", {});
  std::filesystem::remove_all(tmp_ / "share/shots");
  const Capture pending = real_capture("tilora-1", root() / "pending");
  *store->captures().lock() = {pending};
  EXPECT_EQ(store->capture_dir(), root() / "pending");
  EXPECT_EQ(store->flush_pending(), 0u);
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "share/shots"));

  // Back: the pending capture moves over.
  set_tables("", {tmp_ / "share"});
  EXPECT_EQ(store->flush_pending(), 1u);
  EXPECT_EQ(store->captures().lock()->front().path, tmp_ / "share/shots/tilora-1.png");
}

TEST_F(MountedCapturesDir, AMountDeeperDownOrAFolderOffTheTargetsStaysAvailable) {
  std::filesystem::create_directories(tmp_ / "mnt/usb");
  set_tables((tmp_ / "mnt").native(), {tmp_ / "mnt/usb"});
  auto store = load();
  store->mounts().set_sources(sources_);
  for (const auto& folder : {tmp_ / "mnt/usb/shots", tmp_ / "mntx/shots", tmp_ / "elsewhere"}) {
    *store->configured_dir().lock() = folder;
    EXPECT_EQ(store->capture_dir(), folder) << folder;
  }
}

// Every file deleted by hand leaves the captures folder empty, which is no reason to keep the
// records; the bare mount point of a share that is not mounted is, and only that.
TEST_F(MountedCapturesDir, LoadKeepsRecordsOfMissingFilesOnlyOnAShareThatIsNotMounted) {
  std::vector<Capture> records;
  for (const char* id : {"tilora-1", "tilora-2"}) records.push_back(real_capture(id, shots()));
  for (const Capture& c : records) std::filesystem::remove(c.path);
  ASSERT_TRUE(std::filesystem::is_empty(shots()));
  std::filesystem::create_directories(tmp_ / "usb");  // the share's bare mount point
  std::filesystem::create_directories(tmp_ / "nas/shots");  // a share mounted now
  records.push_back(make_capture("on-usb", tmp_ / "usb"));
  records.push_back(make_capture("on-nas", tmp_ / "nas/shots"));
  write_index(records);
  set_tables("", {tmp_ / "nas"});
  write_text(sources_.fstab, "/dev/sdb1 " + (tmp_ / "usb").native() + " vfat noauto 0 0\n" + "host:/srv " +
                                 (tmp_ / "nas").native() + " nfs defaults 0 0\n");

  auto store = Store::load_in(data(), std::nullopt, std::nullopt, sources_);
  ASSERT_TRUE(store.ok()) << store.error();
  std::vector<std::string> ids;
  for (const Capture& c : *(*store)->captures().lock()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"on-usb"}));

  // The next write of the index no longer names the deleted files.
  {
    auto captures = (*store)->captures().lock();
    ASSERT_TRUE((*store)->save_index(*captures).ok());
  }
  auto written = parse_index(testing::read_text(root() / "index.json"));
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_EQ(written->size(), 1u);
  EXPECT_EQ(written->front().id, "on-usb");
}

}  // namespace
}  // namespace tilora
