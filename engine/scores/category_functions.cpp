/* Category response functions of score-only mode, from stored parameter values: the
   graded response model (Samejima 1969) with lower and upper asymptotes under the
   link's distribution function, and the generalized partial credit model (Muraki
   1992), each with the gradient and Hessian of ln P in the latent vector. */
#include <cfloat>
#include <cmath>

#include "engine/scores/scoring_setup.h"

namespace {

/* Upper tails beyond this argument come from the symmetric lower tail. */
constexpr double kUpperTailSwitch = 5.0;
constexpr int kProbit = 1;

double divided(double numerator, double divisor) {
  return divisor < DBL_MIN ? numerator * DBL_MAX : numerator / divisor;
}

double linear_predictor(const ScoringItem *item, const double *theta, int factors) {
  double s = 0.0;
  for (int d = 0; d < factors; ++d) s += item->slopes[d] * theta[d];
  return s;
}

/* f'(x) / f(x) of the link's density. */
double density_score(const ScoringItem *item, double x) {
  return item->link == kProbit ? -x : 1.0 - 2.0 * item->cdf(x);
}

/* A graded category: P, and with derivatives r = P_x / P and q = P_xx / P. */
struct GradedTerms {
  double probability;
  double r;
  double q;
};

GradedTerms graded_terms(const double *theta, const ScoringItem *item, int k, int factors, bool derivatives) {
  GradedTerms t{0.0, 0.0, 0.0};
  const int L = item->categories;
  if (k < 0 || k >= L) return t;
  if (L < 2) {
    t.probability = 1.0;
    return t;
  }
  const double s = linear_predictor(item, theta, factors);
  const double b = item->lower_asymptote, c = item->upper_asymptote;
  double slope_of_p = 0.0, curvature_of_p = 0.0;
  if (k == 0 || k == L - 1) {
    const double x = item->thresholds[k == 0 ? 0 : L - 2] - s;
    if (k == 0)
      t.probability = 1.0 - c + (c - b) * item->cdf(x);
    else
      t.probability = x > kUpperTailSwitch ? b + (c - b) * item->cdf(-x) : b + (c - b) * (1.0 - item->cdf(x));
    if (!derivatives) return t;
    const double f = item->pdf(x);
    slope_of_p = (k == 0 ? 1.0 : -1.0) * (c - b) * f;
    curvature_of_p = slope_of_p * density_score(item, x);
  } else {
    const double x1 = item->thresholds[k] - s, x0 = item->thresholds[k - 1] - s;
    t.probability = x1 > kUpperTailSwitch ? item->cdf(-x0) - item->cdf(-x1) : item->cdf(x1) - item->cdf(x0);
    if (!derivatives) return t;
    const double f1 = item->pdf(x1), f0 = item->pdf(x0);
    slope_of_p = f1 - f0;
    curvature_of_p = density_score(item, x1) * f1 - density_score(item, x0) * f0;
  }
  t.r = divided(slope_of_p, t.probability);
  t.q = divided(curvature_of_p, t.probability);
  return t;
}

/* x = threshold - a.theta, so d/dtheta_d = -a_d d/dx. */
void add_graded_derivatives(const ScoringItem *item, const GradedTerms &t, int factors, double *gradient,
                            double *hessian) {
  for (int d = 0; d < factors; ++d) gradient[d] += -item->slopes[d] * t.r;
  if (hessian == nullptr) return;
  const double curvature = t.q - t.r * t.r;
  for (int i = 0; i < factors; ++i)
    for (int j = 0; j <= i; ++j) hessian[i * (i + 1) / 2 + j] += item->slopes[i] * item->slopes[j] * curvature;
}

/* Partial credit exponentials E_i = exp((i + 1) s - (t_0 + ... + t_i)), all divided
   by the largest, which leaves every ratio as it is and keeps the sum finite
   however far theta lies out. */
struct PartialCreditTerms {
  double probability;
  double first;  /* sum (i + 1) a E_i / S */
  double second; /* sum (i + 1)^2 a^2 E_i / S */
};

PartialCreditTerms partial_credit_terms(const double *theta, const ScoringItem *item, int k, int factors) {
  PartialCreditTerms t{0.0, 0.0, 0.0};
  const int L = item->categories;
  if (k < 0 || k >= L) return t;
  const double s = linear_predictor(item, theta, factors);
  double largest = -DBL_MAX, steps = 0.0;
  for (int i = 0; i < L; ++i) {
    steps += item->thresholds[i];
    largest = std::fmax(largest, (i + 1) * s - steps);
  }
  const double a = item->slopes[0];
  double sum = 0.0, matched = 0.0, first = 0.0, second = 0.0;
  steps = 0.0;
  for (int i = 0; i < L; ++i) {
    steps += item->thresholds[i];
    const double e = std::exp((i + 1) * s - steps - largest);
    sum += e;
    if (i == k) matched = e;
    first += (i + 1) * a * e;
    second += (i + 1) * (i + 1) * a * a * e;
  }
  // A NaN parameter leaves the sum NaN: no probability.
  if (!(sum >= DBL_MIN)) return t;
  t.probability = matched / sum;
  t.first = first / sum;
  t.second = second / sum;
  return t;
}

}  // namespace

double graded_category_prob(const double *theta, const ScoringItem *item, int k, int factors) {
  return graded_terms(theta, item, k, factors, false).probability;
}

double graded_category_prob_grad(const double *theta, const ScoringItem *item, int k, int factors, double *gradient) {
  const GradedTerms t = graded_terms(theta, item, k, factors, true);
  add_graded_derivatives(item, t, factors, gradient, nullptr);
  return t.probability;
}

double graded_category_prob_grad_hess(const double *theta, const ScoringItem *item, int k, int factors,
                                      double *gradient, double *hessian) {
  const GradedTerms t = graded_terms(theta, item, k, factors, true);
  add_graded_derivatives(item, t, factors, gradient, hessian);
  return t.probability;
}

double partial_credit_category_prob(const double *theta, const ScoringItem *item, int k, int factors) {
  return partial_credit_terms(theta, item, k, factors).probability;
}

/* A probability too small to divide by gives 0 and no derivatives; the objective
   then takes its floor for the logarithm. */
double partial_credit_category_prob_grad(const double *theta, const ScoringItem *item, int k, int factors,
                                         double *gradient) {
  const PartialCreditTerms t = partial_credit_terms(theta, item, k, factors);
  if (!(t.probability >= DBL_MIN)) return 0.0;
  gradient[0] += item->slopes[0] * (k + 1) - t.first;
  return t.probability;
}

double partial_credit_category_prob_grad_hess(const double *theta, const ScoringItem *item, int k, int factors,
                                              double *gradient, double *hessian) {
  const PartialCreditTerms t = partial_credit_terms(theta, item, k, factors);
  if (!(t.probability >= DBL_MIN)) return 0.0;
  gradient[0] += item->slopes[0] * (k + 1) - t.first;
  hessian[0] += -(t.second - t.first * t.first);
  return t.probability;
}
