/* The likelihood passes item by item at every node of every row (Bock & Aitkin
   1981): the way that needs nothing beyond the node record, taken when the
   per-row scratch does not fit. The log-likelihood pass accumulates the gradient
   of L per node and scales it by 1/L once per row; the EM pass weights each node by
   its posterior at the E-step point (Dempster, Laird & Rubin 1977) and accumulates
   Q with its gradient and packed second derivatives. */
#include <cfloat>
#include <cmath>

#include "engine/kernels/item_kernels.h"
#include "engine/numerics/densities.h"
#include "engine/pass/latent_second.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "include/missing_values.h"

namespace {

// Walks rows, then nodes, then items, and adds each row's result to the accumulator. Kernels add
// derivatives to node arrays while their probabilities multiply up to p; each node enters the row
// arrays with weight c, and the row arrays enter the accumulator scaled by w / L. The node arrays
// must be zero whenever a node starts, also after one that was given up halfway. The
// log-likelihood pass works at the estimates alone, while the EM pass takes its weights from the
// previous parameters and its logarithms from the current ones. Both leave L in the row.
double log_or_floor(double density) { return density < DBL_MIN ? PASS_LOG_UNDERFLOW : std::log(density); }

}  // namespace

void node_by_node_loglik(PassWorker &worker, double *a) {
  EngineState *state = worker.state;
  NodeWork &node = *worker.node;
  const RowLayout &layout = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int F = worker.factors, n = worker.free_count, items = worker.items, T = worker.points;
  const double *x = state->param_vectors.estimates;
  const bool want_gradient = state->want_gradient != 0;
  GroupItems scratch;
  // Each node leaves the node gradient zero for the next.
  if (want_gradient)
    for (int i = 0; i < n; ++i) node.node_gradient[i] = 0.0;

  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(layout, row);
    const GroupItems &view = row_group(state, row, worker.single, &scratch, &node);
    const double *responses = row + layout.first_item;
    if (want_gradient)
      for (int i = 0; i < n; ++i) node.row_gradient[i] = 0.0;

    double L = 0.0;
    for (int q = 0; q < T; ++q) {
      grid_point(grid, q, F, node.z);
      // The final false selects the group's current latent distribution for the density and
      // deviations; the EM pass asks for the E-step one.
      adaptive_node_transform(state, &node, node.z, grid.product_weights[q], false);
      double p = 1.0;
      bool vanished = false;
      // The offset moves in the loop header, so it also advances past items skipped by continue.
      // With levels 3, 4 and 2 the offsets are 0, 3 and 7.
      for (int i = 0, offset = 0; i < items; offset += view.levels[i], ++i) {
        // A response of -1 means no answer: the item leaves both p and the derivatives untouched,
        // as if its factor were 1.
        if (responses[i] == -1.0) continue;
        const KernelItem item = kernel_item(view, i, offset);
        const double P = worker.partial_credit ? item_prob_partial_credit_param_gradient(item, responses[i], x,
                                                                                   node.node_gradient, node.theta, F,
                                                                                   n, want_gradient)
                                        : item_prob_cumulative_param_gradient(item, responses[i], x,
                                                                              node.node_gradient, node.theta, F, n,
                                                                              want_gradient);
        if (P < DBL_MIN) {
          vanished = true;
          break;
        }
        p *= P;
      }
      if (vanished) {
        // Items before the vanished one have already added their derivatives, which would
        // otherwise leak into the next node.
        if (want_gradient)
          for (int i = 0; i < n; ++i) node.node_gradient[i] = 0.0;
        continue;
      }
      if (want_gradient && worker.latent_free) add_latent_gradient(view, *node.latent, &node, n, node.node_gradient);
      const double c = node.node_weight_factor * node.node_density * p;
      L += c;
      if (want_gradient)
        for (int i = 0; i < n; ++i) {
          // node_gradient is the derivative of the logarithm of the node's product, so c times it
          // is the derivative of c. Summed over the nodes this gives the derivative of L, still to
          // be divided by L.
          node.row_gradient[i] += c * node.node_gradient[i];
          node.node_gradient[i] = 0.0;
        }
    }

    a[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    if (want_gradient) {
      // Below the smallest double the quotient becomes a product with the largest;
      // taken in this order a zero row gradient stays zero instead of 0 * inf.
      if (L >= DBL_MIN)
        for (int i = 0; i < n; ++i) a[1 + i] += w * node.row_gradient[i] / L;
      else
        for (int i = 0; i < n; ++i) a[1 + i] += w * node.row_gradient[i] * DBL_MAX;
    }
    row[layout.pattern_probability] = L;
  }
  reader->reader_close(reader, 0);
}

