/* One category of a cumulative item at one latent point: the link's distribution
   function and density (logistic or normal ogive), the category probability with
   its raw derivatives, and the first and second derivatives by parameter slot,
   shared by the item kernels and the tabulated terms of the likelihood passes. */
#ifndef VEK_ENGINE_CUMULATIVE_TERMS_H
#define VEK_ENGINE_CUMULATIVE_TERMS_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "common/normal_distribution.h"
#include "engine/kernels/item_kernels.h"
#include "engine/numerics/densities.h"

namespace cumulative {

/* Upper tails beyond this argument come from the symmetric lower tail, which keeps
   their digits where 1 - G(z) would cancel. */
constexpr double UPPER_TAIL_SWITCH = 5.0;

/* The link's distribution function at z from below (lower = G(z)) and from above
   (upper = G(-z) = 1 - G(z)), its density g and u = g'(z) / g(z). The logistic
   takes all of them from one exponential of -|z|, which never overflows and keeps
   the digits of the smaller tail. */
struct LinkValues {
  double lower, upper, density, score;
};

struct Link {
  bool probit;
  LinkValues at(double z) const {
    LinkValues v;
    if (probit) {
      v.lower = normal_cdf(z);
      v.upper = z <= UPPER_TAIL_SWITCH ? 1.0 - v.lower : normal_cdf(-z);
      v.density = std_normal_pdf(z);
      v.score = -z;
      return v;
    }
    const double e = std::exp(-std::fabs(z));
    const double large = 1.0 / (1.0 + e), small = e * large;
    v.lower = z < 0.0 ? small : large;
    v.upper = z < 0.0 ? large : small;
    v.density = small * large;
    v.score = v.upper - v.lower;
    return v;
  }
};

/* P of one category with its raw derivatives (not divided by P). Intercept term m
   has parameter number tau[m], the link's score u[m] at its argument and
   dP/dtau = raw[m]; signed_density[m] is raw[m] without the factor d - c, which is
   what the asymptotes differentiate. */
struct Terms {
  double probability = 1.0;
  int count = 0;
  int32_t tau[2] = {0, 0};
  double u[2] = {0.0, 0.0};
  double raw[2] = {0.0, 0.0};
  double signed_density[2] = {0.0, 0.0};
  bool asymptotes = false; /* lowest or highest category: c and d enter */
  double guessing_raw = 0.0;
  double ceiling_raw = 0.0;

  double raw_total() const { return raw[0] + raw[1]; }
};

inline double linear_predictor(const KernelItem &item, const double *parameters, const double *theta, int factors) {
  double s = 0.0;
  for (int f = 0; f < factors; ++f) s += parameters[item.slopes[f]] * theta[f];
  return s;
}

inline Terms evaluate(const KernelItem &item, int k, const double *parameters, double s, const Link &link) {
  Terms t;
  const int K = item.categories;
  if (K < 2) return t;
  if (k == 0 || k == K - 1) {
    const double c = parameters[item.guessing];
    const double d = parameters[item.ceiling];
    const bool lowest = k == 0;
    const int32_t number = item.intercepts[lowest ? 0 : K - 2];
    const LinkValues v = link.at(parameters[number] - s);
    t.count = 1;
    t.tau[0] = number;
    t.u[0] = v.score;
    t.asymptotes = true;
    if (lowest) {
      t.probability = (1.0 - d) + (d - c) * v.lower;
      t.signed_density[0] = v.density;
      t.guessing_raw = -v.lower;
      t.ceiling_raw = v.lower - 1.0;
    } else {
      t.probability = c + (d - c) * v.upper;
      t.signed_density[0] = -v.density;
      t.guessing_raw = 1.0 - v.upper;
      t.ceiling_raw = v.upper;
    }
    t.raw[0] = (d - c) * t.signed_density[0];
    return t;
  }
  const double z1 = parameters[item.intercepts[k]] - s;
  const LinkValues v1 = link.at(z1);
  const double z0 = parameters[item.intercepts[k - 1]] - s;
  const LinkValues v0 = link.at(z0);
  if (z1 <= UPPER_TAIL_SWITCH) {
    t.probability = v1.lower - v0.lower;
  } else {
    // Both tails from below the symmetric point; the probit's upper value at
    // z0 <= 5 was taken as 1 - G(z0).
    const double upper0 = link.probit ? normal_cdf(-z0) : v0.upper;
    t.probability = upper0 - v1.upper;
  }
  t.count = 2;
  t.tau[0] = item.intercepts[k];
  t.tau[1] = item.intercepts[k - 1];
  t.u[0] = v1.score;
  t.u[1] = v0.score;
  t.raw[0] = t.signed_density[0] = v1.density;
  t.raw[1] = t.signed_density[1] = -v0.density;
  return t;
}

/* 1/P, with the guard the engine uses for quotients by tiny divisors. */
inline double reciprocal(double p) { return p < DBL_MIN ? DBL_MAX : 1.0 / p; }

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
  double second(int a, int b, double inverse_p) const {
    SlotKind ka = kind(a), kb = kind(b);
    if (ka > kb) {
      std::swap(a, b);
      std::swap(ka, kb);
    }
    auto theta_of = [&](int slot) { return theta[slot - SLOPE_SLOT_BASE]; };
    auto curvature = [&](int m) { return t.raw[m] * t.u[m]; };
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
};

/* The slots with 1/P bound, as the shared second-order bookkeeping takes them. */
struct SlotTerms {
  Slots slots;
  double inverse_p;
  int count() const { return slots.count(); }
  int32_t number(int slot) const { return slots.number(slot); }
  double first(int slot) const { return slots.first(slot, inverse_p); }
  double second(int a, int b) const { return slots.second(a, b, inverse_p); }
};

}  // namespace cumulative

#endif
