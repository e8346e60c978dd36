#include "common/frame_buffers.h"

#include <gtest/gtest.h>

namespace tilora {
namespace {

constexpr size_t kFrame = 3840 * 2160 * 4;

TEST(FrameBuffers, AKeptBufferServesTheNextFrameWithoutANewMapping) {
  FrameBuffers buffers;
  std::vector<uint8_t> first = buffers.take(kFrame);
  ASSERT_EQ(first.size(), kFrame);
  first[kFrame - 1] = 7;
  const uint8_t* memory = first.data();
  buffers.keep(std::move(first));
  EXPECT_EQ(buffers.kept_bytes(), kFrame);

  // The reply is the frame and its 8-byte header: a buffer of the frame's size is too short.
  std::vector<uint8_t> reply = buffers.take(kFrame + 8);
  EXPECT_NE(reply.data(), memory);
  EXPECT_EQ(reply.size(), kFrame + 8);
  std::vector<uint8_t> again = buffers.take(kFrame);
  EXPECT_EQ(again.data(), memory) << "the kept one";
  EXPECT_EQ(again.size(), kFrame);
  EXPECT_EQ(buffers.kept_bytes(), 0u);

  // Both come back; each next take gets the smallest that holds it.
  buffers.keep(std::move(reply));
  buffers.keep(std::move(again));
  EXPECT_EQ(buffers.take(kFrame).data(), memory);
  EXPECT_EQ(buffers.take(kFrame + 8).size(), kFrame + 8);
  EXPECT_EQ(buffers.kept_bytes(), 0u);
}

TEST(FrameBuffers, WhatIsKeptAndWhatIsFreed) {
  struct Case {
    const char* name;
    std::vector<size_t> kept;    // capacities handed to keep, in order
    size_t taken;                // then one take of this size
    bool from_kept;              // served by a kept buffer
    size_t kept_after;           // bytes still kept after the take
  } cases[] = {
      {"small buffers are the allocator's", {FrameBuffers::kSmallest - 1}, 1000, false, 0},
      {"a frame's buffer for a small window's image", {kFrame}, kFrame / 2 - 1, false, kFrame},
      {"half its size still fits", {kFrame}, kFrame / 2, true, 0},
      {"the smallest that holds it", {kFrame, kFrame / 4, kFrame / 2}, kFrame / 2, true,
       kFrame + kFrame / 4},
      {"beyond the most kept the oldest goes", {kFrame, 2 << 20, 3 << 20, 4 << 20}, kFrame, false,
       (2 << 20) + (3 << 20) + (4 << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameBuffers buffers;
    for (size_t capacity : c.kept) buffers.keep(std::vector<uint8_t>(capacity));
    // (Addresses cannot tell: the allocator may hand a freed buffer's address out again.)
    const size_t kept_before = buffers.kept_bytes();
    std::vector<uint8_t> got = buffers.take(c.taken);
    EXPECT_EQ(got.size(), c.taken);
    EXPECT_EQ(buffers.kept_bytes() < kept_before, c.from_kept);
    EXPECT_EQ(buffers.kept_bytes(), c.kept_after);
  }
}

TEST(FrameBuffers, EachKeepRunsTheHookAndDropFreesAll) {
  FrameBuffers buffers;
  int pokes = 0;
  buffers.set_keep_hook([&] { ++pokes; });
  buffers.keep(std::vector<uint8_t>(100));  // freed at once: nothing to hand back later
  buffers.keep(std::vector<uint8_t>(kFrame));
  buffers.keep(std::vector<uint8_t>(kFrame));
  EXPECT_EQ(pokes, 2);
  EXPECT_EQ(buffers.kept_bytes(), 2 * kFrame);
  buffers.drop();
  EXPECT_EQ(buffers.kept_bytes(), 0u);
  EXPECT_EQ(buffers.take(kFrame).size(), kFrame) << "a new one after the drop";
}

}  // namespace
}  // namespace tilora
