/* packed_spd_inverse: inverse of a packed symmetric positive-definite matrix by
   its Cholesky factor L: invert L in place, then form inv(L)' inv(L); the
   determinant is the product of the squared pivots in decimal scientific form. */
#include "common/packed_matrix.h"

#include <cmath>

namespace {
inline double &at(double *a, int i, int j) { return a[static_cast<long>(i) * (i + 1) / 2 + j]; }  // j <= i

// mantissa * 10^exponent times pivot, renormalised to 1 <= |mantissa| < 10.
void scale_determinant(PackedDeterminant *det, double pivot) {
  double m = pivot * det->mantissa;
  // A zero, infinite or NaN product has no decimal form; normalising it would
  // never end, so it is kept as it is.
  if (m != 0 && std::isfinite(m)) {
    while (std::fabs(m) < 1) {
      m *= 10;
      det->exponent -= 1;
    }
    while (std::fabs(m) >= 10) {
      m /= 10;
      det->exponent += 1;
    }
  }
  det->mantissa = m;
}
}  // namespace

int packed_spd_inverse(double *a, int n, double tolerance, PackedDeterminant *det) {
  det->mantissa = 1;
  det->exponent = 0;
  if (n <= 0) return 0;

  // Cholesky factor row by row; the diagonal keeps 1 / L(i, i).
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = at(a, i, j);
      for (int m = 0; m < j; ++m) s -= at(a, i, m) * at(a, j, m);
      if (j < i) {
        at(a, i, j) = s * at(a, j, j);
      } else {
        if (s <= tolerance) {  // a NaN pivot passes, as the comparison is false
          det->mantissa = 0;
          det->exponent = 0;
          return -(i + 1);
        }
        scale_determinant(det, s);
        at(a, i, i) = 1 / std::sqrt(s);
      }
    }
  }

  // inv(L) in place, column by column; rows below use inverse elements already formed.
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = j + 1; i < n; ++i) {
      double s = 0;
      for (int m = j; m < i; ++m) s += at(a, i, m) * at(a, m, j);
      at(a, i, j) = -s * at(a, i, i);
    }
  }

  // inv(A) = inv(L)' inv(L); column j reads only columns >= j, rows >= i.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double s = 0;
      for (int m = i; m < n; ++m) s += at(a, m, i) * at(a, m, j);
      at(a, i, j) = s;
    }
  }
  return 0;
}
