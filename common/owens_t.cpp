/* Owen's T function (D. B. Owen, 1956, "Tables for computing bivariate normal
   probabilities", Annals of Mathematical Statistics 27, 1075-1090): Owen's series
   for small h and a, the adaptive integrator otherwise, and Owen's reflection
   T(h, a) = [Phi(-h) + Phi(-ah)]/2 - Phi(-h) Phi(-ah) - T(ah, 1/a) for a > 1. */
#include <cmath>

#include "common/adaptive_integrator.h"
#include "common/normal_distribution.h"
#include "common/owens_t.h"

namespace {
constexpr double INV_TWO_PI = 0.15915494309189535;
constexpr double INV_FOUR_PI = 0.07957747154594767;
constexpr double EXP_ARG_UNDERFLOW = 708.3964185;
constexpr double NEAR = 1e-12;                // a below this, or this close to 1, has a closed form
constexpr double SERIES_A_BELOW = 0.13;       // Owen's series converges fast below these
constexpr double SERIES_H_BELOW = 3.5;
constexpr double SERIES_RELATIVE_END = 1e-17;
constexpr int SERIES_MAX_TERMS = 1000;        // a NaN would otherwise never meet the end test
constexpr double MACHINE_EPSILON_HALF = 1.110223024625157e-16;
constexpr double INITIAL_STEP = 0.5;

// Every integration starts from the same step, so its exponentials are shared.
const StepExponentials &step_exponentials() {
  static const StepExponentials *const table = [] {
    static StepExponentials filled;
    fill_step_exponentials(&filled, INITIAL_STEP);
    return &filled;
  }();
  return *table;
}

// tau(h, a) for h >= 0 and 0 <= a <= 1.
double t_up_to_one(double h, double a) {
  const double q = h * h / 2;
  if (a < NEAR) return a * std::exp(-q) * INV_TWO_PI;
  if (std::fabs(a - 1) < NEAR) {
    // Taylor expansion about a = 1 from T(h, 1) = Phi(-h)(1 - Phi(-h))/2; the
    // derivative in a is exp(-h^2)/(4 pi) there and its own derivative
    // -(h^2 + 1) times that.
    const double d = a - 1;
    const double lower = normal_cdf(-h);
    return lower * (1 - lower) / 2 + (1 - (h * h + 1) * d / 2) * d * std::exp(-h * h) * INV_FOUR_PI;
  }
  if (a >= SERIES_A_BELOW || h >= SERIES_H_BELOW) {
    if (q > EXP_ARG_UNDERFLOW) return 0;
    double params[OWEN_T_PARAM_COUNT] = {h, a, 0, 0, q};
    IntegrationRecord record{};
    record.tolerance = MACHINE_EPSILON_HALF;
    record.lower = 0;
    record.upper = a;
    record.centre = std::fmin(a / 2, 2 / (h * h));
    record.initial_step = INITIAL_STEP;
    record.max_halvings = 15;
    record.range_type = RANGE_FINITE;
    record.test_mode = 1;
    record.params = params;
    record.integrand = owen_t_integrand;
    double value;
    // The terms of the bivariate formula absorb a T that cannot be integrated.
    if (adaptive_integrate_tabled(&record, &step_exponentials(), &value) != 0) return 0;
    return value;
  }
  // Owen's series: exp(-q)/(2pi) sum_j (-q)^j / j! I_j with I_j the integral of
  // x^(2j) / (1 + x^2) over [0, a], from I_j = a^(2j-1)/(2j-1) - I_(j-1).
  const double a2 = a * a;
  double integral = x_minus_atan(a);
  double power = a;        // a^(2j-1)
  double coefficient = -q; // (-q)^j / j!
  double sum = std::atan(a) + coefficient * integral;
  for (int j = 2; j < SERIES_MAX_TERMS; ++j) {
    power *= a2;
    integral = power / (2 * j - 1) - integral;
    coefficient *= -q / j;
    const double term = coefficient * integral;
    sum += term;
    if (std::fabs(term) <= SERIES_RELATIVE_END * std::fabs(sum)) break;
  }
  return std::exp(-q) * INV_TWO_PI * sum;
}
}  // namespace

int owen_t_integrand(double x, void *params, double *value) {
  const double q = static_cast<const double *>(params)[OWEN_T_PARAM_Q];
  const double v = 1 + x * x;
  *value = std::exp(-q * v) * INV_TWO_PI / v;
  return 0;
}

double x_minus_atan(double x) {
  if (std::fabs(x) > 0.1) return x - std::atan(x);
  const double b = x * x;
  const double p = ((0.007414199328438176 * b + 0.7243488868906846) * b + 2.7858546371505435) * b +
                   2.3493704212828637;
  const double q = ((b + 6.704285949637606) * b + 12.586430669759974) * b + 7.048111263848592;
  return x * b * p / q;
}

double owens_t(double h, double a) {
  const double hh = std::fabs(h);
  const double aa = std::fabs(a);
  double tau;
  if (aa <= 1) {
    tau = t_up_to_one(hh, aa);
  } else {
    const double ah = aa * hh;
    const double lower_h = normal_cdf(-hh);
    const double lower_ah = normal_cdf(-ah);
    tau = lower_h / 2 + lower_ah / 2 - lower_h * lower_ah - t_up_to_one(ah, 1 / aa);
  }
  return a < 0 ? -tau : tau;
}