void node_by_node_em(PassWorker &worker, double *a) {
  EngineState *state = worker.state;
  NodeWork &node = *worker.node;
  const RowLayout &layout = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int F = worker.factors, n = worker.free_count, items = worker.items, T = worker.points;
  // Length of the packed triangle, 6 for n = 3. The cast comes before the product because n =
  // 70000 already gives 2450035000, beyond a 32-bit int.
  const long long h = static_cast<long long>(n) * (n + 1) / 2;
  const double *current = state->param_vectors.estimates;
  const double *previous = state->param_vectors.previous;
  const bool want_hessian = state->want_hessian != 0;
  // A Hessian request switches the gradient on as well, so the gradient branches below run before
  // the matching Hessian ones.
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
      // With true, density and deviations come from the E-step latent distribution, so that c
      // below is the weight at the E-step point.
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
        // Either probability can end the node: a P_cur of zero would put minus infinity into
        // lambda, and a P_prev this small leaves the node practically without weight.
        if (P_prev < DBL_MIN || P_cur < DBL_MIN) {
          vanished = true;
          break;
        }
        // The two probabilities go separate ways: the current one into the log-likelihood being
        // maximised, the previous one into the posterior weight.
        lambda += std::log(P_cur);
        p *= P_prev;
      }
      if (vanished) {
        clear_node();
        continue;
      }
      double eta;
      if (!worker.latent_free) {
        // With no free latent parameter the latent term is the log density of independent standard
        // normals.
        eta = log_or_floor(F == 1 ? normal_pdf(node.theta[0], 0.0, 1.0) : std_mvn_pdf_independent(node.theta, F));
      } else {
        // The transform left deviations from the E-step means; the derivatives are at the current
        // parameters, so they are replaced by deviations from the current means first.
        for (int k = 0; k < F; ++k) node.theta_deviation[k] = node.theta[k] - latent.means[k];
        if (want_gradient) add_latent_gradient(view, latent, &node, n, node.node_gradient);
        if (want_hessian) latent_second::add_latent_second(view, latent.inverse, node.scaled_deviation, n, 1.0, node.node_second_derivatives);
        // A local copy, because the density function takes a pointer and latent is const.
        double determinant = latent.determinant;
        eta = log_or_floor(F == 1 ? normal_pdf(node.theta[0], latent.means[0], std::sqrt(latent.covariance[0]))
                                  : mvn_pdf_packed(node.theta, latent.means, latent.inverse, F, 1, &determinant));
      }
      const double c = node.node_weight_factor * node.node_density * p;
      L += c;
      // Both sums use the unnormalised weight c. With c = 0.02 and 0.06 and terms -3 and -1, L is
      // 0.08 and Q is -0.12, so for w = 1 the share is -1.5, the posterior mean of the terms.
      Q += (lambda + eta) * c;
      if (want_gradient)
        for (int i = 0; i < n; ++i) node.row_gradient[i] += c * node.node_gradient[i];
      // c depends on the previous parameters only and is a constant here, so no product of
      // gradients across items arises: the node's second derivatives less its products are simply
      // weighted and summed.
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
    // The accumulator holds the log-likelihood, then Q, then n gradient entries, then the packed
    // Hessian from 2 + n.
    a[1] += share(Q);
    if (want_gradient)
      for (int i = 0; i < n; ++i) a[2 + i] += share(node.row_gradient[i]);
    if (want_hessian)
      for (long long k = 0; k < h; ++k) a[2 + n + k] += share(node.row_second_derivatives[k]);
    // This is the likelihood at the E-step point, not at the current estimates.
    row[layout.pattern_probability] = L;
  }
  reader->reader_close(reader, 0);
}
