/* Second derivatives of the log latent density log phi(theta; mean, S) in the free
   latent means and covariance entries at one node, with d = S^-1 (theta - mean):
   -S^-1_kl for two means, -(S^-1 u)_l for an entry and mean l with u = dS/dsigma d,
   and tr(S^-1 G S^-1 E) / 2 - u_E' S^-1 u_G for two entries. */
#ifndef VEK_ENGINE_LATENT_SECOND_H
#define VEK_ENGINE_LATENT_SECOND_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/engine_state.h"
#include "engine/state/group_items.h"

namespace latent_second {

inline size_t packed_at(int i, int j) {
  if (i < j) std::swap(i, j);
  return static_cast<size_t>(i) * (i + 1) / 2 + j;
}

/* One latent parameter: a mean (k) or a covariance entry (k, j), j <= k. */
struct LatentSlot {
  bool mean;
  int k, j;
};

struct LatentSecond {
  const double *inverse;
  const double *d;
  double lambda(int a, int b) const { return inverse[packed_at(a, b)]; }
  /* u = E d as (index, value) pairs. */
  int u(const LatentSlot &s, int *index, double *value) const {
    index[0] = s.k;
    value[0] = d[s.j];
    if (s.k == s.j) return 1;
    index[1] = s.j;
    value[1] = d[s.k];
    return 2;
  }
  double value(const LatentSlot &s, const LatentSlot &t) const {
    if (s.mean && t.mean) return -lambda(s.k, t.k);
    if (s.mean || t.mean) {
      const LatentSlot &entry = s.mean ? t : s;
      const int l = s.mean ? s.k : t.k;
      int index[2];
      double v[2];
      double total = 0.0;
      for (int m = 0, count = u(entry, index, v); m < count; ++m) total += lambda(l, index[m]) * v[m];
      return -total;
    }
    // E = sum of e_a e_b' over its cells (a, b): both orders off the diagonal.
    const int pairs_s = s.k == s.j ? 1 : 2, pairs_t = t.k == t.j ? 1 : 2;
    const int cells_s[2][2] = {{s.k, s.j}, {s.j, s.k}}, cells_t[2][2] = {{t.k, t.j}, {t.j, t.k}};
    double trace = 0.0;
    for (int x = 0; x < pairs_s; ++x)
      for (int y = 0; y < pairs_t; ++y)
        trace += lambda(cells_s[x][1], cells_t[y][0]) * lambda(cells_t[y][1], cells_s[x][0]);
    int is[2], it[2];
    double vs[2], vt[2];
    const int ns = u(s, is, vs), nt = u(t, it, vt);
    double quadratic = 0.0;
    for (int x = 0; x < ns; ++x)
      for (int y = 0; y < nt; ++y) quadratic += vs[x] * vt[y] * lambda(is[x], it[y]);
    return 0.5 * trace - quadratic;
  }
};

inline LatentSlot latent_slot(int slot, int F) {
  if (slot < F) return {true, slot, slot};
  int e = slot - F, k = 0;
  while (e > k) e -= ++k;
  return {false, k, e};
}

inline int32_t latent_number(const GroupItems &view, const LatentSlot &s) {
  return s.mean ? view.mean_numbers[s.k] : view.cov_numbers[s.k * (s.k + 1) / 2 + s.j];
}

/* Adds weight times the second derivatives of log phi in the free latent
   parameters at d = S^-1 (theta - mean), packed over the free parameters. */
inline void add_latent_second(const GroupItems &view, const double *inverse, const double *d, int free_count,
                              double weight, double *second) {
  const int F = view.factor_count;
  const int slots = F + F * (F + 1) / 2;
  const LatentSecond ls{inverse, d};
  for (int a = 0; a < slots; ++a) {
    const LatentSlot s = latent_slot(a, F);
    const int32_t pa = latent_number(view, s);
    if (pa >= free_count) continue;
    for (int b = 0; b < slots; ++b) {
      const LatentSlot t = latent_slot(b, F);
      const int32_t pb = latent_number(view, t);
      // Ordered pairs: a parameter shared by two slots gets every cross term.
      if (pb >= free_count || pb > pa || (pb == pa && b < a)) continue;
      const double v = ls.value(s, t);
      second[packed_at(pa, pb)] += weight * ((pb == pa && a != b) ? 2.0 * v : v);
    }
  }
}

}  // namespace latent_second

#endif
