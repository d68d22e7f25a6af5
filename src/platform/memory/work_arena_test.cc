#include "platform/memory/work_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace folio {
namespace {

TEST(WorkArenaTest, AllocatesAlignedBlocksAndTracksTheTop) {
  WorkArena arena(10000);
  EXPECT_EQ(arena.capacity() % 4096, 0u);
  EXPECT_GE(arena.capacity(), 10000u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.data()) % 4096, 0u);

  auto* first = static_cast<uint8_t*>(arena.Allocate(3, 1));
  EXPECT_EQ(first, arena.data());
  EXPECT_EQ(arena.used(), 3u);
  auto* second = static_cast<uint8_t*>(arena.Allocate(8, 16));
  EXPECT_EQ(second, arena.data() + 16);
  EXPECT_EQ(arena.used(), 24u);
  EXPECT_EQ(second[0], 0);
}

TEST(WorkArenaTest, RefusesWhatDoesNotFit) {
  WorkArena arena(4096);
  arena.Allocate(4000, 1);
  EXPECT_THROW(arena.Allocate(97, 1), std::bad_alloc);
  EXPECT_THROW(arena.Allocate(SIZE_MAX, 1), std::bad_alloc);
  EXPECT_THROW(arena.Allocate(1, 3), std::bad_alloc);
  EXPECT_EQ(arena.used(), 4000u);
  arena.Allocate(96, 1);
  EXPECT_EQ(arena.used(), 4096u);
}

TEST(WorkArenaTest, ReleasedPagesReadAsZeros) {
  WorkArena arena(3 * 4096);
  auto* block = static_cast<uint8_t*>(arena.Allocate(5000, 1));
  for (size_t i = 0; i < 5000; ++i) block[i] = static_cast<uint8_t>(i | 1);
  ASSERT_TRUE(arena.ReleasePages());
  size_t nonzero = 0;
  for (size_t i = 0; i < 5000; ++i) nonzero += block[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  block[4999] = 7;  // released pages come back on first touch
  EXPECT_EQ(block[4999], 7);
}

}  // namespace
}  // namespace folio
