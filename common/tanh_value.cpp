/* Hyperbolic tangent: Cody and Waite's algorithm (W. J. Cody and W. Waite, 1980,
   Software Manual for the Elementary Functions), a rational form below ln(3)/2
   and the exponential form above it. */
#include "common/tanh_value.h"

#include <cmath>

namespace {
constexpr double SATURATION = 25.3;                 // tanh rounds to 1 beyond this
constexpr double HALF_LN_3 = 0.5493061443340549;    // switch between the two forms
constexpr double LINEAR_BELOW = 2.3e-10;            // tanh(a) rounds to a below this
}  // namespace

double tanh_value(double x) {
  const double a = std::fabs(x);
  double magnitude;
  if (a > SATURATION) {
    magnitude = 1.0;
  } else if (a > HALF_LN_3) {
    magnitude = 2.0 * (0.5 - 1.0 / (std::exp(2.0 * a) + 1.0));
  } else if (a >= LINEAR_BELOW) {
    const double g = a * a;
    const double p = (-0.9643749277722548 * g - 99.22592967223608) * g - 1613.4119023996227;
    const double q = ((g + 112.74474380534949) * g + 2233.7720718962314) * g + 4840.235707198869;
    magnitude = a + a * (g * p / q);
  } else {
    magnitude = a;
  }
  return x < 0 ? -magnitude : magnitude;
}
