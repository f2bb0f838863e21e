// Product quadrature grid: digit rows and product weights, the integer and budget
// checks on q^k, and the grid's life in pool memory.
#include "engine/numerics/quadrature_grid.h"

#include <climits>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

namespace {

// Pool that counts live blocks and can be told to refuse the n-th allocation.
struct CountingPool : HostPool {
  // Names the base subobject, so tests can pass &pool.pool where a HostPool pointer is wanted.
  HostPool &pool = *this;
  // Blocks handed out and not yet released. The destructor frees what remains, so tests need not
  // tear their grids down.
  std::set<void *> live;
  int allocations = 0;
  int refuse_at = -1;  // 0-based allocation number to refuse, -1 for none

  CountingPool() : HostPool{alloc, release, nullptr} {}
  ~CountingPool() {
    for (void *block : live) std::free(block);
  }
  // The downcast holds because these callbacks are installed just by the CountingPool constructor,
  // so p is the base of such an object.
  static CountingPool *self(HostPool *p) { return static_cast<CountingPool *>(p); }
  static void *alloc(HostPool *p, size_t bytes, unsigned flags) {
    CountingPool *s = self(p);
    // The counter advances on a refused request too, so the numbering follows requests, not
    // successes. The default of -1 never matches.
    if (s->allocations++ == s->refuse_at) return nullptr;
    // The builder must ask for zeroed memory, and calloc honours that.
    EXPECT_EQ(flags & ALLOC_ZEROED, unsigned{ALLOC_ZEROED});
    void *block = std::calloc(1, bytes);
    s->live.insert(block);
    return block;
  }
  static void release(HostPool *p, void *block) {
    CountingPool *s = self(p);
    // erase returns 1 for a live block and 0 for a foreign pointer or a second release, so both
    // are reported.
    EXPECT_EQ(s->live.erase(block), 1u) << "freed a block the pool did not hand out";
    std::free(block);
  }
};

TEST(QuadratureGrid, ThreePointsTwoFactorsInBaseThreeOrder) {
  CountingPool pool;
  QuadratureGrid grid{};
  ASSERT_EQ(build_quadrature_grid(&grid, 3, 2, QUADRATURE_GRID_BUDGET_BYTES, &pool.pool), QUADRATURE_GRID_OK);
  ASSERT_EQ(grid.points_per_dimension, 3);
  ASSERT_EQ(grid.point_count, 9);
  // Dimension 0 varies fastest: (0,0), (1,0), (2,0), (0,1), ..., (2,2).
  const double w[3] = {1.0 / 6, 2.0 / 3, 1.0 / 6};
  double total = 0.0;
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(grid.index_grid[2 * p], p % 3) << "p=" << p;
    EXPECT_EQ(grid.index_grid[2 * p + 1], p / 3) << "p=" << p;
    // Each weight is the product of the one-dimensional weights picked by the point's digits.
    // Point 5 has digits (2, 1), giving 1/6 * 2/3 = 1/9. Since the three weights sum to 1, so do
    // the nine products.
    EXPECT_NEAR(grid.product_weights[p], w[p % 3] * w[p / 3], 1e-15) << "p=" << p;
    total += grid.product_weights[p];
  }
  EXPECT_NEAR(grid.product_weights[4], 4.0 / 9, 1e-15);  // row (1,1)
  EXPECT_NEAR(total, 1.0, 1e-14);
}

TEST(QuadratureGrid, RebuildFreesTheEarlierArrays) {
  CountingPool pool;
  QuadratureGrid grid{};
  ASSERT_EQ(build_quadrature_grid(&grid, 5, 3, QUADRATURE_GRID_BUDGET_BYTES, &pool.pool), QUADRATURE_GRID_OK);
  // Four blocks make up a grid: nodes, weights, the index grid and the product weights. Still four
  // after the rebuild means the first set was released.
  ASSERT_EQ(pool.live.size(), 4u);
  ASSERT_EQ(build_quadrature_grid(&grid, 7, 3, QUADRATURE_GRID_BUDGET_BYTES, &pool.pool), QUADRATURE_GRID_OK);
  EXPECT_EQ(pool.live.size(), 4u);
  EXPECT_EQ(grid.point_count, 343);
  // The last of the 343 points is 342 = 6 + 6 * 7 + 6 * 49, so its digit in dimension 2 is 6, the
  // highest index.
  EXPECT_EQ(grid.index_grid[3 * 342 + 2], 6);
}

