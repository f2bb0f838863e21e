/* Vector loops: axpy with its in-place and alpha == 0 rules, sums, scaling.
   Loops take two elements per step; the order of the additions is unchanged. */
#include "common/vector_kernels.h"

#include <cstring>

namespace {
constexpr int BLOCK_COPY_ABOVE = 12;   // longer copies go through one block move
constexpr int DIRECT_UPDATE_UP_TO = 2; // shorter in-place updates skip the daxpy loop
}  // namespace

void add_scaled_in_place(double *y, const double *x, int n, double alpha) {
  for (int i = 0; i < n; ++i) y[i] = alpha * x[i] + y[i];
}

void vector_axpy(double *p, const double *q, const double *r, int n, double alpha) {
  if (n <= 0) return;
  if (p == q) {
    if (alpha == 0) return;
    if (n <= DIRECT_UPDATE_UP_TO) {
      for (int i = 0; i < n; ++i) p[i] = alpha * r[i] + p[i];
    } else {
      add_scaled_in_place(p, r, n, alpha);
    }
    return;
  }
  if (alpha == 0) {
    if (n > BLOCK_COPY_ABOVE) {
      std::memcpy(p, q, sizeof(double) * static_cast<unsigned>(n));
    } else {
      for (int i = 0; i < n; ++i) p[i] = q[i];
    }
    return;
  }
  int i = 0;
  for (; i + 1 < n; i += 2) {
    p[i] = alpha * r[i] + q[i];
    p[i + 1] = alpha * r[i + 1] + q[i + 1];
  }
  if (i < n) p[i] = alpha * r[i] + q[i];
}

void vector_add(double *dst, const double *a, const double *b, int n) {
  int i = 0;
  for (; i + 1 < n; i += 2) {
    dst[i] = a[i] + b[i];
    dst[i + 1] = a[i + 1] + b[i + 1];
  }
  if (i < n) dst[i] = a[i] + b[i];
}

void vector_scale(const double *src, double *dst, double factor, int n) {
  int i = 0;
  for (; i + 1 < n; i += 2) {
    dst[i] = factor * src[i];
    dst[i + 1] = factor * src[i + 1];
  }
  if (i < n) dst[i] = factor * src[i];
}

double vector_sum(const double *v, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += v[i];
  return sum;
}

double vector_sum_strided(const double *v, int stride, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += v[static_cast<long>(i) * stride];
  return sum;
}
