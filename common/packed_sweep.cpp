/* sweep_packed_symmetric: one pivot of the symmetric sweep operator on packed
   storage (J. H. Goodnight, 1979, "A tutorial on the SWEEP operator", The
   American Statistician 33), with the sign bookkeeping of swept pivots. */
#include "common/packed_matrix.h"

#include <cmath>

namespace {
inline double &at(double *a, int i, int j) { return a[static_cast<long>(i) * (i + 1) / 2 + j]; }  // j <= i
}  // namespace

void sweep_packed_symmetric(double *a, int k, int n, char *status, double *work, double tolerance) {
  if (n <= 0) return;
  const double d = at(a, k, k);
  const bool skip = tolerance >= 0 ? d <= tolerance : std::fabs(d) <= std::fabs(tolerance);
  if (skip) return;

  const bool pivot_swept = status[k] == '1';
  // sign[j] is +1 when j is in the same swept state as the pivot; it is read
  // from the status before the pivot's own character flips.
  auto sign = [&](int j) { return (status[j] == '1') == pivot_swept ? 1.0 : -1.0; };

  for (int j = 0; j < k; ++j) work[j] = at(a, k, j);
  work[k] = 0;
  for (int j = k + 1; j < n; ++j) work[j] = sign(j) * at(a, j, k);

  for (int i = 0; i < k; ++i) {
    const double factor = sign(i) * at(a, k, i) / d;
    for (int j = 0; j <= i; ++j) at(a, i, j) -= factor * work[j];
  }
  for (int i = k + 1; i < n; ++i) {
    const double factor = at(a, i, k) / d;
    for (int j = 0; j <= i; ++j) at(a, i, j) -= factor * work[j];
  }

  at(a, k, k) = 1 / d;
  for (int j = 0; j < k; ++j) at(a, k, j) = -at(a, k, j) / d;
  for (int i = k + 1; i < n; ++i) at(a, i, k) = at(a, i, k) / d;
  status[k] = pivot_swept ? '0' : '1';
}
