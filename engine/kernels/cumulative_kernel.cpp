/* Cumulative item kernels: the one- to four-parameter models for two categories
   (Birnbaum 1968, with the lower and upper asymptotes of Barton & Lord 1981) and the
   graded response model (Samejima 1969), under the logistic or normal-ogive link,
   with derivatives in theta and in the item parameters. */
#include <cfloat>

#include "engine/engine_state.h"
#include "engine/kernels/cumulative_terms.h"
#include "engine/kernels/item_kernels.h"
#include "engine/kernels/kernel_second_order.h"

using namespace cumulative;

// Returns the category index of a response, or -1 when it matches none; the kernels below turn -1
// into probability 0 and add no derivatives.
int kernel_category(const KernelItem &item, double response) {
  // The range test precedes the cast, so a negative, oversized or NaN response is never converted.
  // The comparison after it rejects fractions: 1.5 truncates to 1, differs from it and gives -1.
  if (!item.recode) {
    // Category k has code k: the response itself, when it is one of them.
    const int k = response >= 0.0 && response < item.categories ? static_cast<int>(response) : -1;
    return k >= 0 && k == response ? k : -1;
  }
  for (int k = 0; k < item.categories; ++k) {
    const double code = item.recode ? item.code_map[k] : k;
    if (code == response) return k;
  }
  return -1;
}

// Derivatives are those of log P in theta. The gradient and hessian are added to, while slopes_out
// and item_gradient are overwritten; slopes_out is filled even when the response has no category,
// item_gradient is not.
double item_prob_cumulative_theta(const KernelItem &item, double response, const double *parameters,
                                  double *slopes_out, double *item_gradient, double *gradient, double *hessian,
                                  const double *theta, int factors, int /*free_count*/, bool want_gradient,
                                  bool want_hessian) {
  for (int f = 0; f < factors; ++f) slopes_out[f] = parameters[item.slopes[f]];
  const int k = kernel_category(item, response);
  if (k < 0) return 0.0;
  const Link link{item.link == LINK_PROBIT};
  const Terms t = evaluate(item, k, parameters, linear_predictor(item, parameters, theta, factors), link);
  if (!want_gradient && !want_hessian) return t.probability;

  const double inverse_p = reciprocal(t.probability);
  // The link's argument is an intercept minus the slopes times theta, so a theta derivative is
  // minus the slope times this sum. A logistic upper category with asymptotes 0 and 1 at argument
  // 0 has P 0.5 and raw -0.25, so d1 is -0.5 and a slope of 2 gives 1.
  const double d1 = t.raw_total() * inverse_p;
  double d2 = 0.0;
  for (int m = 0; m < t.count; ++m) d2 += t.raw[m] * t.u[m];
  d2 *= inverse_p;
  for (int f = 0; f < factors; ++f) {
    item_gradient[f] = -slopes_out[f] * d1;
    if (want_gradient) gradient[f] += item_gradient[f];
  }
  // The second derivative of log P is P''/P less the product of the first derivatives, stored for
  // e up to f only. In the example above d2 is 0, so the entry receives -1.
  if (want_hessian)
    for (int f = 0; f < factors; ++f)
      for (int e = 0; e <= f; ++e)
        hessian[kernel_packed_index(f, e)] += slopes_out[f] * slopes_out[e] * d2 - item_gradient[f] * item_gradient[e];
  return t.probability;
}

double item_prob_cumulative_param_gradient(const KernelItem &item, double response, const double *parameters,
                                           double *gradient, const double *theta, int factors, int free_count,
                                           bool want_gradient) {
  const int k = kernel_category(item, response);
  if (k < 0) return 0.0;
  const Link link{item.link == LINK_PROBIT};
  const Terms t = evaluate(item, k, parameters, linear_predictor(item, parameters, theta, factors), link);
  // Returning here leaves the gradient untouched and makes the plain division below safe from
  // overflow.
  if (t.probability < DBL_MIN) return 0.0;
  if (!want_gradient) return t.probability;
  const double inverse_p = 1.0 / t.probability;
  // Parameters numbered free_count or higher are fixed and have no place in the gradient, hence
  // the test before each addition.
  for (int m = 0; m < t.count; ++m)
    if (t.tau[m] < free_count) gradient[t.tau[m]] += t.raw[m] * inverse_p;
  const double h = t.raw_total() * inverse_p;
  for (int f = 0; f < factors; ++f)
    if (item.slopes[f] < free_count) gradient[item.slopes[f]] -= theta[f] * h;
  if (t.asymptotes) {
    if (item.guessing < free_count) gradient[item.guessing] += t.guessing_raw * inverse_p;
    if (item.ceiling < free_count) gradient[item.ceiling] += t.ceiling_raw * inverse_p;
  }
  return t.probability;
}

// The category is evaluated under two parameter sets: the return value is the probability under
// previous, while the derivatives and current_probability come from current.
double item_prob_cumulative_param_hessian(const KernelItem &item, double response, const double *current,
                                          const double *previous, NodeWork *node, const double *theta,
                                          int factors, int free_count, bool want_gradient, bool want_hessian,
                                          double *current_probability) {
  *current_probability = 0.0;
  const int k = kernel_category(item, response);
  if (k < 0) return 0.0;
  const Link link{item.link == LINK_PROBIT};
  const Terms prior = evaluate(item, k, previous, linear_predictor(item, previous, theta, factors), link);
  const Terms t = evaluate(item, k, current, linear_predictor(item, current, theta, factors), link);
  *current_probability = t.probability;
  // Without a usable probability under previous nothing is accumulated, but current_probability
  // has already been set for the caller.
  if (prior.probability < DBL_MIN) return 0.0;
  if (t.probability < DBL_MIN || (!want_gradient && !want_hessian)) return prior.probability;

  const double inverse_p = reciprocal(t.probability);
  // The slots refer to item and t rather than copying them, so both must outlive this call.
  add_item_second_order(SlotTerms{Slots{item, t, theta, factors}, inverse_p}, free_count, want_hessian, node);
  return prior.probability;
}
