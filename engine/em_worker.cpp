/* loglik_hessian_worker: the EM pass. Posterior weights of each row's nodes come
   from the previous estimates and the E-step latent distribution; each worker
   accumulates the observed log likelihood there, the expected complete-data log
   likelihood Q at the current estimates (Dempster, Laird & Rubin 1977; Bock & Aitkin
   1981), and the gradient and packed second derivatives of Q. */
#include <cfloat>
#include <cmath>

#include "engine/densities.h"
#include "engine/item_kernels.h"
#include "engine/likelihood.h"
#include "engine/pass_rows.h"
#include "include/missing_values.h"

namespace {

size_t packed_at(int i, int j) {
  if (i < j) std::swap(i, j);
  return static_cast<size_t>(i) * (i + 1) / 2 + j;
}

/* One latent parameter: a mean (k) or a covariance entry (k, j), j <= k. With
   d = S^-1 (theta - mean) and u = dS/dsigma d (for a mean: the unit vector), the
   second derivatives of log phi are -S^-1_kl (two means), -(S^-1 u)_l (an entry
   and mean l) and tr(S^-1 G S^-1 E) / 2 - u_E' S^-1 u_G (two entries). */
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

LatentSlot latent_slot(int slot, int F) {
  if (slot < F) return {true, slot, slot};
  int e = slot - F, k = 0;
  while (e > k) e -= ++k;
  return {false, k, e};
}

int32_t latent_number(const GroupItems &view, const LatentSlot &s) {
  return s.mean ? view.mean_numbers[s.k] : view.cov_numbers[s.k * (s.k + 1) / 2 + s.j];
}

/* Adds the second derivatives of log phi in the free latent parameters. */
void add_latent_second(const GroupItems &view, const LatentDistribution &latent, const NodeWork &node, int free_count,
                       double *second) {
  const int F = view.factor_count;
  const int slots = F + F * (F + 1) / 2;
  const LatentSecond ls{latent.inverse, node.scaled_deviation};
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
      second[packed_at(pa, pb)] += (pb == pa && a != b) ? 2.0 * v : v;
    }
  }
}

double log_or_floor(double density) { return density < DBL_MIN ? PASS_LOG_UNDERFLOW : std::log(density); }

}  // namespace

void loglik_hessian_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker)) {
    a[0] = MISSING_STANDARD;
    a[1] = MISSING_STANDARD;
    return;
  }
  EngineState *state = worker.state;
  NodeWork &node = *worker.node;
  const RowLayout &layout = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int F = worker.factors, n = worker.free_count, items = worker.items, T = worker.points;
  const long long h = static_cast<long long>(n) * (n + 1) / 2;
  const double *current = state->param_vectors.estimates;
  const double *previous = state->param_vectors.previous;
  const bool want_hessian = state->want_hessian != 0;
  const bool want_gradient = state->want_gradient != 0 || want_hessian;
  GroupItems scratch;
  // Each node leaves its accumulators zero for the next.
  if (want_gradient)
    for (int i = 0; i < n; ++i) node.node_gradient[i] = 0.0;
  if (want_hessian)
    for (long long k = 0; k < h; ++k) node.node_second_derivatives[k] = node.node_products[k] = 0.0;
  auto clear_node = [&]() {
    if (want_gradient)
      for (int i = 0; i < n; ++i) node.node_gradient[i] = 0.0;
    if (want_hessian)
      for (long long k = 0; k < h; ++k) node.node_second_derivatives[k] = node.node_products[k] = 0.0;
  };

  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(layout, row);
    const GroupItems &view = row_group(state, row, worker.single, &scratch, &node);
    const LatentDistribution &latent = *node.latent;
    const double *responses = row + layout.first_item;
    if (want_gradient)
      for (int i = 0; i < n; ++i) node.row_gradient[i] = 0.0;
    if (want_hessian)
      for (long long k = 0; k < h; ++k) node.row_second_derivatives[k] = 0.0;

    double L = 0.0, Q = 0.0;
    for (int q = 0; q < T; ++q) {
      grid_point(grid, q, F, node.z);
      adaptive_node_transform(state, &node, node.z, grid.product_weights[q], true);
      double p = 1.0, lambda = 0.0;
      bool vanished = false;
      for (int i = 0, offset = 0; i < items; offset += view.levels[i], ++i) {
        if (responses[i] == -1.0) continue;
        const KernelItem item = kernel_item(view, i, offset);
        double P_cur = 0.0;
        const double P_prev =
            worker.partial_credit ? item_prob_partial_credit_param_hessian(item, responses[i], current, previous, &node,
                                                                    node.theta, F, n, want_gradient, want_hessian,
                                                                    &P_cur)
                           : item_prob_cumulative_param_hessian(item, responses[i], current, previous, &node,
                                                                node.theta, F, n, want_gradient, want_hessian, &P_cur);
        if (P_prev < DBL_MIN || P_cur < DBL_MIN) {
          vanished = true;
          break;
        }
        lambda += std::log(P_cur);
        p *= P_prev;
      }
      if (vanished) {
        clear_node();
        continue;
      }
      double eta;
      if (!worker.latent_free) {
        eta = log_or_floor(F == 1 ? normal_pdf(node.theta[0], 0.0, 1.0) : std_mvn_pdf_independent(node.theta, F));
      } else {
        for (int k = 0; k < F; ++k) node.theta_deviation[k] = node.theta[k] - latent.means[k];
        if (want_gradient) add_latent_gradient(view, latent, &node, n, node.node_gradient);
        if (want_hessian) add_latent_second(view, latent, node, n, node.node_second_derivatives);
        double determinant = latent.determinant;
        eta = log_or_floor(F == 1 ? normal_pdf(node.theta[0], latent.means[0], std::sqrt(latent.covariance[0]))
                                  : mvn_pdf_packed(node.theta, latent.means, latent.inverse, F, 1, &determinant));
      }
      const double c = node.node_weight_factor * node.node_density * p;
      L += c;
      Q += (lambda + eta) * c;
      if (want_gradient)
        for (int i = 0; i < n; ++i) node.row_gradient[i] += c * node.node_gradient[i];
      if (want_hessian)
        for (long long k = 0; k < h; ++k)
          node.row_second_derivatives[k] += c * (node.node_second_derivatives[k] - node.node_products[k]);
      clear_node();
    }

    a[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    // Below the smallest double the quotient becomes a product with the largest,
    // taken so that a zero sum stays zero.
    const bool tiny = L < DBL_MIN;
    auto share = [&](double sum) { return tiny ? w * sum * DBL_MAX : w * sum / L; };
    a[1] += share(Q);
    if (want_gradient)
      for (int i = 0; i < n; ++i) a[2 + i] += share(node.row_gradient[i]);
    if (want_hessian)
      for (long long k = 0; k < h; ++k) a[2 + n + k] += share(node.row_second_derivatives[k]);
    row[layout.pattern_probability] = L;
  }
  reader->reader_close(reader, 0);
}
