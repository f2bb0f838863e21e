/* Product Gauss-Hermite grid over k factors: integer size check, base-q digit rows
   (least significant digit first) and the product of the one-dimensional weights. */
#include "engine/numerics/quadrature_grid.h"

#include <climits>
#include <cstdint>

#include "engine/numerics/gauss_hermite.h"

// Dividing the limit rather than multiplying first keeps the test itself from wrapping. With the
// limit INT_MAX and a = 46341, limit / a is 46340, so b = 46341 is refused. The output is
// untouched on refusal, and it may be the same variable as an operand because both are passed by
// value.
static bool checked_multiply(uint64_t a, uint64_t b, uint64_t limit, uint64_t *product) {
  if (a != 0 && b > limit / a) return false;
  *product = a * b;
  return true;
}

// Needs a <= limit, otherwise limit - a would wrap; the callers pass an a that already passed a
// check against the same limit.
static bool checked_add(uint64_t a, uint64_t b, uint64_t limit, uint64_t *sum) {
  if (b > limit - a) return false;
  *sum = a + b;
  return true;
}

int quadrature_grid_size(int q, int k, size_t memory_budget, int *point_count,
                         size_t *bytes_needed) {
  if (q < 1 || k < 0) return QUADRATURE_GRID_BAD_ARGUMENT;

  uint64_t points = 1;
  // k = 0 skips the loop and leaves one point, the empty product.
  for (int d = 0; d < k; ++d) {
    if (!checked_multiply(points, static_cast<uint64_t>(q), INT_MAX, &points))
      return QUADRATURE_GRID_TOO_MANY_POINTS;
  }

  // Index rows are k ints per point, product weights one double per point, and the
  // one-dimensional nodes and weights q doubles each.
  const uint64_t size_limit = SIZE_MAX;
  // With 4-byte ints and 8-byte doubles, q = 10 and k = 3 give 3 * 4 + 8 = 20 bytes per point,
  // 20000 for 1000 points, and 160 more for the rule: 20160.
  uint64_t per_point = 0;
  uint64_t bytes = 0;
  uint64_t rule_bytes = 0;
  if (!checked_multiply(static_cast<uint64_t>(k), sizeof(int), size_limit, &per_point) ||
      !checked_add(per_point, sizeof(double), size_limit, &per_point) ||
      !checked_multiply(points, per_point, size_limit, &bytes) ||
      !checked_multiply(static_cast<uint64_t>(q), 2 * sizeof(double), size_limit, &rule_bytes) ||
      !checked_add(bytes, rule_bytes, size_limit, &bytes))
    return QUADRATURE_GRID_TOO_MANY_POINTS;

  *point_count = static_cast<int>(points);
  // Stored before the budget comparison so that a refused size is still reported; a grid of
  // exactly the budget is accepted.
  if (bytes_needed) *bytes_needed = static_cast<size_t>(bytes);
  return bytes > memory_budget ? QUADRATURE_GRID_OVER_BUDGET : QUADRATURE_GRID_OK;
}

void tensor_product_grid(int q, int k, const double *weights, int *index_grid,
                         double *product_weights) {
  size_t point_count = 1;
  for (int d = 0; d < k; ++d) point_count *= static_cast<size_t>(q);

  for (size_t p = 0; p < point_count; ++p) {
    int *row = index_grid + p * static_cast<size_t>(k);
    double product = 1.0;
    // Peels off the base-q digits of p. For q = 3 and p = 5 the digits are 2 then 1, so the weight
    // is weights[2] * weights[1]. With k = 0 no digit is written and the single point gets weight
    // 1.
    size_t remaining = p;
    for (int d = 0; d < k; ++d) {
      row[d] = static_cast<int>(remaining % static_cast<size_t>(q));
      remaining /= static_cast<size_t>(q);
      product *= weights[row[d]];
    }
    product_weights[p] = product;
  }
}

// The pointers must be null or come from an earlier build, since each non-null one is freed.
// Clearing them afterwards makes a repeated call harmless.
static void release_grid_arrays(QuadratureGrid *grid, HostPool *pool) {
  void *arrays[] = {grid->nodes, grid->weights, grid->index_grid, grid->product_weights};
  for (void *array : arrays)
    if (array) pool->pool_free(pool, array);
  grid->nodes = nullptr;
  grid->weights = nullptr;
  grid->index_grid = nullptr;
  grid->product_weights = nullptr;
  grid->points_per_dimension = 0;
  grid->point_count = 0;
}

int build_quadrature_grid(QuadratureGrid *grid, int q, int k, size_t memory_budget,
                          HostPool *pool) {
  int point_count = 0;
  // Runs before the release below, so a refused size leaves the previous grid intact; an
  // allocation failure later on does not.
  const int size_status = quadrature_grid_size(q, k, memory_budget, &point_count, nullptr);
  if (size_status != QUADRATURE_GRID_OK) return size_status;

  release_grid_arrays(grid, pool);
  const size_t rule_bytes = static_cast<size_t>(q) * sizeof(double);
  const size_t points = static_cast<size_t>(point_count);
  grid->nodes = static_cast<double *>(pool->pool_alloc(pool, rule_bytes, ALLOC_ZEROED));
  grid->weights = static_cast<double *>(pool->pool_alloc(pool, rule_bytes, ALLOC_ZEROED));
  // An empty index grid (k = 0) still gets a block so that the pointer is not null.
  const size_t index_bytes = k > 0 ? points * static_cast<size_t>(k) * sizeof(int) : sizeof(int);
  grid->index_grid = static_cast<int *>(pool->pool_alloc(pool, index_bytes, ALLOC_ZEROED));
  grid->product_weights =
      static_cast<double *>(pool->pool_alloc(pool, points * sizeof(double), ALLOC_ZEROED));
  // One test covers all four requests because the release skips null pointers and frees whichever
  // arrays were obtained.
  if (!grid->nodes || !grid->weights || !grid->index_grid || !grid->product_weights) {
    release_grid_arrays(grid, pool);
    return QUADRATURE_GRID_OUT_OF_MEMORY;
  }

  grid->points_per_dimension = q;
  grid->point_count = point_count;
  // Must precede the product grid, which reads these weights. If the rule fails, the grid keeps
  // its arrays and counts until the next build releases them.
  const int rule_status = gauss_hermite_normal(q, 0.0, 1.0, grid->nodes, grid->weights);
  tensor_product_grid(q, k, grid->weights, grid->index_grid, grid->product_weights);
  return rule_status == GAUSS_HERMITE_OK ? QUADRATURE_GRID_OK : QUADRATURE_GRID_RULE_FAILED;
}
