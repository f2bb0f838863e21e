/* Item terms over node arrays for the likelihood passes: the cumulative family
   (logistic links in straight-line loops with exp_nonpositive, normal ogive through
   the normal distribution functions) and the divide-by-total family with shifted
   exponents, as the item kernels define them; the fixed-node tables and their key. */
#include "engine/pass/pass_terms.h"
#include "engine/numerics/vector_clones.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/kernels/cumulative_terms.h"
#include "engine/kernels/partial_credit_terms.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/numerics/vector_exp.h"
#include "engine/pass/likelihood.h"
#include "engine/state/group_items.h"

namespace {

/* The logistic's values at z from one exponential, as cumulative::Link gives them.
   Its density over either tail is the other tail. */
struct LogisticAt {
  static constexpr bool logistic = true;
  double lower, upper, density;
  VEK_INLINE explicit LogisticAt(double z) {
    const double e = exp_nonpositive(-std::fabs(z));
    const double large = 1.0 / (1.0 + e), small = e * large;
    lower = z < 0.0 ? small : large;
    upper = z < 0.0 ? large : small;
    density = small * large;
  }
};

/* The normal ogive's, through the same functions as the kernels. */
struct ProbitAt {
  static constexpr bool logistic = false;
  double lower, upper, density;
  explicit ProbitAt(double z) {
    lower = normal_cdf(z);
    upper = z <= cumulative::UPPER_TAIL_SWITCH ? 1.0 - lower : normal_cdf(-z);
    density = std_normal_pdf(z);
  }
};

// Row `index` of a term's bases, or none when the pass takes no bases: a pass
// without them has no block to point into.
VEK_INLINE double *base_row(double *bases, long index, int stride) {
  return bases != nullptr ? bases + index * stride : nullptr;
}

VEK_INLINE void linear_predictors(const KernelItem &item, const double *x, const double *theta, int stride, int F, int count,
                       double *s) {
  for (int q = 0; q < count; ++q) s[q] = 0.0;
  for (int f = 0; f < F; ++f) {
    const double a = x[item.slopes[f]];
    const double *t = theta + static_cast<long>(f) * stride;
    for (int q = 0; q < count; ++q) s[q] += a * t[q];
  }
}

/* The lowest (Lowest) or the highest category: P = (1 - d) + (d - c) G(z) or
   c + (d - c) (1 - G(z)) at z = tau - s, and with Bases dP/dtau over P, minus it
   (the slope's base) and, with Asymptotes, d log P / dc and d log P / dd. Without
   asymptotes (c = 0, d = 1) P is G(z) or G(-z), and for the logistic dP/dtau over
   P is the other tail, which needs no division. One loop without branches, which
   vectorizes. */
template <typename At, bool Lowest, bool Bases, bool Asymptotes>
VEK_INLINE void extreme_category(double tau, double c, double d, const double *s, int stride, int count,
                                 double *probability, double *bases) {
  double *tau_base = base_row(bases, CUM_BASE_TAU0, stride), *guessing = base_row(bases, CUM_BASE_GUESSING, stride);
  double *ceiling = base_row(bases, CUM_BASE_CEILING, stride), *slope = base_row(bases, CUM_BASE_SLOPE, stride);
  for (int q = 0; q < count; ++q) {
    const At v(tau - s[q]);
    const double P = !Asymptotes ? (Lowest ? v.lower : v.upper)
                                 : (Lowest ? (1.0 - d) + (d - c) * v.lower : c + (d - c) * v.upper);
    const bool kept = P >= DBL_MIN;
    probability[q] = kept ? P : 0.0;
    if constexpr (Bases) {
      if constexpr (Asymptotes || !At::logistic) {
        const double raw = (d - c) * (Lowest ? v.density : -v.density);
        const double inverse = 1.0 / P;
        tau_base[q] = kept ? raw * inverse : 0.0;
        slope[q] = kept ? -(raw * inverse) : 0.0;
        if constexpr (Asymptotes) {
          guessing[q] = kept ? (Lowest ? -v.lower : 1.0 - v.upper) * inverse : 0.0;
          ceiling[q] = kept ? (Lowest ? v.lower - 1.0 : v.upper) * inverse : 0.0;
        }
      } else {
        const double ratio = Lowest ? v.upper : -v.lower;
        tau_base[q] = kept ? ratio : 0.0;
        slope[q] = kept ? -ratio : 0.0;
      }
    }
  }
}

/* P = G(z1) - G(z0) of a middle category, from the upper tails beyond the switch:
   there the probit's upper value at z0 <= 5, which was 1 - G(z0), is taken again
   from below. */
template <typename At, bool Probit>
VEK_INLINE double middle_probability(double z1, double z0, const At &v1, const At &v0) {
  double upper0 = v0.upper;
  if constexpr (Probit)
    if (z1 > cumulative::UPPER_TAIL_SWITCH && z0 <= cumulative::UPPER_TAIL_SWITCH) upper0 = normal_cdf(-z0);
  return z1 <= cumulative::UPPER_TAIL_SWITCH ? v1.lower - v0.lower : upper0 - v1.upper;
}

/* A middle category: P and its bases. */
template <typename At, bool Probit, bool Bases>
VEK_INLINE void middle_category(double tau1, double tau0, const double *s, int stride, int count,
                                double *probability, double *bases) {
  double *upper_base = base_row(bases, CUM_BASE_TAU0, stride), *lower_base = base_row(bases, CUM_BASE_TAU1, stride);
  double *slope = base_row(bases, CUM_BASE_SLOPE, stride);
  for (int q = 0; q < count; ++q) {
    const double z1 = tau1 - s[q], z0 = tau0 - s[q];
    const At v1(z1), v0(z0);
    const double P = middle_probability<At, Probit>(z1, z0, v1, v0);
    const bool kept = P >= DBL_MIN;
    probability[q] = kept ? P : 0.0;
    if constexpr (Bases) {
      const double inverse = 1.0 / P;
      const double raw1 = v1.density, raw0 = -v0.density;
      upper_base[q] = kept ? raw1 * inverse : 0.0;
      lower_base[q] = kept ? raw0 * inverse : 0.0;
      slope[q] = kept ? -((raw1 + raw0) * inverse) : 0.0;
    }
  }
}

template <typename At, bool Probit, bool Bases>
VEK_INLINE void cumulative_link_row(const KernelItem &item, const CategoryRow &row, const double *x, const double *s,
                                    int stride, int count, double *probability, double *bases) {
  const int K = item.categories, k = row.category;
  if (k == 0 || k == K - 1) {
    const double tau = x[item.intercepts[k == 0 ? 0 : K - 2]];
    const double c = x[item.guessing], d = x[item.ceiling];
    if (row.asymptote_slots || c != 0.0 || d != 1.0) {
      if (k == 0)
        extreme_category<At, true, Bases, true>(tau, c, d, s, stride, count, probability, bases);
      else
        extreme_category<At, false, Bases, true>(tau, c, d, s, stride, count, probability, bases);
    } else if (k == 0) {
      extreme_category<At, true, Bases, false>(tau, c, d, s, stride, count, probability, bases);
    } else {
      extreme_category<At, false, Bases, false>(tau, c, d, s, stride, count, probability, bases);
    }
    return;
  }
  middle_category<At, Probit, Bases>(x[item.intercepts[k]], x[item.intercepts[k - 1]], s, stride, count, probability,
                                     bases);
}

template <bool Bases>
VEK_INLINE void cumulative_row(const KernelItem &item, const CategoryRow &row, const double *x, const double *s,
                               int stride, int count, double *probability, double *bases) {
  if (item.categories < 2) {
    // No category to compare with: the kernels' probability 1 with nothing to derive.
    for (int q = 0; q < count; ++q) probability[q] = 1.0;
    return;
  }
  if (item.link == LINK_PROBIT)
    cumulative_link_row<ProbitAt, true, Bases>(item, row, x, s, stride, count, probability, bases);
  else
    cumulative_link_row<LogisticAt, false, Bases>(item, row, x, s, stride, count, probability, bases);
}

/* The kernel's shifted softmax: e_k = exp(x_k - largest x), their sum S and first
   moment U, P = c + (d - c) e_r / S, and the bases from the tails over S,
   sum_{k >= i} e_k / S = 1 - sum_{k < i} e_k / S. Loops over the categories outside
   and the nodes inside. scratch: largest, sum (then 1 / S), moment, below, then e
   (K arrays). */
VEK_INLINE void partial_credit_row(const KernelItem &item, int r, const double *x, const double *s, int stride,
                                   int count, double *probability, double *bases, bool want_bases, double *scratch) {
  const int K = item.categories;
  double *largest = scratch, *sum = scratch + stride, *moment = scratch + 2 * stride, *below = scratch + 3 * stride;
  double *e = scratch + 4 * stride;
  for (int q = 0; q < count; ++q) largest[q] = -DBL_MAX;
  double steps = 0.0;
  for (int k = 0; k < K; ++k) {
    steps += x[item.intercepts[k]];
    double *ek = e + static_cast<long>(k) * stride;
    const double multiple = k + 1;
    for (int q = 0; q < count; ++q) {
      ek[q] = multiple * s[q] - steps;
      largest[q] = ek[q] > largest[q] ? ek[q] : largest[q];
    }
  }
  for (int q = 0; q < count; ++q) sum[q] = moment[q] = 0.0;
  for (int k = 0; k < K; ++k) {
    double *ek = e + static_cast<long>(k) * stride;
    const double multiple = k + 1;
    for (int q = 0; q < count; ++q) {
      ek[q] = exp_nonpositive(ek[q] - largest[q]);
      sum[q] += ek[q];
      moment[q] += multiple * ek[q];
    }
  }
  const double c = x[item.guessing], d = x[item.ceiling];
  const double scale = d - c;
  const double *matched = e + static_cast<long>(r) * stride;
  // S is at least 1 (the largest exponential is 1), so its reciprocal is safe; the
  // moment and the tails are taken over S once it is in `sum`.
  for (int q = 0; q < count; ++q) {
    sum[q] = 1.0 / sum[q];
    const double P = c + scale * (matched[q] * sum[q]);
    probability[q] = P >= DBL_MIN ? P : 0.0;
  }
  if (!want_bases) return;
  double *slope = base_row(bases, PC_BASE_SLOPE, stride);
  // The ratio (d - c) e_r / (S P), zero where P vanished, in `largest`, which is
  // no longer needed.
  double *ratio = largest;
  for (int q = 0; q < count; ++q) {
    const double P = probability[q];
    ratio[q] = P >= DBL_MIN ? scale * matched[q] * sum[q] / P : 0.0;
    slope[q] = ratio[q] * ((r + 1) - moment[q] * sum[q]);
    below[q] = 1.0;
  }
  for (int i = 0; i < K; ++i) {
    double *base = base_row(bases, PC_BASE_TAU + i, stride);
    const double *ei = e + static_cast<long>(i) * stride;
    const double step = i <= r ? 1.0 : 0.0;
    for (int q = 0; q < count; ++q) {
      base[q] = ratio[q] * (below[q] - step);
      below[q] -= ei[q] * sum[q];
    }
  }
}

/* The within-item second derivatives of log P of a cumulative row, weighted over
   the nodes. log P depends on the parameters through the arguments z = tau - s of
   its one (extreme rows) or two (middle rows) intercepts and through c and d, with
   dz/dtau = 1 and dz/da_f = -theta_f; per node the second derivatives in those
   primitives are, with b the first derivatives of log P, g the density, u = g' / g
   and s the signed density: l_zz = (d - c) s u / P - b_z^2 (one z) or
   g_m u_m / P - b_m^2 and -b_1 b_0 (two), l_zc = -s / P - b_z b_c,
   l_zd = s / P - b_z b_d, l_cc = -b_c^2, l_dd = -b_d^2, l_cd = -b_c b_d. The
   weighted sums of those, times 1, theta_f or theta_f theta_e, make the slot
   pairs. Sums: 0 l_z0z0, 1 l_z0z1, 2 l_z1z1, 3 l_z0z (z0 against every z), 4 l_z1z,
   5 l_zz (all), 6 l_cz, 7 l_dz, 8 l_cc, 9 l_dd, 10 l_cd. */
enum { H_00, H_01, H_11, H_0Z, H_1Z, H_ZZ, H_CZ, H_DZ, H_CC, H_DD, H_CD, H_SUMS };

/* The second derivatives of an extreme row into `zz` (every sum of its one z) and,
   with Asymptotes, the sums with c and d. */
template <typename At, bool Lowest, bool Asymptotes>
VEK_INLINE void extreme_second_loop(double tau, double c, double d, const double *__restrict s, int count,
                                    const double *__restrict weights, double *__restrict zz, double *__restrict cz,
                                    double *__restrict dz, double *__restrict cc, double *__restrict dd,
                                    double *__restrict cd) {
  for (int q = 0; q < count; ++q) {
    const At v(tau - s[q]);
    const double P = Lowest ? (1.0 - d) + (d - c) * v.lower : c + (d - c) * v.upper;
    const bool kept = P >= DBL_MIN;
    const double inverse = 1.0 / P;
    const double signed_density = Lowest ? v.density : -v.density;
    const double u = At::logistic ? v.upper - v.lower : -(tau - s[q]);
    const double b = (d - c) * signed_density * inverse;
    // A vanished probability adds nothing, whatever 1/P made of the terms.
    const double w = weights[q];
    zz[q] = kept ? w * ((d - c) * signed_density * u * inverse - b * b) : 0.0;
    if constexpr (Asymptotes) {
      const double bc = (Lowest ? -v.lower : 1.0 - v.upper) * inverse;
      const double bd = (Lowest ? v.lower - 1.0 : v.upper) * inverse;
      cz[q] = kept ? w * (-signed_density * inverse - b * bc) : 0.0;
      dz[q] = kept ? w * (signed_density * inverse - b * bd) : 0.0;
      cc[q] = kept ? -w * bc * bc : 0.0;
      dd[q] = kept ? -w * bd * bd : 0.0;
      cd[q] = kept ? -w * bc * bd : 0.0;
    }
  }
}

template <typename At, bool Lowest>
VEK_INLINE void extreme_second(bool asymptotes, double tau, double c, double d, const double *s, int count,
                               const double *weights, double *h, int stride) {
  double *at[H_SUMS];
  for (int k = 0; k < H_SUMS; ++k) at[k] = h + static_cast<long>(k) * stride;
  if (asymptotes)
    extreme_second_loop<At, Lowest, true>(tau, c, d, s, count, weights, at[H_00], at[H_CZ], at[H_DZ], at[H_CC],
                                          at[H_DD], at[H_CD]);
  else
    extreme_second_loop<At, Lowest, false>(tau, c, d, s, count, weights, at[H_00], at[H_CZ], at[H_DZ], at[H_CC],
                                           at[H_DD], at[H_CD]);
}

/* Of a middle row: its own z (z1), the cross term and the other z (z0). */
template <typename At, bool Probit>
VEK_INLINE void middle_second_loop(double tau1, double tau0, const double *__restrict s, int count,
                                   const double *__restrict weights, double *__restrict own,
                                   double *__restrict cross, double *__restrict other) {
  for (int q = 0; q < count; ++q) {
    const double z1 = tau1 - s[q], z0 = tau0 - s[q];
    const At v1(z1), v0(z0);
    const double P = middle_probability<At, Probit>(z1, z0, v1, v0);
    const double inverse = 1.0 / P;
    const double u1 = At::logistic ? v1.upper - v1.lower : -z1, u0 = At::logistic ? v0.upper - v0.lower : -z0;
    const double b1 = v1.density * inverse, b0 = -v0.density * inverse;
    const bool kept = P >= DBL_MIN;
    const double w = weights[q];
    own[q] = kept ? w * (v1.density * u1 * inverse - b1 * b1) : 0.0;
    other[q] = kept ? w * (-v0.density * u0 * inverse - b0 * b0) : 0.0;
    cross[q] = kept ? -w * b1 * b0 : 0.0;
  }
}

template <typename At, bool Probit>
VEK_INLINE void middle_second(double tau1, double tau0, const double *s, int count, const double *weights, double *h,
                              int stride) {
  double *own = h + H_00 * stride, *cross = h + H_01 * stride, *other = h + H_11 * stride;
  middle_second_loop<At, Probit>(tau1, tau0, s, count, weights, own, cross, other);
  double *own_z = h + H_0Z * stride, *other_z = h + H_1Z * stride, *all = h + H_ZZ * stride;
  for (int q = 0; q < count; ++q) {
    own_z[q] = own[q] + cross[q];
    other_z[q] = cross[q] + other[q];
    all[q] = own[q] + 2.0 * cross[q] + other[q];
  }
}

template <typename At, bool Probit>
VEK_INLINE void cumulative_second(const KernelItem &item, int k, bool asymptotes, const double *x, const double *s,
                                  int count, const double *weights, double *h, int stride) {
  const int K = item.categories;
  if (k == 0 || k == K - 1) {
    const double tau = x[item.intercepts[k == 0 ? 0 : K - 2]];
    const double c = x[item.guessing], d = x[item.ceiling];
    if (k == 0)
      extreme_second<At, true>(asymptotes, tau, c, d, s, count, weights, h, stride);
    else
      extreme_second<At, false>(asymptotes, tau, c, d, s, count, weights, h, stride);
    return;
  }
  middle_second<At, Probit>(x[item.intercepts[k]], x[item.intercepts[k - 1]], s, count, weights, h, stride);
}

/* The sum a slot pair takes, and the theta factors it takes them with. */
struct SecondTerm {
  int sum;
  int factor_a;
  int factor_b;
  double sign;
};

VEK_INLINE SecondTerm second_term(const PassSlot &a, const PassSlot &b) {
  auto primitive = [](const PassSlot &slot) {
    switch (slot.base) {
      case CUM_BASE_TAU0: return 0;
      case CUM_BASE_TAU1: return 1;
      case CUM_BASE_GUESSING: return 2;
      case CUM_BASE_CEILING: return 3;
      default: return 4;  // a slope
    }
  };
  int pa = primitive(a), pb = primitive(b);
  const PassSlot *sa = &a, *sb = &b;
  if (pa > pb) {
    std::swap(pa, pb);
    std::swap(sa, sb);
  }
  // A slope's primitive is every z, each with -theta_f.
  const int fa = pa == 4 ? sa->factor : -1, fb = pb == 4 ? sb->factor : -1;
  const double sign = (fa >= 0 ? -1.0 : 1.0) * (fb >= 0 ? -1.0 : 1.0);
  static constexpr int SUMS[5][5] = {{H_00, H_01, H_CZ, H_DZ, H_0Z},
                                     {H_01, H_11, H_CZ, H_DZ, H_1Z},
                                     {H_CZ, H_CZ, H_CC, H_CD, H_CZ},
                                     {H_DZ, H_DZ, H_CD, H_DD, H_DZ},
                                     {H_0Z, H_1Z, H_CZ, H_DZ, H_ZZ}};
  return SecondTerm{SUMS[pa][pb], fa, fb, sign};
}

/* The within-item second derivatives of log P of a divide-by-total row, weighted
   over the nodes, as the kernel's second-order terms give them node by node (slot 0
   the first slope, slot 1 + i intercept i), with each node's category exponentials
   taken once: with ratio = (d - c) e_r / (S P), D the deviations and C the
   covariances of the exponents' derivatives under the category probabilities,
   d2 log P = ratio (D_a D_b (1 - ratio) - C_ab). Nodes go in blocks so that
   the per-category sums stay on the stack. */
enum { PC_BLOCK_CATEGORIES = 64, PC_BLOCK_NODES = 8 };

VEK_INLINE void partial_credit_second(const PassLayout &layout, const CategoryRow &row, const double *x,
                                      const double *theta, int stride, int count, const double *weights,
                                      double *hessian) {
  const KernelItem &item = layout.kernel_items[row.group * layout.items + row.item];
  const PassSlot *slots = layout.slots + row.first_slot;
  const int K = item.categories, F = layout.factors, r = row.category, B = PC_BLOCK_NODES;
  const int kernel_slots = 1 + K;
  double sums[(PC_BLOCK_CATEGORIES + 1) * (PC_BLOCK_CATEGORIES + 2) / 2];
  for (int k = 0; k < kernel_slots * (kernel_slots + 1) / 2; ++k) sums[k] = 0.0;
  double e[PC_BLOCK_CATEGORIES][PC_BLOCK_NODES], tails[PC_BLOCK_CATEGORIES][PC_BLOCK_NODES],
      tail_moments[PC_BLOCK_CATEGORIES][PC_BLOCK_NODES];
  double deviation[PC_BLOCK_CATEGORIES + 1][PC_BLOCK_NODES];
  double s[PC_BLOCK_NODES], largest[PC_BLOCK_NODES], sum[PC_BLOCK_NODES], first_moment[PC_BLOCK_NODES],
      second_moment[PC_BLOCK_NODES], weighted[PC_BLOCK_NODES], rest[PC_BLOCK_NODES], theta0[PC_BLOCK_NODES];
  const double c = x[item.guessing], d = x[item.ceiling], scale = d - c;
  for (int first = 0; first < count; first += B) {
    const int n = count - first < B ? count - first : B;
    for (int q = 0; q < n; ++q) {
      s[q] = 0.0;
      theta0[q] = theta[first + q];
      largest[q] = -DBL_MAX;
    }
    for (int f = 0; f < F; ++f) {
      const double a = x[item.slopes[f]];
      const double *t = theta + static_cast<long>(f) * stride + first;
      for (int q = 0; q < n; ++q) s[q] += a * t[q];
    }
    double steps = 0.0;
    for (int k = 0; k < K; ++k) {
      steps += x[item.intercepts[k]];
      for (int q = 0; q < n; ++q) {
        e[k][q] = (k + 1) * s[q] - steps;
        largest[q] = e[k][q] > largest[q] ? e[k][q] : largest[q];
      }
    }
    for (int q = 0; q < n; ++q) sum[q] = first_moment[q] = second_moment[q] = 0.0;
    for (int k = 0; k < K; ++k)
      for (int q = 0; q < n; ++q) {
        e[k][q] = exp_nonpositive(e[k][q] - largest[q]);
        sum[q] += e[k][q];
        first_moment[q] += (k + 1) * e[k][q];
        second_moment[q] += static_cast<double>(k + 1) * (k + 1) * e[k][q];
      }
    for (int k = K - 1; k >= 0; --k)
      for (int q = 0; q < n; ++q) {
        tails[k][q] = e[k][q] + (k + 1 < K ? tails[k + 1][q] : 0.0);
        tail_moments[k][q] = (k + 1) * e[k][q] + (k + 1 < K ? tail_moments[k + 1][q] : 0.0);
      }
    // Per node: w ratio, 1 - ratio, and the moments over S; a node where P vanished
    // adds nothing, as node by node, and neither does a zero weight.
    for (int q = 0; q < n; ++q) {
      const double P = c + scale * (e[r][q] / sum[q]);
      const double ratio = P >= DBL_MIN && weights[first + q] != 0.0 ? scale * e[r][q] / (sum[q] * P) : 0.0;
      weighted[q] = weights[first + q] * ratio;
      rest[q] = 1.0 - ratio;
      first_moment[q] /= sum[q];
      second_moment[q] /= sum[q];
      deviation[0][q] = theta0[q] * ((r + 1) - first_moment[q]);
    }
    for (int k = 0; k < K; ++k)
      for (int q = 0; q < n; ++q) {
        tails[k][q] /= sum[q];
        tail_moments[k][q] /= sum[q];
        deviation[1 + k][q] = tails[k][q] - (k <= r ? 1.0 : 0.0);
      }
    // Covariances: slope-slope theta^2 (V - U^2), slope-intercept theta (U T_i - M_i),
    // intercepts i <= j: T_j (1 - T_i).
    for (int b = 0; b < kernel_slots; ++b)
      for (int a = 0; a <= b; ++a) {
        const double *Da = deviation[a], *Db = deviation[b];
        double total = 0.0;
        if (b == 0) {
          for (int q = 0; q < n; ++q)
            total += weighted[q] * (Da[q] * Db[q] * rest[q] -
                                    theta0[q] * theta0[q] * (second_moment[q] - first_moment[q] * first_moment[q]));
        } else if (a == 0) {
          const double *T = tails[b - 1], *M = tail_moments[b - 1];
          for (int q = 0; q < n; ++q)
            total += weighted[q] * (Da[q] * Db[q] * rest[q] - theta0[q] * (first_moment[q] * T[q] - M[q]));
        } else {
          const double *Ti = tails[a - 1], *Tj = tails[b - 1];
          for (int q = 0; q < n; ++q) total += weighted[q] * (Da[q] * Db[q] * rest[q] - Tj[q] * (1.0 - Ti[q]));
        }
        sums[b * (b + 1) / 2 + a] += total;
      }
  }
  for (int a = 0; a < row.slot_count; ++a)
    for (int b = 0; b <= a; ++b) {
      const int ka = slots[a].kernel_slot, kb = slots[b].kernel_slot;
      const double v = ka >= kb ? sums[ka * (ka + 1) / 2 + kb] : sums[kb * (kb + 1) / 2 + ka];
      const int32_t pa = slots[a].number, pb = slots[b].number;
      hessian[packed_lower_index(pa, pb)] += (a != b && pa == pb) ? 2.0 * v : v;
    }
}

VEK_INLINE void add_weighted_category_hessian_body(const PassLayout &layout, const CategoryRow &row, const double *x,
                                                   const double *theta, int stride, int count, const double *weights,
                                                   double *scratch, double *hessian) {
  const KernelItem &item = layout.kernel_items[row.group * layout.items + row.item];
  const PassSlot *slots = layout.slots + row.first_slot;
  if (row.slot_count == 0 || item.categories < 2) return;
  if (layout.partial_credit && item.categories <= PC_BLOCK_CATEGORIES) {
    partial_credit_second(layout, row, x, theta, stride, count, weights, hessian);
    return;
  }
  if (layout.partial_credit) {
    // Node by node through the kernel's second-order terms.
    double point[16], first[64], second[64 * 65 / 2];
    if (layout.factors > 16 || row.slot_count > 64) return;
    for (int q = 0; q < count; ++q) {
      if (weights[q] == 0.0) continue;
      for (int f = 0; f < layout.factors; ++f) point[f] = theta[static_cast<long>(f) * stride + q];
      category_log_hessian(layout, row, x, point, first, second);
      add_slot_hessian(layout, row, second, weights[q], hessian);
    }
    return;
  }
  double *s = scratch + static_cast<long>(H_SUMS) * stride;
  linear_predictors(item, x, theta, stride, layout.factors, count, s);
  if (item.link == LINK_PROBIT)
    cumulative_second<ProbitAt, true>(item, row.category, row.asymptote_slots, x, s, count, weights, scratch, stride);
  else
    cumulative_second<LogisticAt, false>(item, row.category, row.asymptote_slots, x, s, count, weights, scratch,
                                         stride);
  // An extreme row's one z stands for every sum over the z's.
  const bool extreme = row.category == 0 || row.category == item.categories - 1;
  for (int a = 0; a < row.slot_count; ++a)
    for (int b = 0; b <= a; ++b) {
      const SecondTerm term = second_term(slots[a], slots[b]);
      const int sum = extreme && (term.sum == H_0Z || term.sum == H_ZZ) ? H_00 : term.sum;
      const double *h = scratch + static_cast<long>(sum) * stride;
      double v;
      if (term.factor_a < 0 && term.factor_b < 0)
        v = node_sum(h, count);
      else if (term.factor_a < 0 || term.factor_b < 0)
        v = node_dot(h, theta + static_cast<long>(term.factor_a < 0 ? term.factor_b : term.factor_a) * stride, count);
      else
        v = node_dot3(h, theta + static_cast<long>(term.factor_a) * stride,
                      theta + static_cast<long>(term.factor_b) * stride, count);
      const int32_t pa = slots[a].number, pb = slots[b].number;
      hessian[packed_lower_index(pa, pb)] += (a != b && pa == pb) ? 2.0 * term.sign * v : term.sign * v;
    }
}

}  // namespace

