/* Bivariate normal distribution function: Owen's formula through T(h, a) (D. B.
   Owen, 1956, Annals of Mathematical Statistics 27, 1075-1090), with closed forms
   for rho near 0 and |rho| = 1, the limits at infinity, and a direct integration
   of phi(u) Phi((A - rho u)/r) when one limit is zero. */
#include <algorithm>
#include <cmath>

#include "common/adaptive_integrator.h"
#include "common/bivariate_normal.h"
#include "common/normal_distribution.h"

namespace {
constexpr double INV_TWO_PI = 0.15915494309189535;
constexpr double INV_SQRT_2PI = 0.3989422804014327;
constexpr double HALF_DENSITY_AT_ZERO = 0.19947114020071635;
constexpr double INV_SQRT_2 = 0.7071067811865476;
constexpr double EXP_ARG_UNDERFLOW = 708.3964185;
constexpr double MACHINE_EPSILON_HALF = 1.110223024625157e-16;
constexpr double SMALL_RHO = 1e-9;
constexpr double ZERO_LIMIT = 1e-12;
constexpr double SMALL_SUM = 1.053671212772351e-8;

double clamp_to_zero(double value) { return value > 0 ? value : 0; }

// The integral of phi(u) Phi((A - rho u)/r) over u <= B, in x = B - u >= 0.
double direct_integral(double A, double B, double rho, double r, int *error) {
  const double inverse_r = (1 / std::sqrt(1 - rho)) * (1 / std::sqrt(1 + rho));
  double params[4] = {B, (A - B * rho) * inverse_r, inverse_r, rho * inverse_r};
  IntegrationRecord record{};
  record.tolerance = MACHINE_EPSILON_HALF;
  record.lower = 0;
  record.centre = std::min(std::max(0.1, B), 10.0);
  record.initial_step = r;
  record.max_halvings = 15;
  record.range_type = RANGE_HALF_LINE;
  record.test_mode = 1;
  record.params = params;
  record.integrand = normal_density_cdf_integrand;
  double value;
  if (adaptive_integrate(&record, &value) != 0) {
    *error = 1;
    return -1;
  }
  return clamp_to_zero(value);
}
}  // namespace

int normal_density_cdf_integrand(double x, void *params, double *value) {
  const double *p = static_cast<const double *>(params);
  const double u = p[0] - x;
  *value = std::exp(-u * u / 2) * normal_cdf(p[1] + p[3] * x) * INV_SQRT_2PI;
  return 0;
}

double bivariate_normal_cdf(double h, double k, double rho, int *error) {
  if (std::fabs(rho) > 1) {
    *error = 1;
    return -1;
  }
  *error = 0;
  if (std::isnan(h) || std::isnan(k) || std::isnan(rho)) return std::nan("");
  const double A = std::min(h, k), B = std::max(h, k);

  if (std::fabs(rho) < SMALL_RHO) {
    return normal_cdf(A) * normal_cdf(B) +
           (1 + A * B * rho / 2) * rho * std::exp(-A * A / 2) * std::exp(-B * B / 2) * INV_TWO_PI;
  }

  // Beyond about 36.65 standard deviations a limit decides the probability.
  const double extreme = -EXP_ARG_UNDERFLOW - std::log(MACHINE_EPSILON_HALF);
  if (-A * A / 2 < extreme) return A < 0 ? 0 : normal_cdf(B);
  if (-B * B / 2 < extreme) return B < 0 ? 0 : normal_cdf(A);

  if (rho == 1) return normal_cdf(A);
  if (rho == -1) {
    const double s = A + B;
    if (s <= 0) return 0;
    if (s < SMALL_SUM) {
      // Integral of phi over [-A, -A + s] by Taylor expansion about -A.
      const double density = std::exp(-A * A / 2) * INV_SQRT_2PI;
      return density * s * (2 + A * s + (A * A - 1) * s * s / 3) / 2;
    }
    return (erf_value(A * INV_SQRT_2) + erf_value(B * INV_SQRT_2)) / 2;
  }

  const double r = std::sqrt(1 - rho * rho);
  const bool a_zero = std::fabs(A) < ZERO_LIMIT, b_zero = std::fabs(B) < ZERO_LIMIT;
  if (!a_zero && !b_zero) {
    const double t_a = owens_t(A, (B - rho * A) / (A * r));
    const double t_b = owens_t(B, (A - rho * B) / (B * r));
    const double beta = A * B < 0 ? 0.5 : 0;
    return clamp_to_zero(normal_cdf(A) / 2 + normal_cdf(B) / 2 - t_a - t_b - beta);
  }
  if (a_zero != b_zero) return direct_integral(A, B, rho, r, error);
  return clamp_to_zero(0.25 + std::asin(rho) * INV_TWO_PI + (A + B) * HALF_DENSITY_AT_ZERO);
}
