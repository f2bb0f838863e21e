/* Packed symmetric storage and its kernels. Element (i, j), j <= i, of an n x n
   symmetric matrix lies at i(i+1)/2 + j of the lower triangle held row by row;
   dense matrices are column-major. A count of 0 or less does nothing. */
#ifndef VEK_COMMON_PACKED_MATRIX_H
#define VEK_COMMON_PACKED_MATRIX_H

/* Determinant as mantissa * 10^exponent, 1 <= |mantissa| < 10; {0, 0} after a failure. */
struct PackedDeterminant {
  double mantissa;
  double exponent;
};
static_assert(sizeof(PackedDeterminant) == 16);

/* Pivot tolerance that every caller of packed_spd_inverse passes. */
inline constexpr double SPD_PIVOT_TOLERANCE = 1.053671212772351e-8;

/* Packed index of (i, j) in either order. */
int packed_lower_index(int i, int j);

/* p := q r with q packed symmetric m x m, r and p dense m x n; p overlaps neither. */
void packed_symmetric_multiply(double *p, const double *q, const double *r, int m, int n);

/* Sweeps pivot k of the packed n x n matrix a in place. status holds one
   character per pivot, '1' for swept; a skipped pivot (d <= tolerance, or
   |d| <= |tolerance| for a negative tolerance) leaves everything untouched.
   work holds n doubles. */
void sweep_packed_symmetric(double *a, int k, int n, char *status, double *work, double tolerance);

/* Replaces the packed positive-definite matrix a by its inverse and stores its
   determinant. Returns 0, or -(i+1) when pivot i is at or below tolerance (a is
   then partly factored and det is {0, 0}). */
int packed_spd_inverse(double *a, int n, double tolerance, PackedDeterminant *det);

#endif