VEK_VECTOR_VERSIONS(add_weighted_category_hessian, add_weighted_category_hessian_body,
                    (const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta,
                     int stride, int count, const double *weights, double *scratch, double *hessian),
                    (layout, row, x, theta, stride, count, weights, scratch, hessian))

namespace {

const LatentDistribution &group_latent(EngineState *state, int g, bool estep) {
  GroupItems view;
  group_items(state, g, &view);
  return estep ? *view.estep_latent : *view.latent;
}

}  // namespace

VEK_INLINE void category_terms_body(const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta, int stride, int count, double *probability, double *bases, bool want_bases, double *scratch) {
  const KernelItem &item = layout.kernel_items[row.group * layout.items + row.item];
  double *s = scratch + static_cast<long>(layout.max_categories + 4) * stride;
  linear_predictors(item, x, theta, stride, layout.factors, count, s);
  if (layout.partial_credit)
    partial_credit_row(item, row.category, x, s, stride, count, probability, bases, want_bases, scratch);
  else if (want_bases)
    cumulative_row<true>(item, row, x, s, stride, count, probability, bases);
  else
    cumulative_row<false>(item, row, x, s, stride, count, probability, bases);
}

VEK_VECTOR_VERSIONS(category_terms, category_terms_body,
                    (const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta, int stride, int count, double *probability, double *bases, bool want_bases, double *scratch),
                    (layout, row, x, theta, stride, count, probability, bases, want_bases, scratch))

