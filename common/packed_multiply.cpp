/* packed_symmetric_multiply: product of a packed symmetric matrix with a dense
   column-major matrix, each sum taken in increasing inner index. */
#include "common/packed_matrix.h"

void packed_symmetric_multiply(double *p, const double *q, const double *r, int m, int n) {
  if (m <= 0 || n <= 0) return;
  for (int j = 0; j < n; ++j) {
    const double *column = r + static_cast<long>(j) * m;
    for (int i = 0; i < m; ++i) {
      const double *row = q + static_cast<long>(i) * (i + 1) / 2;
      double sum = 0;
      for (int k = 0; k <= i; ++k) sum += row[k] * column[k];  // along row i to the diagonal
      long down = static_cast<long>(i + 1) * (i + 2) / 2 + i;  // then down column i
      for (int k = i + 1; k < m; ++k) {
        sum += q[down] * column[k];
        down += k + 1;
      }
      p[i + static_cast<long>(j) * m] = sum;
    }
  }
}
