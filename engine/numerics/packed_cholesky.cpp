/* Packed Cholesky factorization (Cholesky-Banachiewicz, row by row) that counts
   non-positive pivots instead of stopping and returns the log determinant. */
#include "engine/numerics/packed_cholesky.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

static constexpr double DEFAULT_PIVOT_TOLERANCE = 1.110223024625157e-12;
static constexpr double LOG_FLOOR = -708.3964185; /* engine-wide log of a value <= DBL_MIN */

static inline size_t packed_row(int i) { return static_cast<size_t>(i) * (i + 1) / 2; }

int packed_cholesky_logdet(double *matrix, int n, double tolerance, double *logdet) {
  if (n < 1) return 0;
  if (tolerance <= 0.0) tolerance = DEFAULT_PIVOT_TOLERANCE;

  int bad_pivots = 0;
  double log_sum = 0.0;
  for (int i = 0; i < n; ++i) {
    double *row_i = matrix + packed_row(i);
    for (int j = 0; j <= i; ++j) {
      const double *row_j = matrix + packed_row(j);
      double s = row_i[j];
      for (int m = 0; m < j; ++m) s -= row_i[m] * row_j[m];
      if (j < i) {
        // A zeroed pivot (l_jj = 0) zeroes the column below it instead of dividing.
        row_i[j] = row_j[j] > DBL_MIN ? s / row_j[j] : s * row_j[j];
      } else if (s <= tolerance) {
        ++bad_pivots;
        row_i[i] = 0.0;
      } else {
        row_i[i] = std::sqrt(s);
        log_sum += s <= DBL_MIN ? LOG_FLOOR : std::log(s);
      }
    }
  }
  if (bad_pivots > 0) {
    *logdet = LOG_FLOOR;
    return -bad_pivots;
  }
  *logdet = log_sum;
  return 0;
}
