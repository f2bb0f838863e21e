/* Error function: W. J. Cody's rational Chebyshev approximations (W. J. Cody,
   1969, "Rational Chebyshev approximations for the error function", Mathematics
   of Computation 23, 631-637; coefficient sets A, B, C, D, P, Q of his CALERF). */
#include <cmath>

#include "common/error_function_core.h"
#include "common/normal_distribution.h"

namespace {
constexpr double TINY_ARGUMENT = 4.2e-16;            // y^2 is taken as 0 below this
constexpr double ERFC_RATIONAL_END = 4.0;            // C/D form up to here, asymptotic P/Q above
constexpr double ERFC_ZERO_BEYOND = 1003.7843389117924;
constexpr double INV_SQRT_PI = 0.5641895835477563;

constexpr double A[5] = {3.16112374387056560e00, 1.13864154151050156e02, 3.77485237685302021e02,
                         3.20937758913846947e03, 1.85777706184603153e-1};
constexpr double B[4] = {2.36012909523441209e01, 2.44024637934444173e02, 1.28261652607737228e03,
                         2.84423683343917062e03};
constexpr double C[9] = {5.64188496988670089e-1, 8.88314979438837594e00, 6.61191906371416295e01,
                         2.98635138197400131e02, 8.81952221241769090e02, 1.71204761263407058e03,
                         2.05107837782607147e03, 1.23033935479799725e03, 2.15311535474403846e-8};
constexpr double D[8] = {1.57449261107098347e01, 1.17693950891312499e02, 5.37181101862009858e02,
                         1.62138957456669019e03, 3.29079923573345963e03, 4.36261909014324716e03,
                         3.43936767414372164e03, 1.23033935480374942e03};
constexpr double P[6] = {3.05326634961232344e-1, 3.60344899949804439e-1, 1.25781726111229246e-1,
                         1.60837851487422766e-2, 6.58749161529837803e-4, 1.63153871373020978e-2};
constexpr double Q[5] = {2.56852019228982242e00, 1.87295284992346725e00, 5.27905102951428412e-1,
                         6.05183413124413191e-2, 2.33520497626869185e-3};
}  // namespace

// Cody stores each leading coefficient last (A[4], C[8], P[5]); the polynomials
// run by Horner's rule from the highest power.
double erf_small_region(double y) {
  const double z = std::fabs(y) > TINY_ARGUMENT ? y * y : 0.0;
  double numerator = A[4] * z;
  double denominator = z;
  for (int i = 0; i < 3; ++i) {
    numerator = (numerator + A[i]) * z;
    denominator = (denominator + B[i]) * z;
  }
  return y * (numerator + A[3]) / (denominator + B[3]);
}

double erfc_large_region(double y) {
  if (y <= ERFC_RATIONAL_END) {
    double numerator = C[8] * y;
    double denominator = y;
    for (int i = 0; i < 7; ++i) {
      numerator = (numerator + C[i]) * y;
      denominator = (denominator + D[i]) * y;
    }
    return std::exp(-y * y) * (numerator + C[7]) / (denominator + D[7]);
  }
  if (y > ERFC_ZERO_BEYOND || y * y > EXP_ARG_UNDERFLOW) return 0.0;
  const double z = 1.0 / (y * y);
  double numerator = P[5] * z;
  double denominator = z;
  for (int i = 0; i < 4; ++i) {
    numerator = (numerator + P[i]) * z;
    denominator = (denominator + Q[i]) * z;
  }
  const double correction = z * (numerator + P[4]) / (denominator + Q[4]);
  return std::exp(-y * y) / y * (INV_SQRT_PI - correction);
}

double erf_value(double x) {
  if (std::isnan(x)) return x;
  const double y = std::fabs(x);
  if (y <= ERF_SMALL_REGION_END) return erf_small_region(x);
  const double value = 1.0 - erfc_large_region(y);
  return x < 0 ? -value : value;
}
