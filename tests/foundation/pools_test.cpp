// Pools hand out zero-filled blocks and free every block still in them when
// destroyed; single blocks can be returned early.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/kernel/kernel.h"
#include "host/kernel/pools.h"

namespace {

TEST(Pools, BlocksAreZeroFilledAndDestroyFreesThemAll) {
  const size_t before = vekhost::live_pool_blocks();
  HostKernel *kernel = vekhost::host_kernel();
  const int attributes[3] = {1, 0, 0};
  HostPool *pool = kernel->create_pool(kernel, attributes, nullptr, "test pool");
  ASSERT_NE(pool, nullptr);
  void *blocks[5];
  for (void *&block : blocks) {
    block = pool->pool_alloc(pool, 4096, ALLOC_ZEROED);
    ASSERT_NE(block, nullptr);
    const char zeros[4096] = {};
    EXPECT_EQ(std::memcmp(block, zeros, sizeof zeros), 0);
    std::memset(block, 0xAB, 4096);
  }
  pool->pool_free(pool, blocks[2]);  // a middle block
  pool->pool_free(pool, blocks[4]);  // the newest block
  EXPECT_EQ(vekhost::live_pool_blocks(), before + 3);
  // A fresh block after frees is zero again, not a dirty recycled one.
  auto *again = static_cast<unsigned char *>(pool->pool_alloc(pool, 4096, ALLOC_ZEROED));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(again[i], 0) << i;
  pool->pool_destroy(pool);
  EXPECT_EQ(vekhost::live_pool_blocks(), before);
}

// Blocks of every size, small ones from the heap and large ones on either side of
// a megabyte, are zero-filled and aligned, written and freed in mixed orders, and
// zero again when allocated anew, whether or not they are to be filled (and so
// may take huge pages).
TEST(Pools, BlocksOfEverySizeAreZeroFilledAlignedAndFreedInAnyOrder) {
  const size_t sizes[] = {1, 4096, (size_t{1} << 20) - 64, size_t{1} << 20, (size_t{3} << 20) + 5, size_t{9} << 20};
  constexpr int kCount = static_cast<int>(sizeof sizes / sizeof sizes[0]);
  const size_t before = vekhost::live_pool_blocks();
  HostKernel *kernel = vekhost::host_kernel();
  const int attributes[3] = {1, 0, 0};
  HostPool *pool = kernel->create_pool(kernel, attributes, nullptr, "test pool");
  ASSERT_NE(pool, nullptr);
  auto all_zero = [](const unsigned char *block, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i)
      if (block[i] != 0) return false;
    return true;
  };
  for (const unsigned flags : {unsigned{ALLOC_ZEROED}, unsigned{ALLOC_ZEROED | ALLOC_FILLED}}) {
    for (int round = 0; round < 2; ++round) {
      unsigned char *blocks[kCount];
      for (int k = 0; k < kCount; ++k) {
        blocks[k] = static_cast<unsigned char *>(pool->pool_alloc(pool, sizes[k], flags));
        ASSERT_NE(blocks[k], nullptr) << sizes[k];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[k]) % alignof(std::max_align_t), 0u) << sizes[k];
        EXPECT_TRUE(all_zero(blocks[k], sizes[k])) << "flags " << flags << ", round " << round << ", " << sizes[k] << " bytes";
        std::memset(blocks[k], 0xAB, sizes[k]);
      }
      EXPECT_EQ(vekhost::live_pool_blocks(), before + kCount);
      // Every other block freed, first from the oldest and then from the newest.
      for (int k = round; k < kCount; k += 2) pool->pool_free(pool, blocks[k]);
      for (int k = (kCount - 1) % 2 == round ? kCount - 2 : kCount - 1; k >= 0; k -= 2) pool->pool_free(pool, blocks[k]);
      EXPECT_EQ(vekhost::live_pool_blocks(), before);
    }
  }
  // Blocks still in the pool, large and small, go with it.
  for (size_t bytes : sizes) ASSERT_NE(pool->pool_alloc(pool, bytes, ALLOC_ZEROED), nullptr);
  pool->pool_destroy(pool);
  EXPECT_EQ(vekhost::live_pool_blocks(), before);
}

}  // namespace

namespace {

// The parser's records are the host's to release when the step ends, whether or not
// the procedure handed them back.
TEST(Pools, TheStepsParserRecordsAreReleasedAtItsEnd) {
  const size_t before = vekhost::live_allocator_blocks();
  HostAllocator *allocator = vekhost::parser_allocator();
  void *grammar = allocator->alloc(allocator, 184, 0x2004);
  void *context = allocator->alloc(allocator, 256, 0x3006);
  ASSERT_NE(grammar, nullptr);
  ASSERT_NE(context, nullptr);
  allocator->free(allocator, context, -1, 4);
  EXPECT_EQ(vekhost::live_allocator_blocks(), before + 1);
  vekhost::release_parser_blocks();
  EXPECT_EQ(vekhost::live_allocator_blocks(), before);
  allocator->free(allocator, grammar, -1, 4);  // already released: no double free
  EXPECT_EQ(vekhost::live_allocator_blocks(), before);
}

}  // namespace