TEST(QuadratureGrid, SizeCheckRefusesOverflowAndBudget) {
  struct Case {
    int q, k;
    size_t budget;
    int status;
    int points;  // expected when representable
  };
  const size_t mib = size_t{1} << 20;
  // With no dimensions the empty product still leaves one point. For q = 41, k = 2 and a 4-byte
  // int, the size is 1681 * (8 + 8) + 16 * 41 = 27552 bytes, well inside 1 MiB.
  const Case cases[] = {
      {1, 0, mib, QUADRATURE_GRID_OK, 1},
      {51, 1, mib, QUADRATURE_GRID_OK, 51},
      {41, 2, mib, QUADRATURE_GRID_OK, 1681},
      {2, 30, SIZE_MAX, QUADRATURE_GRID_OK, 1 << 30},
      {2, 31, SIZE_MAX, QUADRATURE_GRID_TOO_MANY_POINTS, 0},  // 2^31 does not fit an int
      {99, 99, SIZE_MAX, QUADRATURE_GRID_TOO_MANY_POINTS, 0},  // the product wraps 64 bits long before
      {31, 5, QUADRATURE_GRID_BUDGET_BYTES, QUADRATURE_GRID_OVER_BUDGET, 28629151},
      {0, 1, mib, QUADRATURE_GRID_BAD_ARGUMENT, 0},
      {3, -1, mib, QUADRATURE_GRID_BAD_ARGUMENT, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "q=" << c.q << " k=" << c.k);
    int points = -1;
    size_t bytes = 0;
    EXPECT_EQ(quadrature_grid_size(c.q, c.k, c.budget, &points, &bytes), c.status);
    // A grid over budget still reports its points and bytes, so the caller can say how large it
    // would have been. The other refusals have no such size to compare.
    if (c.status == QUADRATURE_GRID_OK || c.status == QUADRATURE_GRID_OVER_BUDGET) {
      EXPECT_EQ(points, c.points);
      // k ints and one double per point, plus nodes and weights.
      const size_t expected = size_t(c.points) * (size_t(c.k) * sizeof(int) + sizeof(double)) +
                              2 * sizeof(double) * size_t(c.q);
      EXPECT_EQ(bytes, expected);
    }
  }
}

TEST(QuadratureGrid, RefusedGridAllocatesNothingAndKeepsTheOldOne) {
  CountingPool pool;
  QuadratureGrid grid{};
  ASSERT_EQ(build_quadrature_grid(&grid, 21, 1, QUADRATURE_GRID_BUDGET_BYTES, &pool.pool), QUADRATURE_GRID_OK);
  const int allocations = pool.allocations;
  // 51^4 is 6765201 points, over 160 MB against a budget of 1 MiB. The size check has to come
  // before the release of the old arrays, or the refusal would cost the caller a usable grid.
  EXPECT_EQ(build_quadrature_grid(&grid, 51, 4, size_t{1} << 20, &pool.pool), QUADRATURE_GRID_OVER_BUDGET);
  EXPECT_EQ(pool.allocations, allocations);
  EXPECT_EQ(grid.point_count, 21);
  EXPECT_EQ(pool.live.size(), 4u);
}

TEST(QuadratureGrid, AllocationFailureLeavesNoArrays) {
  // Refusing each of the four requests in turn stops the build with zero to three blocks already
  // held, all of which must go back to the pool.
  for (int refuse = 0; refuse < 4; ++refuse) {
    CountingPool pool;
    pool.refuse_at = refuse;
    QuadratureGrid grid{};
    EXPECT_EQ(build_quadrature_grid(&grid, 5, 2, QUADRATURE_GRID_BUDGET_BYTES, &pool.pool),
              QUADRATURE_GRID_OUT_OF_MEMORY)
        << "refused allocation " << refuse;
    EXPECT_TRUE(pool.live.empty());
    // Null pointers and a zero count keep a later rebuild from releasing the same blocks again.
    EXPECT_EQ(grid.nodes, nullptr);
    EXPECT_EQ(grid.product_weights, nullptr);
    EXPECT_EQ(grid.point_count, 0);
  }
}

}  // namespace
