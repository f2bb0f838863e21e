/* Cumulative item kernels: the one- to four-parameter models for two categories
   (Birnbaum 1968, with the lower and upper asymptotes of Barton & Lord 1981) and the
   graded response model (Samejima 1969), under the logistic or normal-ogive link,
   with derivatives in theta and in the item parameters. */
#include <cfloat>
#include <cstddef>
#include <utility>

#include "common/normal_distribution.h"
#include "engine/densities.h"
#include "engine/engine_state.h"
#include "engine/item_kernels.h"

namespace {

/* Upper tails beyond this argument come from the symmetric lower tail, which keeps
   their digits where 1 - G(z) would cancel. */
constexpr double UPPER_TAIL_SWITCH = 5.0;

struct Link {
  bool probit;
  double cdf(double z) const { return probit ? normal_cdf(z) : std_logistic_cdf(z); }
  double pdf(double z) const { return probit ? std_normal_pdf(z) : std_logistic_pdf(z); }
  /* g'(z) / g(z) */
  double score(double z) const { return probit ? -z : 1.0 - 2.0 * std_logistic_cdf(z); }
};

/* P of one category with its raw derivatives (not divided by P). Intercept term m
   has parameter number tau[m], argument z[m] and dP/dtau = raw[m]; signed[m] is
   raw[m] without the factor d - c, which is what the asymptotes differentiate. */
struct Terms {
  double probability = 1.0;
  int count = 0;
  int32_t tau[2] = {0, 0};
  double z[2] = {0.0, 0.0};
  double raw[2] = {0.0, 0.0};
  double signed_density[2] = {0.0, 0.0};
  bool asymptotes = false; /* lowest or highest category: c and d enter */
  double guessing_raw = 0.0;
  double ceiling_raw = 0.0;

  double raw_total() const { return raw[0] + raw[1]; }
};

double linear_predictor(const KernelItem &item, const double *parameters, const double *theta, int factors) {
  double s = 0.0;
  for (int f = 0; f < factors; ++f) s += parameters[item.slopes[f]] * theta[f];
  return s;
}

Terms evaluate(const KernelItem &item, int k, const double *parameters, double s, const Link &link) {
  Terms t;
  const int K = item.categories;
  if (K < 2) return t;
  if (k == 0 || k == K - 1) {
    const double c = parameters[item.guessing];
    const double d = parameters[item.ceiling];
    const bool lowest = k == 0;
    const int32_t number = item.intercepts[lowest ? 0 : K - 2];
    const double z = parameters[number] - s;
    const double g = link.pdf(z);
    t.count = 1;
    t.tau[0] = number;
    t.z[0] = z;
    t.asymptotes = true;
    if (lowest) {
      const double G = link.cdf(z);
      t.probability = (1.0 - d) + (d - c) * G;
      t.signed_density[0] = g;
      t.guessing_raw = -G;
      t.ceiling_raw = G - 1.0;
    } else {
      const double Q = z <= UPPER_TAIL_SWITCH ? 1.0 - link.cdf(z) : link.cdf(-z);
      t.probability = c + (d - c) * Q;
      t.signed_density[0] = -g;
      t.guessing_raw = 1.0 - Q;
      t.ceiling_raw = Q;
    }
    t.raw[0] = (d - c) * t.signed_density[0];
    return t;
  }
  const double z1 = parameters[item.intercepts[k]] - s;
  const double z0 = parameters[item.intercepts[k - 1]] - s;
  t.probability = z1 <= UPPER_TAIL_SWITCH ? link.cdf(z1) - link.cdf(z0) : link.cdf(-z0) - link.cdf(-z1);
  t.count = 2;
  t.tau[0] = item.intercepts[k];
  t.tau[1] = item.intercepts[k - 1];
  t.z[0] = z1;
  t.z[1] = z0;
  t.raw[0] = t.signed_density[0] = link.pdf(z1);
  t.raw[1] = t.signed_density[1] = -link.pdf(z0);
  return t;
}

/* 1/P, with the guard the engine uses for quotients by tiny divisors. */
double reciprocal(double p) { return p < DBL_MIN ? DBL_MAX : 1.0 / p; }

/* Parameter slots of one evaluated category: the intercept terms, the guessing and
   the ceiling parameter (lowest and highest category only), then the slopes. */
enum SlotKind { SLOT_TAU, SLOT_GUESSING, SLOT_CEILING, SLOT_SLOPE, SLOT_UNUSED };
constexpr int SLOPE_SLOT_BASE = 4;

struct Slots {
  const KernelItem &item;
  const Terms &t;
  const double *theta;
  int factors;

