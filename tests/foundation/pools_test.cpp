// Pools hand out zero-filled blocks and free every block still in them when
// destroyed; single blocks can be returned early.
#include <gtest/gtest.h>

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

}  // namespace
