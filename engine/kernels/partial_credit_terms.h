/* One category of a divide-by-total item at one latent point: the shifted category
   exponentials with their sum and moments, the probability between the asymptotes,
   and the first and second derivatives in the first slope and the intercepts,
   shared by the item kernels and the tabulated terms of the likelihood passes. */
#ifndef VEK_ENGINE_PARTIAL_CREDIT_TERMS_H
#define VEK_ENGINE_PARTIAL_CREDIT_TERMS_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/kernels/item_kernels.h"

namespace partial_credit {


/* The category exponents x_k = (k + 1) s - b_k in order, b_k the running sum of the
   intercepts. */
template <typename Visit>
inline void for_each_exponent(const KernelItem &item, const double *parameters, double s, Visit visit) {
  double steps = 0.0;
  for (int k = 0; k < item.categories; ++k) {
    steps += parameters[item.intercepts[k]];
    visit(k, (k + 1) * s - steps);
  }
}

/* One evaluation at one point: shifted exponentials e_k = exp(x_k - shift), their
   sum S (at least 1), U = sum (k + 1) e_k, V = sum (k + 1)^2 e_k and e_r. */
struct Softmax {
  double s = 0.0;
  double shift = 0.0;
  double sum = 0.0;
  double first_moment = 0.0;
  double second_moment = 0.0;
  double matched = 0.0;
  double scale = 1.0; /* d - c */
  double probability = 0.0;
};

inline Softmax evaluate(const KernelItem &item, int r, const double *parameters, const double *theta, int factors) {
  Softmax m;
  for (int f = 0; f < factors; ++f) m.s += parameters[item.slopes[f]] * theta[f];
  double largest = -DBL_MAX;
  for_each_exponent(item, parameters, m.s, [&](int, double x) {
    if (x > largest) largest = x;
  });
  m.shift = largest;
  for_each_exponent(item, parameters, m.s, [&](int k, double x) {
    const double e = std::exp(x - largest);
    m.sum += e;
    m.first_moment += (k + 1) * e;
    m.second_moment += static_cast<double>(k + 1) * (k + 1) * e;
    if (k == r) m.matched = e;
  });
  const double c = parameters[item.guessing];
  const double d = parameters[item.ceiling];
  m.scale = d - c;
  // A NaN parameter leaves the sum NaN; such a point has no probability.
  m.probability = m.sum >= DBL_MIN ? c + m.scale * (m.matched / m.sum) : 0.0;
  return m;
}

/* Adds the derivatives of log P in the first slope and the intercepts to gradient. */
inline void add_parameter_gradient(const KernelItem &item, int r, const double *parameters, const Softmax &m,
                            const double *theta, int free_count, double *gradient) {
  const double S = m.sum;
  const double ratio = m.scale * m.matched / (S * m.probability); /* (d - c) e_r / (S P) */
  const int32_t slope = item.slopes[0];
  if (slope >= 0 && slope < free_count) gradient[slope] += ratio * theta[0] * ((r + 1) - m.first_moment / S);
  // dP*/dtau_i = e_r (sum_{k >= i} e_k / S - [i <= r]) / S; the tail sums run down
  // from S as the categories below i drop out.
  double below = 0.0;
  for_each_exponent(item, parameters, m.s, [&](int i, double x) {
    const double tail = S - below;
    const int32_t p = item.intercepts[i];
    if (p >= 0 && p < free_count) gradient[p] += ratio * (tail / S - (i <= r ? 1.0 : 0.0));
    below += std::exp(x - m.shift);
  });
}

/* Second-order terms of one item for the EM M-step. The slots are the first slope
   (slot 0) and the intercepts (slot 1 + i). With v_k the derivative of exponent k
   in a slot, D = v_r - sum_k Q_k v_k and C the covariance of v under the category
   probabilities Q_k before the asymptotes, the first derivative of log P is
   (d - c) Q_r D / P and the second derivative of P over P is
   (d - c) Q_r (D_a D_b - C_ab) / P. */
class SecondOrder {
 public:
  SecondOrder(const KernelItem &item, int r, const double *parameters, const Softmax &m, const double *theta)
      : item_(item), r_(r), m_(m), theta1_(theta[0]) {
    ratio_ = m.scale * m.matched / (m.sum * m.probability);
    if (item.categories <= CACHED_CATEGORIES) {
      double tail = 0.0, tail_moment = 0.0;
      double e[CACHED_CATEGORIES];
      for_each_exponent(item, parameters, m.s, [&](int k, double x) { e[k] = std::exp(x - m.shift); });
      for (int k = item.categories - 1; k >= 0; --k) {
        tail += e[k];
        tail_moment += (k + 1) * e[k];
        tails_[k] = tail;
        tail_moments_[k] = tail_moment;
      }
    }
    parameters_ = parameters;
  }

  int count() const { return 1 + item_.categories; }
  int32_t number(int slot) const { return slot == 0 ? item_.slopes[0] : item_.intercepts[slot - 1]; }
  double first(int slot) const { return ratio_ * deviation(slot); }
  double second(int a, int b) const { return ratio_ * (deviation(a) * deviation(b) - covariance(a, b)); }

 private:
  static constexpr int CACHED_CATEGORIES = 64;

  /* sum_{k >= i} e_k and sum_{k >= i} (k + 1) e_k. */
  void tail(int i, double *sum, double *moment) const {
    if (item_.categories <= CACHED_CATEGORIES) {
      *sum = tails_[i];
      *moment = tail_moments_[i];
      return;
    }
    *sum = *moment = 0.0;
    for_each_exponent(item_, parameters_, m_.s, [&](int k, double x) {
      if (k < i) return;
      const double e = std::exp(x - m_.shift);
      *sum += e;
      *moment += (k + 1) * e;
    });
  }
  double deviation(int slot) const {
    const double S = m_.sum;
    if (slot == 0) return theta1_ * ((r_ + 1) - m_.first_moment / S);
    double sum, moment;
    tail(slot - 1, &sum, &moment);
    return sum / S - (slot - 1 <= r_ ? 1.0 : 0.0);
  }
  double covariance(int a, int b) const {
    if (a > b) std::swap(a, b);
    const double S = m_.sum;
    const double mean_moment = m_.first_moment / S;
    if (b == 0) return theta1_ * theta1_ * (m_.second_moment / S - mean_moment * mean_moment);
    double sum_b, moment_b;
    tail(b - 1, &sum_b, &moment_b);
    if (a == 0) return -theta1_ * moment_b / S + theta1_ * mean_moment * (sum_b / S);
    double sum_a, moment_a;
    tail(a - 1, &sum_a, &moment_a);
    // Exponent k depends on tau_i for every i <= k, so both hold from max(i, j) on.
    return sum_b / S - (sum_a / S) * (sum_b / S);
  }

  const KernelItem &item_;
  int r_;
  const Softmax &m_;
  double theta1_;
  const double *parameters_ = nullptr;
  double ratio_ = 0.0;
  double tails_[CACHED_CATEGORIES] = {};
  double tail_moments_[CACHED_CATEGORIES] = {};
};

}  // namespace partial_credit

#endif