  int count() const { return SLOPE_SLOT_BASE + factors; }
  SlotKind kind(int slot) const {
    if (slot < 2) return slot < t.count ? SLOT_TAU : SLOT_UNUSED;
    if (slot < SLOPE_SLOT_BASE) return t.asymptotes ? (slot == 2 ? SLOT_GUESSING : SLOT_CEILING) : SLOT_UNUSED;
    return SLOT_SLOPE;
  }
  int32_t number(int slot) const {
    switch (kind(slot)) {
      case SLOT_TAU: return t.tau[slot];
      case SLOT_GUESSING: return item.guessing;
      case SLOT_CEILING: return item.ceiling;
      case SLOT_SLOPE: return item.slopes[slot - SLOPE_SLOT_BASE];
      default: return -1;
    }
  }
  /* d log P in the slot, given 1/P. */
  double first(int slot, double inverse_p) const {
    switch (kind(slot)) {
      case SLOT_TAU: return t.raw[slot] * inverse_p;
      case SLOT_GUESSING: return t.guessing_raw * inverse_p;
      case SLOT_CEILING: return t.ceiling_raw * inverse_p;
      case SLOT_SLOPE: return -theta[slot - SLOPE_SLOT_BASE] * t.raw_total() * inverse_p;
      default: return 0.0;
    }
  }
  /* d2 P / (da db) over P. P is linear in c and d, so they pair only with the
     intercept and the slopes, through the density they scale. */
  double second(int a, int b, const Link &link, double inverse_p) const {
    SlotKind ka = kind(a), kb = kind(b);
    if (ka > kb) {
      std::swap(a, b);
      std::swap(ka, kb);
    }
    auto theta_of = [&](int slot) { return theta[slot - SLOPE_SLOT_BASE]; };
    auto curvature = [&](int m) { return t.raw[m] * link.score(t.z[m]); };
    switch (ka) {
      case SLOT_TAU:
        if (kb == SLOT_TAU) return a == b ? curvature(a) * inverse_p : 0.0;
        if (kb == SLOT_GUESSING) return -t.signed_density[a] * inverse_p;
        if (kb == SLOT_CEILING) return t.signed_density[a] * inverse_p;
        if (kb == SLOT_SLOPE) return -theta_of(b) * curvature(a) * inverse_p;
        return 0.0;
      case SLOT_GUESSING:
      case SLOT_CEILING:
        if (kb == SLOT_SLOPE) {
          const double sign = ka == SLOT_GUESSING ? 1.0 : -1.0;
          return sign * theta_of(b) * t.signed_density[0] * inverse_p;
        }
        return 0.0;
      case SLOT_SLOPE: {
        double total = 0.0;
        for (int m = 0; m < t.count; ++m) total += curvature(m);
        return theta_of(a) * theta_of(b) * total * inverse_p;
      }
      default: return 0.0;
    }
  }
  /* A free slot whose parameter no earlier slot of this category holds. */
  bool first_free(int slot, int free_count) const {
    const int32_t p = number(slot);
    if (p < 0 || p >= free_count) return false;
    for (int earlier = 0; earlier < slot; ++earlier)
      if (number(earlier) == p) return false;
    return true;
  }
};

size_t packed_at(int32_t i, int32_t j) {
  if (i < j) std::swap(i, j);
  return static_cast<size_t>(i) * (i + 1) / 2 + j;
}

}  // namespace

