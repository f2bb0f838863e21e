/* Item response functions of the curves. Graded items follow the cumulative form
   P_k = F(tau_k - a theta) - F(tau_(k-1) - a theta) with asymptotes in the outer
   categories (Samejima, 1969, "Estimation of latent ability using a response
   pattern of graded scores"); partial credit items the divide-by-total form
   P_k = exp((k + 1) a theta - sum_(j<=k) tau_j) / S (Muraki, 1992, "A generalized
   partial credit model"). Information is P'^2 / P - P'' per category, so the
   terms of an item sum to its Fisher information. */
#include "output/graphs/curve_functions.h"

#include <cfloat>
#include <cmath>

#include "common/normal_distribution.h"
#include "include/missing_values.h"

namespace {

constexpr double kExpLimit = 709.782712893384; /* log of the largest double */
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kTwoTo1022 = 4.49423283715579e307;
constexpr double kTwoTo256 = 1.157920892373162e77;
/* Above this the upper tail is taken from the symmetric lower tail, without cancellation. */
constexpr double kUpperTailSwitch = 5.0;
enum { LINK_PROBIT = 1 };

double link_cdf(int link, double z) {
  if (link == LINK_PROBIT) return normal_cdf(z);
  if (std::fabs(z) < kExpLimit) return 1.0 / (std::exp(-z) + 1.0);
  return z <= 0.0 ? DBL_MIN : 1.0;
}

double link_density(int link, double z) {
  if (link == LINK_PROBIT) return std::exp(z * (-0.5 * z)) / kSqrtTwoPi;
  if (std::fabs(z) > kExpLimit) return 0.0;
  const double e = std::exp(-z);
  return e / (e + 1.0) / (e + 1.0);
}

/* 1/P, with a huge finite factor in place of the quotient of a vanishing P. */
double reciprocal(double p) { return p < DBL_MIN ? kTwoTo1022 : 1.0 / p; }

double threshold(const ParamRecord *thresholds, int j) { return thresholds[j].value; }

/* Sums of the divide-by-total terms e_j = exp((j + 1) s - c_j), c_j the running
   sum of the step values; false when an exponent overflows. */
struct PartialCreditSums {
  double e_k;
  double s0, s1, s2;
};

bool partial_credit_sums(int k, int K, double slope, double s, const ParamRecord *thresholds, PartialCreditSums *out) {
  double c = 0.0;
  *out = PartialCreditSums{0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < K; ++j) {
    c += threshold(thresholds, j);
    const double exponent = (j + 1) * s - c;
    if (exponent > kExpLimit) return false;
    const double e = std::exp(exponent);
    const double weight = (j + 1) * slope;
    out->s0 += e;
    out->s1 += weight * e;
    out->s2 += weight * weight * e;
    if (j == k) out->e_k = e;
  }
  return true;
}

}  // namespace

double curve_graded_category_probability(int k, int K, int link, double slope, double trait,
                                         const ParamRecord *thresholds, double ceiling, double guessing) {
  const double s = slope * trait;
  const double h = ceiling - guessing;
  if (k == 0) return (1.0 - ceiling) + h * link_cdf(link, threshold(thresholds, 0) - s);
  if (k == K - 1) {
    const double z = threshold(thresholds, K - 2) - s;
    const double q = z > kUpperTailSwitch ? link_cdf(link, -z) : 1.0 - link_cdf(link, z);
    return guessing + h * q;
  }
  const double r = threshold(thresholds, k) - s;
  const double t = threshold(thresholds, k - 1) - s;
  return r > kUpperTailSwitch ? link_cdf(link, -t) - link_cdf(link, -r) : link_cdf(link, r) - link_cdf(link, t);
}

double curve_graded_category_information(int k, int K, int link, double slope, double trait,
                                         const ParamRecord *thresholds, double ceiling, double guessing) {
  const double p = curve_graded_category_probability(k, K, link, slope, trait, thresholds, ceiling, guessing);
  const double s = slope * trait;
  const double h = ceiling - guessing;
  const double a2 = slope * slope;
  /* z f(z) stands for -f'(z): exact for the probit, and the terms an item adds
     up differ from the exact logit ones only by parts that cancel in the sum. */
  if (k == 0 || k == K - 1) {
    const double z = threshold(thresholds, k == 0 ? 0 : K - 2) - s;
    const double sign = k == 0 ? 1.0 : -1.0;
    const double c = sign * h * link_density(link, z) * reciprocal(p);
    return p * a2 * (z * c + c * c);
  }
  const double r = threshold(thresholds, k) - s;
  const double t = threshold(thresholds, k - 1) - s;
  const double e = link_density(link, r) * reciprocal(p);
  const double d = -link_density(link, t) * reciprocal(p);
  return p * a2 * (r * e + t * d + (e + d) * (e + d));
}

double curve_partial_credit_category_probability(int k, int K, double slope, double trait,
                                                 const ParamRecord *thresholds, double ceiling, double guessing) {
  const double s = slope * trait;
  if (s * K > kExpLimit) return MISSING_STANDARD;
  PartialCreditSums sums;
  if (!partial_credit_sums(k, K, slope, s, thresholds, &sums)) return MISSING_STANDARD;
  if (sums.s0 < DBL_MIN) return 0.0;
  return guessing + (ceiling - guessing) * sums.e_k / sums.s0;
}

double curve_partial_credit_category_information(int k, int K, double slope, double trait,
                                                 const ParamRecord *thresholds, double ceiling, double guessing) {
  const double s = slope * trait;
  PartialCreditSums sums;
  if (!partial_credit_sums(k, K, slope, s, thresholds, &sums)) return MISSING_STANDARD;
  const double s0 = sums.s0, s1 = sums.s1, s2 = sums.s2, e = sums.e_k;
  if (s0 < DBL_MIN || s0 > kTwoTo256) return MISSING_STANDARD;
  const double p = guessing + (ceiling - guessing) * e / s0;
  const double s0_4 = s0 * s0 * s0 * s0;
  if (p * s0_4 < DBL_MIN) return MISSING_STANDARD;
  const double w = (k + 1) * slope;
  const double d1 = e * (w * s0 - s1) / (s0 * s0);
  const double d2 = (s0 * e * (w * w * s0 - s2) - 2.0 * e * (w * s0 - s1) * s1) / (s0 * s0 * s0);
  return d1 * d1 / p - d2;
}
