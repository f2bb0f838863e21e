/* Normal quantile: rational approximations in t = sqrt(-2 ln q) - sqrt(2 ln 2)
   (central) and in 1/t (tail), and below 1e-16 Newton's method on
   log Phi(x) = ln p using the log tails (Newton, as in W. J. Kennedy and
   J. E. Gentle, 1980, Statistical Computing, ch. 5). */
#include <cmath>

#include "common/guarded_log.h"
#include "common/normal_distribution.h"
#include "include/missing_values.h"

namespace {
constexpr double NEWTON_BELOW = 1e-16;
constexpr double SQRT_2_LN_2 = 1.1774100225154747;
constexpr double CENTRAL_ABOVE = 0.01;
// -sqrt(-2 ln 2.225073858507202e-306): where Newton gives up.
constexpr double NEWTON_FALLBACK = -37.51776241585513;
constexpr double NEWTON_TOLERANCE = 1e-12;
constexpr int MAX_NEWTON_STEPS = 30;

constexpr double N1[8] = {1.4756646266356057,   3.827787912267809,     3.926527220876258,
                          2.0524292014826053,   0.5906175347671243,    0.09433047102597236,
                          0.007748014532123519, 0.00023850990628812184};
constexpr double D1[8] = {1,                    2.757985744718407,     3.0193046324086072,
                          1.6853868285749263,   0.5155497927835685,    0.08675117268832777,
                          0.007472090148248392, 0.00023846672191006805};
constexpr double N2[9] = {1.3896718225467155e-05, 0.0009933095513250212, 0.021322238814693088,
                          0.1971184884114817,     0.9208235553699621,    2.302486886454419,
                          2.9349133839409465,     1.4756630668977935,    2.2366406817573622e-07};
constexpr double D2[8] = {1.389640654034189e-05, 0.000977052221781334, 0.020255719894916695,
                          0.1775558927085442,    0.7785719242838022,   1.8195065884540687,
                          2.152916059924272,     1};

template <int N>
double horner(const double (&coefficients)[N], double v) {
  double sum = coefficients[N - 1];
  for (int i = N - 2; i >= 0; --i) sum = sum * v + coefficients[i];
  return sum;
}

double far_lower_tail(double p) {
  const double log_p = log_or_missing(p);
  const double tolerance = NEWTON_TOLERANCE * std::fabs(log_p);
  double x = -std::sqrt(-2.0 * log_p);
  for (int step = 1; step <= MAX_NEWTON_STEPS; ++step) {
    double log_lower, log_upper, log_density;
    if (log_normal_tails(x, &log_lower, &log_upper, &log_density) != 0) return NEWTON_FALLBACK;
    const double delta = log_lower - log_p;
    x -= delta * std::exp(log_lower - log_density);  // d log Phi / dx = phi / Phi
    if (std::fabs(delta) < tolerance) return step < MAX_NEWTON_STEPS ? x : NEWTON_FALLBACK;
  }
  return NEWTON_FALLBACK;
}
}  // namespace

double normal_quantile(double p) {
  if (!(p >= 0 && p <= 1)) return MISSING_STANDARD;
  if (p == 0) return NORMAL_QUANTILE_AT_ZERO;
  if (p == 1) return NORMAL_QUANTILE_AT_ONE;
  if (p < NEWTON_BELOW) return far_lower_tail(p);

  const double q = p > 0.5 ? 1.0 - p : p;
  const double root = std::sqrt(-2.0 * log_or_missing(q));
  double x;
  if (q > CENTRAL_ABOVE) {
    // t = root - sqrt(2 ln 2) cancels near the median; the same value as
    // -2 ln(2q) / (root + sqrt(2 ln 2)) keeps its relative accuracy, with
    // ln(2q) from log1p of the exact 2q - 1 close to the median.
    const double two_q = 2.0 * q;
    const double log_two_q = two_q >= 0.5 ? log1p_value(two_q - 1.0) : log_or_missing(two_q);
    const double t = -2.0 * log_two_q / (root + SQRT_2_LN_2);
    x = t * horner(N1, t) / horner(D1, t);
  } else {
    const double t = root - SQRT_2_LN_2;
    const double u = 1.0 / t;
    x = t * horner(N2, u) / horner(D2, u);
  }
  return p > 0.5 ? x : -x;
}
