/* Divide-by-total item kernels: the generalized partial credit model (Muraki 1992),
   P(r) = exp((r + 1) s - b_r) / sum_k exp((k + 1) s - b_k) with cumulative steps b_k,
   between optional asymptotes, with derivatives in theta_1 and in the first slope
   and the intercepts. The exponents are shifted by their largest one, which leaves
   every ratio unchanged and keeps the sum from overflowing or vanishing. */
#include <cfloat>

#include "engine/engine_state.h"
#include "engine/kernels/item_kernels.h"
#include "engine/kernels/kernel_second_order.h"
#include "engine/kernels/partial_credit_terms.h"

using namespace partial_credit;

// Works in theta_1 alone: the other factors only shift s through evaluate, and each derivative
// array gets one element.
double item_prob_partial_credit_theta(const KernelItem &item, double response, const double *parameters,
                                      double *slopes_out, double *item_gradient, double *gradient, double *hessian,
                                      const double *theta, int factors, int /*free_count*/, bool want_gradient,
                                      bool want_hessian) {
  // Filled before the category check, so slopes_out is set even when the response matches no
  // category and 0 is returned.
  for (int f = 0; f < factors; ++f) slopes_out[f] = parameters[item.slopes[f]];
  const int r = kernel_category(item, response);
  if (r < 0) return 0.0;
  const Softmax m = evaluate(item, r, parameters, theta, factors);
  if (!want_gradient) return m.probability;
  const double S = m.sum;
  // P and powers of S are divisors below, so a tiny product returns 0 and leaves gradient and
  // hessian untouched; without derivatives the small P was already returned above.
  if (S * S * S * S * m.probability < DBL_MIN) return 0.0;

  const double a = slopes_out[0];
  const double A = a * (r + 1);
  const double U = a * m.first_moment;
  const double V = a * a * m.second_moment;
  // This is (d - c) Q_r (A - U / S) / P with Q_r = e_r / S, multiplied out. Two categories with
  // equal exponents, a = 1, r = 1, c = 0 and d = 1 give S = 2, U = 3, A = 2, P = 0.5 and q = 1 / 2
  // = 0.5.
  const double q = m.scale * (A * S - U) * m.matched / (S * S * m.probability);
  item_gradient[0] = q;
  gradient[0] += q;
  // The second derivative of log P is P'' / P - q * q. In the example above V = 5, so the bracket
  // is 3 * 2 - 6 * 1 = 0 and -0.25 is added.
  if (want_hessian)
    hessian[0] += m.scale * ((A * A * S - V) * S - 2.0 * U * (A * S - U)) * m.matched / (S * S * S * m.probability) -
                  q * q;
  return m.probability;
}

double item_prob_partial_credit_param_gradient(const KernelItem &item, double response, const double *parameters,
                                               double *gradient, const double *theta, int factors, int free_count,
                                               bool want_gradient) {
  const int r = kernel_category(item, response);
  if (r < 0) return 0.0;
  const Softmax m = evaluate(item, r, parameters, theta, factors);
  // Stops a NaN sum as well, since evaluate then sets the probability to 0.
  if (m.probability < DBL_MIN) return 0.0;
  if (!want_gradient) return m.probability;
  if (m.sum * m.sum * m.probability < DBL_MIN) return 0.0;
  add_parameter_gradient(item, r, parameters, m, theta, free_count, gradient);
  return m.probability;
}

double item_prob_partial_credit_param_hessian(const KernelItem &item, double response, const double *current,
                                              const double *previous, NodeWork *node, const double *theta,
                                              int factors, int free_count, bool want_gradient, bool want_hessian,
                                              double *current_probability) {
  *current_probability = 0.0;
  const int r = kernel_category(item, response);
  if (r < 0) return 0.0;
  // The previous parameters supply only the returned probability; the derivatives come from the
  // current evaluation.
  const Softmax prior = evaluate(item, r, previous, theta, factors);
  const Softmax m = evaluate(item, r, current, theta, factors);
  *current_probability = m.probability;
  // *current_probability is already stored and keeps its value here, while the node receives
  // nothing from this item.
  if (m.sum * m.sum * m.probability < DBL_MIN || prior.probability < DBL_MIN) return 0.0;
  // The second-order pass adds the first derivatives to node_gradient itself, so running both
  // branches would count them twice. Only that pass fills first_derivatives.
  if (want_hessian)
    add_item_second_order(SecondOrder(item, r, current, m, theta), free_count, true, node);
  else if (want_gradient)
    add_parameter_gradient(item, r, current, m, theta, free_count, node->node_gradient);
  return prior.probability;
}