double category_log_hessian(const PassLayout &layout, const CategoryRow &row, const double *x, const double *theta,
                            double *first, double *second) {
  const KernelItem &item = layout.kernel_items[row.group * layout.items + row.item];
  const PassSlot *slots = layout.slots + row.first_slot;
  const int count = row.slot_count;
  const int F = layout.factors;
  for (int a = 0; a < count; ++a) first[a] = 0.0;
  for (int a = 0; a < count * (count + 1) / 2; ++a) second[a] = 0.0;
  auto fill = [&](const auto &terms, double P) {
    if (P < DBL_MIN) return 0.0;
    for (int a = 0; a < count; ++a) first[a] = terms.first(slots[a].kernel_slot);
    for (int a = 0; a < count; ++a)
      for (int b = 0; b <= a; ++b)
        second[a * (a + 1) / 2 + b] = terms.second(slots[a].kernel_slot, slots[b].kernel_slot) - first[a] * first[b];
    return P;
  };
  if (layout.partial_credit) {
    const partial_credit::Softmax m = partial_credit::evaluate(item, row.category, x, theta, F);
    if (m.probability < DBL_MIN) return 0.0;
    return fill(partial_credit::SecondOrder(item, row.category, x, m, theta), m.probability);
  }
  const cumulative::Link link{item.link == LINK_PROBIT};
  const cumulative::Terms t =
      cumulative::evaluate(item, row.category, x, cumulative::linear_predictor(item, x, theta, F), link);
  if (t.probability < DBL_MIN) return 0.0;
  return fill(cumulative::SlotTerms{cumulative::Slots{item, t, theta, F}, 1.0 / t.probability}, t.probability);
}

