/* ln Gamma: Stirling's series from 15 on; below, reduction to [1, 2] by the
   recurrence and rational approximations (x - 1) P/Q about 1 and (x - 2) P/Q
   about 2, in the form of W. J. Cody and K. E. Hillstrom (1967, "Chebyshev
   approximations for the natural logarithm of the gamma function", Mathematics
   of Computation 21, 198-203). */
#include <cmath>

#include "common/gamma_functions.h"

namespace {
constexpr double LEAST_NORMAL = 2.225073858507202e-308;
constexpr double NOT_DEFINED = -99;
constexpr double HALF_EPSILON = 1.110223024625157e-16;
constexpr double STIRLING_FROM = 15;
constexpr double LN_SQRT_2PI = 0.9189385332046728;
constexpr double LN_GAMMA_ONE_AND_A_HALF = -0.12078223763524522;

// By power of the offset from 2 (upper) and from 1 (lower).
constexpr double N2[7] = {0.42278433509846713,  0.9712118746069075,   0.8058203645027399,
                          0.3098673634213962,   0.05678875296955259,  0.004410493669232917,
                          0.00009627912858833401};
constexpr double D2[7] = {1,                    1.5344580849517535,   0.8949255863507323,
                          0.24611091348667924,  0.03194668377437606,  0.0016767266689027731,
                          0.000021326962979603636};
constexpr double N1[7] = {-0.5772156649015329,  -0.8017986934675778,  0.2079812846119617,
                          0.7494577256954738,   0.36252537533106266,  0.05692342633165193,
                          0.002126546376940967};
constexpr double D1[7] = {1,                    2.8139668163177345,   2.9550965510668346,
                          1.4276752135116328,   0.31469269123782706,  0.026724016735058816,
                          0.0005124543681927987};

double horner(const double (&c)[7], double v) {
  double sum = c[6];
  for (int i = 5; i >= 0; --i) sum = sum * v + c[i];
  return sum;
}
}  // namespace

double stirling_series(double x) {
  const double z = 1 / (x * x);
  const double sum =
      ((((-0.0019175269175269176 * z + 0.0008417508417508417) * z - 0.0005952380952380953) * z +
        0.0007936507936507937) * z - 0.002777777777777778) * z + 0.08333333333333333;
  return sum / x;
}

double log_gamma(double x) {
  if (!(x > LEAST_NORMAL)) return NOT_DEFINED;
  if (std::fabs(x - 1) < HALF_EPSILON || std::fabs(x - 2) < HALF_EPSILON) return 0;
  if (x >= STIRLING_FROM) return LN_SQRT_2PI - x + std::log(x) * (x - 0.5) + stirling_series(x);

  const double offset = x - 0.5;
  const bool half_integer = std::fabs(offset - std::nearbyint(offset)) < HALF_EPSILON;
  double factor = 1;  // Gamma(x) = factor * Gamma(reduced)
  double reduced = x;
  while (reduced < 1) {
    factor /= reduced;
    reduced += 1;
  }
  while (reduced > 2) {
    reduced -= 1;
    factor *= reduced;
  }
  if (half_integer) return std::log(factor) + LN_GAMMA_ONE_AND_A_HALF;
  if (reduced >= 1.5) {
    const double o = reduced - 2;
    return o * horner(N2, o) / horner(D2, o) + std::log(factor);
  }
  const double o = reduced - 1;
  return o * horner(N1, o) / horner(D1, o) + std::log(factor);
}