int kernel_category(const KernelItem &item, double response) {
  for (int k = 0; k < item.categories; ++k) {
    const double code = item.recode ? item.code_map[k] : k;
    if (code == response) return k;
  }
  return -1;
}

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
  const double d1 = t.raw_total() * inverse_p;
  double d2 = 0.0;
  for (int m = 0; m < t.count; ++m) d2 += t.raw[m] * link.score(t.z[m]);
  d2 *= inverse_p;
  for (int f = 0; f < factors; ++f) {
    item_gradient[f] = -slopes_out[f] * d1;
    if (want_gradient) gradient[f] += item_gradient[f];
  }
  if (want_hessian)
    for (int f = 0; f < factors; ++f)
      for (int e = 0; e <= f; ++e)
        hessian[packed_at(f, e)] += slopes_out[f] * slopes_out[e] * d2 - item_gradient[f] * item_gradient[e];
  return t.probability;
}

double item_prob_cumulative_param_gradient(const KernelItem &item, double response, const double *parameters,
                                           double *gradient, const double *theta, int factors, int free_count,
                                           bool want_gradient) {
  const int k = kernel_category(item, response);
  if (k < 0) return 0.0;
  const Link link{item.link == LINK_PROBIT};
  const Terms t = evaluate(item, k, parameters, linear_predictor(item, parameters, theta, factors), link);
  if (t.probability < DBL_MIN) return 0.0;
  if (!want_gradient) return t.probability;
  const double inverse_p = 1.0 / t.probability;
  const Slots slots{item, t, theta, factors};
  for (int slot = 0; slot < slots.count(); ++slot) {
    const int32_t p = slots.number(slot);
    if (p >= 0 && p < free_count) gradient[p] += slots.first(slot, inverse_p);
  }
  return t.probability;
}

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
  if (prior.probability < DBL_MIN) return 0.0;
  if (t.probability < DBL_MIN || (!want_gradient && !want_hessian)) return prior.probability;

  const double inverse_p = reciprocal(t.probability);
  const Slots slots{item, t, theta, factors};
  const int count = slots.count();
  double *first = node->first_derivatives;
  for (int slot = 0; slot < count; ++slot) {
    const int32_t p = slots.number(slot);
    if (p >= 0 && p < free_count) first[p] = 0.0;
  }
  for (int slot = 0; slot < count; ++slot) {
    const int32_t p = slots.number(slot);
    if (p >= 0 && p < free_count) first[p] += slots.first(slot, inverse_p);
  }
  for (int slot = 0; slot < count; ++slot)
    if (slots.first_free(slot, free_count)) node->node_gradient[slots.number(slot)] += first[slots.number(slot)];
  if (!want_hessian) return prior.probability;

  for (int a = 0; a < count; ++a) {
    if (!slots.first_free(a, free_count)) continue;
    for (int b = 0; b < count; ++b)
      if (slots.first_free(b, free_count) && slots.number(b) <= slots.number(a))
        node->node_products[packed_at(slots.number(a), slots.number(b))] +=
            first[slots.number(a)] * first[slots.number(b)];
  }
  // Ordered slot pairs, so that a parameter held by two slots gets every cross term.
  for (int a = 0; a < count; ++a) {
    const int32_t pa = slots.number(a);
    if (pa < 0 || pa >= free_count) continue;
    for (int b = 0; b < count; ++b) {
      const int32_t pb = slots.number(b);
      if (pb < 0 || pb >= free_count || pb > pa) continue;
      if (pb == pa && b < a) continue;
      const double term = slots.second(a, b, link, inverse_p);
      node->node_second_derivatives[packed_at(pa, pb)] += (pb == pa && a != b) ? 2.0 * term : term;
    }
  }
  return prior.probability;
}
