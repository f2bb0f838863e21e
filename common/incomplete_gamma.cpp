/* Regularized incomplete gamma function: the power series for P below the mean
   and Legendre's continued fraction for Q above it (as in W. H. Press et al.,
   1992, Numerical Recipes, 2nd ed., sec. 6.2); for shapes from 1e9 a lower
   continued fraction in the tails and, near the mean, the Wilson-Hilferty
   approximation (E. B. Wilson and M. M. Hilferty, 1931, "The distribution of
   chi-square", PNAS 17, 684-688) with a correction term of order 1/s. */
#include <cmath>

#include "common/gamma_functions.h"
#include "common/normal_distribution.h"
#include "include/missing_values.h"

namespace {
constexpr double SETTLE = 5.551115123125785e-16;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double INV_SQRT_2PI = 0.3989422804014327;
constexpr double EXP_LIMIT = 709.782712893384;
constexpr double LARGEST_DOUBLE = 1.7976931348623157e308;
constexpr double RESCALE_BELOW = 1.491668147e-154;
constexpr double RESCALE_ABOVE = 1.3407807929943e154;
constexpr double LARGE_SHAPE = 1e9;
constexpr int MAX_SERIES_TERMS = 2000;
constexpr int MAX_FRACTION_TERMS = 1001;
constexpr int MAX_LOWER_FRACTION_N = 1000;

// Forward recurrence X(n) = X(n-1) + c(n) X(n-2) for numerator and denominator.
struct Convergents {
  double a_before, a, b_before, b;

  // Returns true once the new convergent agrees with the previous one.
  bool step(double c) {
    const double previous = a / b;
    const double a_next = a + c * a_before;
    const double b_next = b + c * b_before;
    a_before = a;
    a = a_next;
    b_before = b;
    b = b_next;
    const double magnitude = std::fabs(a_before);
    if (magnitude != 0 && (magnitude < RESCALE_BELOW || magnitude > RESCALE_ABOVE)) {
      int exponent;
      std::frexp(a_before, &exponent);  // the scale that brings it into [0.5, 1)
      a_before = std::ldexp(a_before, -exponent);
      a = std::ldexp(a, -exponent);
      b_before = std::ldexp(b_before, -exponent);
      b = std::ldexp(b, -exponent);
    }
    const double value = a / b;
    return std::fabs(value - previous) < SETTLE * value;
  }
};

bool lower_series(double x, double shape, double *v) {
  double t = 1 / shape, sum = t;
  for (int i = 1; i <= MAX_SERIES_TERMS; ++i) {
    t = t * x / (i + shape);
    sum += t;
    if (t / sum <= SETTLE) {
      *v = x * sum;
      return true;
    }
  }
  return false;
}

// V = 1/(1 + c1/(1 + c2/(1 + ...))), c(2m-1) = (m - s)/x, c(2m) = m/x.
bool upper_fraction(double x, double shape, double *v) {
  Convergents k{0, 1, 1, 1};
  for (int n = 1; n <= MAX_FRACTION_TERMS; ++n) {
    const int m = (n + 1) / 2;
    const double c = n % 2 == 1 ? (m - shape) / x : m / x;
    if (k.step(c)) {
      *v = k.a / k.b;
      return true;
    }
  }
  return false;
}

bool lower_fraction(double x, double shape, double *v) {
  Convergents k{x / shape, x / shape, 1, 1 - x / (shape + 1)};
  for (int n = 2; n <= MAX_LOWER_FRACTION_N; ++n) {
    const double m = shape + n;
    const double c = n % 2 == 0 ? x * (n / 2) / ((m - 1) * m) : -(shape + (n - 1) / 2) * x / ((m - 1) * m);
    if (k.step(c)) {
      *v = k.a / k.b;
      return true;
    }
  }
  return false;
}

int fail(double *lower, double *upper, double *density) {
  *lower = *upper = -2;
  *density = 0;
  return 1;
}

void store(bool lower_side, double main, double *lower, double *upper) {
  main = main < 0 ? 0 : (main > 1 ? 1 : main);
  *(lower_side ? lower : upper) = main;
  *(lower_side ? upper : lower) = 1 - main;
}
}  // namespace

int incomplete_gamma(double x, double s, double *lower, double *upper, double *density) {
  if (s < 0 || x < 0) return fail(lower, upper, density);
  if (s == 0) {
    *lower = 1;
    *upper = 0;
    *density = 0;
    return 0;
  }
  if (x == 0) {
    *lower = 0;
    *upper = 1;
    *density = s == 1 ? 1 : 0;
    return 0;
  }
  // Below shape 1 the work is done at s + 1 and moved back by
  // P(s, x) = P(s + 1, x) + x^s e^-x / Gamma(s + 1).
  const double shape = s >= 1 ? s : s + 1;

  double log_density;
  if (shape < 10 || std::fabs(x / shape - 1) > 0.3) {
    log_density = (shape - 1) * std::log(x) - x - log_gamma(shape);
  } else {  // near the mean Stirling's form avoids cancelling large logarithms
    log_density = (shape - 1) * std::log(x / shape) + (shape - LN_SQRT_2PI - x) - 0.5 * std::log(shape) -
                  stirling_series(shape);
  }

  bool lower_side;
  double v;
  if (shape < LARGE_SHAPE) {
    lower_side = x <= shape || x <= 1;
    if (!(lower_side ? lower_series(x, shape, &v) : upper_fraction(x, shape, &v)))
      return fail(lower, upper, density);
  } else if (std::fabs(x - shape) > 0.7 * std::sqrt(shape) + 0.02 * shape) {
    lower_side = x <= shape;
    if (!(lower_side ? lower_fraction(x, shape, &v) : upper_fraction(x, shape, &v)))
      return fail(lower, upper, density);
  } else {
    const double r = x / shape;
    if (r < 0.001 || r > 1000) {
      store(true, r < 0.001 ? 0 : 1, lower, upper);
    } else {
      const double nine_s = 9 * shape, root = std::sqrt(nine_s);
      // r^(1/3) - 1 through expm1/log1p: x - s is exact here, the difference
      // of the cube root from 1 would lose about half the digits.
      const double cube_root_minus_one = std::expm1(std::log1p((x - shape) / shape) / 3);
      const double z = (cube_root_minus_one + 1 / nine_s) * root;
      const double c = ((z * z / 3 - 1) * z / 4 - (7 - (4 + z * z) * z * z) / (15 * root)) *
                       std::exp(-z * z / 2) * INV_SQRT_2PI / nine_s;
      const double tail = normal_cdf(-std::fabs(z));
      if (z <= 0) {
        const double p = tail + c;
        store(true, p, lower, upper);
      } else {
        const double q = tail - c;
        store(false, q, lower, upper);
      }
    }
    *density = std::exp(log_density);
    return 0;
  }

  double main = std::exp(std::log(v) + log_density);
  double d;
  if (log_density > EXP_LIMIT) {
    d = LARGEST_DOUBLE;
  } else if (log_density < -EXP_LIMIT) {
    d = 0;
  } else {
    d = std::exp(log_density);
  }
  if (s < 1) {
    main += lower_side ? d : -d;
    d = d * s / x;
  }
  store(lower_side, main, lower, upper);
  *density = d;
  return 0;
}

double chi_square_prob_int(double x, int df) { return chi_square_prob(x, df); }

double chi_square_prob(double x, double df) {
  double lower, upper, density;
  if (incomplete_gamma(x / 2, df / 2, &lower, &upper, &density) != 0) return MISSING_STANDARD;
  return upper;
}
