/* Normal and logistic densities and distribution functions, and the multivariate normal
   density with a packed covariance (inverted in place by a Cholesky factor, the
   triangular inverse and its cross product) or a packed inverse. */
#include "engine/numerics/densities.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "include/missing_values.h"

static constexpr double EXP_ARG_MAX = 709.782712893384;  /* log DBL_MAX */
static constexpr double EXP_ARG_MIN = -708.3964185;      /* log DBL_MIN */
static constexpr double SQRT_TWO_PI = 2.5066282746310007;
static constexpr double LN_10 = 2.302585092994046;
static constexpr double COVARIANCE_PIVOT_TOLERANCE = 1.053671212772351e-8;

static inline double guarded_exp(double u) {
  if (u > EXP_ARG_MAX) return MISSING_I;
  if (u < EXP_ARG_MIN) return 0.0;
  return std::exp(u);
}

static inline size_t packed_row(int i) { return static_cast<size_t>(i) * (i + 1) / 2; }

double normal_pdf(double x, double mean, double sd) {
  if (sd <= DBL_MIN) return MISSING_STANDARD;
  const double z = (x - mean) / sd;
  return guarded_exp(-0.5 * z * z) / (SQRT_TWO_PI * sd);
}

double std_normal_pdf(double x) { return guarded_exp(-0.5 * x * x) / SQRT_TWO_PI; }

double std_mvn_pdf_independent(const double *z, int n) {
  double sum_of_squares = 0.0;
  double scale = 1.0;
  for (int i = 0; i < n; ++i) {
    sum_of_squares += z[i] * z[i];
    scale *= SQRT_TWO_PI;
  }
  return guarded_exp(-0.5 * sum_of_squares) / scale;
}

/* Packed covariance to packed inverse in place; returns false at a pivot <= tolerance.
   The diagonal of the factor is kept as reciprocals so the triangular inverse needs
   no division. The determinant is accumulated as a decimal mantissa and exponent so
   that large orders neither overflow nor underflow before the logarithm. */
static bool invert_packed_covariance(double *a, int n, double *determinant) {
  double mantissa = 1.0;
  int exponent = 0;
  for (int i = 0; i < n; ++i) {
    double *row_i = a + packed_row(i);
    for (int j = 0; j <= i; ++j) {
      const double *row_j = a + packed_row(j);
      double s = row_i[j];
      for (int m = 0; m < j; ++m) s -= row_i[m] * row_j[m];
      if (j < i) {
        row_i[j] = s * row_j[j];
        continue;
      }
      if (s <= COVARIANCE_PIVOT_TOLERANCE) return false;
      mantissa *= s;
      while (std::fabs(mantissa) < 1.0) { mantissa *= 10.0; --exponent; }
      while (std::fabs(mantissa) >= 10.0) { mantissa /= 10.0; ++exponent; }
      row_i[i] = 1.0 / std::sqrt(s);
    }
  }

  // Inverse of the lower factor L in place: (L^-1)_ij = -(sum_{m=j}^{i-1} l_im (L^-1)_mj) / l_ii.
  for (int j = 0; j + 1 < n; ++j) {
    for (int i = j + 1; i < n; ++i) {
      double *row_i = a + packed_row(i);
      double sum = 0.0;
      for (int m = j; m < i; ++m) sum += row_i[m] * a[packed_row(m) + j];
      row_i[j] = -sum * row_i[i];
    }
  }
  // S^-1 = L^-T L^-1; entry (i, j), i >= j, only reads rows m >= i, which are still
  // the triangular inverse when columns are taken left to right and rows top down.
  for (int j = 0; j < n; ++j) {
    for (int i = j; i < n; ++i) {
      double sum = 0.0;
      for (int m = i; m < n; ++m) sum += a[packed_row(m) + i] * a[packed_row(m) + j];
      a[packed_row(i) + j] = sum;
    }
  }

  const double log_mantissa = mantissa <= DBL_MIN ? EXP_ARG_MIN : std::log(mantissa);
  *determinant = guarded_exp(log_mantissa + LN_10 * exponent);
  return true;
}

double mvn_pdf_packed(const double *x, const double *mean, double *matrix, int n,
                      uint8_t inverse_given, double *determinant) {
  if (inverse_given) {
    if (!(*determinant > 0.0)) return MISSING_STANDARD;
  } else if (!invert_packed_covariance(matrix, n, determinant)) {
    return MISSING_STANDARD;
  }

  double quadratic = 0.0;
  double scale = std::sqrt(*determinant);
  for (int i = 0; i < n; ++i) {
    const double *row_i = matrix + packed_row(i);
    const double di = x[i] - mean[i];
    for (int j = 0; j < i; ++j) quadratic += 2.0 * row_i[j] * di * (x[j] - mean[j]);
    quadratic += row_i[i] * di * di;
    scale *= SQRT_TWO_PI;
  }
  return guarded_exp(-0.5 * quadratic) / scale;
}

double logistic_pdf(double x, double location, double scale) {
  if (scale <= DBL_MIN) return MISSING_STANDARD;
  // The density is even in u, so evaluating at -|u| keeps (1 + e)^2 from overflowing.
  const double u = -std::fabs((x - location) / scale);
  if (u < EXP_ARG_MIN) return 0.0;
  const double e = std::exp(u);
  return e / scale / ((1.0 + e) * (1.0 + e));
}

double std_logistic_pdf(double x) { return logistic_pdf(x, 0.0, 1.0); }

double logistic_cdf(double x, double location, double scale) {
  if (scale <= DBL_MIN) return MISSING_STANDARD;
  const double u = -(x - location) / scale;
  if (u > EXP_ARG_MAX) return 0.0;
  if (u < EXP_ARG_MIN) return 1.0;
  return 1.0 / (std::exp(u) + 1.0);
}

double std_logistic_cdf(double x) { return logistic_cdf(x, 0.0, 1.0); }