void add_slot_hessian(const PassLayout &layout, const CategoryRow &row, const double *second, double weight,
                      double *hessian) {
  const PassSlot *slots = layout.slots + row.first_slot;
  for (int a = 0; a < row.slot_count; ++a)
    for (int b = 0; b <= a; ++b) {
      const int32_t pa = slots[a].number, pb = slots[b].number;
      const double v = weight * second[a * (a + 1) / 2 + b];
      hessian[packed_lower_index(pa, pb)] += (a != b && pa == pb) ? 2.0 * v : v;
    }
}

void fill_terms_key(EngineState *state, const double *x, bool estep, double *key) {
  const ParamVectors &v = state->param_vectors;
  std::memcpy(key, x, sizeof(double) * v.count);
  const int F = state->model->factor_count, h = F * (F + 1) / 2;
  double *at = key + v.count;
  for (int g = 0; g < likelihood_group_count(state); ++g, at += F + h) {
    const LatentDistribution &latent = group_latent(state, g, estep);
    std::memcpy(at, latent.means, sizeof(double) * F);
    std::memcpy(at + F, latent.covariance, sizeof(double) * h);
  }
}

bool terms_key_matches(const EngineState *state, const double *key, const double *x, bool estep) {
  if (std::memcmp(key, x, sizeof(double) * state->param_vectors.count) != 0) return false;
  const int F = state->model->factor_count, h = F * (F + 1) / 2;
  const double *at = key + state->param_vectors.count;
  auto *mutable_state = const_cast<EngineState *>(state);
  for (int g = 0; g < likelihood_group_count(state); ++g, at += F + h) {
    const LatentDistribution &latent = group_latent(mutable_state, g, estep);
    if (std::memcmp(at, latent.means, sizeof(double) * F) != 0 ||
        std::memcmp(at + F, latent.covariance, sizeof(double) * h) != 0)
      return false;
  }
  return true;
}

