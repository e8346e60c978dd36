// Shared fixture pieces for the library tests: a library in a temporary folder and records
// whose files really exist (or really do not).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/test_dirs.h"
#include "store/store.h"

namespace tilora::testing {

// 2025-03-01T09:15:00Z
inline constexpr int64_t kBaseInstant = 1740820500;

inline Capture make_capture(const std::string& id, const std::filesystem::path& folder,
                            int64_t seconds = kBaseInstant, const std::filesystem::path& thumbs = "/nowhere") {
  Capture c;
  c.id = id;
  c.path = folder / (id + ".png");
  c.thumb = thumbs / (id + ".png");
  c.created = to_local(seconds, 0);
  c.width = 10;
  c.height = 20;
  c.mode = CaptureMode::screen;
  return c;
}

class LibraryTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return tmp_ / "data"; }
  std::filesystem::path root() const { return data() / "captures"; }
  std::filesystem::path shots() const { return tmp_ / "shots"; }

  std::shared_ptr<Store> load(std::optional<std::filesystem::path> configured = std::nullopt,
                              std::optional<std::filesystem::path> pictures = std::nullopt) {
    auto store = Store::load_in(data(), pictures, configured);
    EXPECT_TRUE(store.ok()) << store.error();
    return store.ok() ? *store : nullptr;
  }

  // A capture whose PNG (and thumbnail, in the library's "thumbs") exists on disk.
  Capture real_capture(const std::string& id, const std::filesystem::path& folder, int64_t seconds = kBaseInstant) {
    Capture c = make_capture(id, folder, seconds, root() / "thumbs");
    write_text(c.path, "png:" + id);
    write_text(c.thumb, "thumb:" + id);
    return c;
  }

  void write_index(const std::vector<Capture>& captures) {
    std::filesystem::create_directories(root());
    write_text(root() / "index.json", *render_index(captures));
  }

  TempDir tmp_;
};

}  // namespace tilora::testing
