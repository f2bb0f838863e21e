/* loglik_gradient_worker: each worker's share of sum_r w_r log L_r, L_r the row's
   marginal likelihood on the quadrature grid (Bock & Aitkin 1981), with its
   derivatives in the free parameters; the gradient of L_r is accumulated per node
   and scaled by 1/L_r once per row. */
#include <cfloat>
#include <cmath>

#include "engine/item_kernels.h"
#include "engine/likelihood.h"
#include "engine/pass_rows.h"
#include "include/missing_values.h"

void loglik_gradient_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker)) {
    // Rows this worker cannot read must not vanish from the sum unnoticed.
    a[0] = MISSING_STANDARD;
    return;
  }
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
      adaptive_node_transform(state, &node, node.z, grid.product_weights[q], false);
      double p = 1.0;
      bool vanished = false;
      for (int i = 0, offset = 0; i < items; offset += view.levels[i], ++i) {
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
        if (want_gradient)
          for (int i = 0; i < n; ++i) node.node_gradient[i] = 0.0;
        continue;
      }
      if (want_gradient && worker.latent_free) add_latent_gradient(view, *node.latent, &node, n, node.node_gradient);
      const double c = node.node_weight_factor * node.node_density * p;
      L += c;
      if (want_gradient)
        for (int i = 0; i < n; ++i) {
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