bool terms_current(const EngineState *state, const double *x, bool estep, bool need_bases) {
  const PassLayout *layout = state->pass_layout;
  if (layout == nullptr || !layout->tables_fit || !layout->key.valid || (need_bases && !layout->key.with_bases))
    return false;
  return terms_key_matches(state, layout->key.values, x, estep);
}

bool tabulate_fixed_terms(EngineState *state, const double *x, bool estep, bool want_bases) {
  PassLayout *pointer = state->pass_layout;
  if (pointer == nullptr || !pointer->tables_fit || state->quad_grid == nullptr ||
      state->quad_grid->point_count != pointer->points)
    return false;
  PassLayout &layout = *pointer;
  const QuadratureGrid &grid = *state->quad_grid;
  const int Q = layout.points, F = layout.factors, G = layout.groups, S = layout.latent_per_group;
  layout.key.valid = 0;

  // Prior weights through the node transform itself; worker 0's scratch is free
  // while the calling thread tabulates.
  NodeWork node{};
  PassWork &scratch = layout.work[0];
  node.z = layout.node_scratch;
  node.theta = layout.node_scratch + F;
  node.theta_deviation = layout.node_scratch + 2 * F;
  double *deviation = layout.node_scratch + 3 * F;
  for (int g = 0; g < G; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    node.latent = view.latent;
    node.estep_latent = view.estep_latent;
    const LatentDistribution &latent = estep ? *view.estep_latent : *view.latent;
    const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * S;
    for (int q = 0; q < Q; ++q) {
      for (int f = 0; f < F; ++f) node.z[f] = layout.theta[static_cast<long>(f) * Q + q];
      adaptive_node_transform(state, &node, node.z, grid.product_weights[q], estep);
      layout.prior_weights[static_cast<long>(g) * Q + q] = node.node_weight_factor * node.node_density;
      if (!want_bases || !layout.latent_free) continue;
      packed_symmetric_multiply(deviation, latent.inverse, node.theta_deviation, F, 1);
      for (int s = 0; s < S; ++s)
        layout.latent_first[(static_cast<long>(g) * S + s) * Q + q] =
            slots[s].number >= 0 ? latent_first(slots[s], deviation, latent.inverse) : 0.0;
    }
  }
  for (int c = 0; c < layout.rows; ++c)
    category_terms(layout, layout.row[c], x, layout.theta, Q, Q, layout.probabilities + static_cast<long>(c) * Q,
                   base_row(layout.bases, static_cast<long>(c) * layout.max_bases, Q), want_bases, scratch.scratch);
  fill_terms_key(state, x, estep, layout.key.values);
  layout.key.valid = 1;
  layout.key.with_bases = want_bases ? 1 : 0;
  return true;
}

double latent_first(const LatentSlot &slot, const double *d, const double *inverse) {
  if (slot.mean) return d[slot.k];
  const int e = slot.k * (slot.k + 1) / 2 + slot.j;
  return (slot.k != slot.j ? 1.0 : 0.5) * (d[slot.k] * d[slot.j] - inverse[e]);
}
