/* What both likelihood workers do per worker, per row and per node: find their node
   record and reader, take a row's weight, group and adaptive columns, place a grid
   node and add the latent density's gradient. */
#ifndef VEK_ENGINE_PASS_ROWS_H
#define VEK_ENGINE_PASS_ROWS_H

#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/pass/pass_layout.h"
#include "engine/state/group_items.h"
#include "platform/mod_rowpass.h"

/* log of the smallest double: the log of a likelihood that vanished. */
constexpr double PASS_LOG_UNDERFLOW = -708.3964185;

/* What a worker of either pass reads throughout: its node record and reader, and
   the model's sizes and switches. */
struct PassWorker {
  EngineState *state;
  int index;
  NodeWork *node;
  const PassLayout *terms; /* null when the state has none */
  RowReader *reader;
  const RowLayout *layout;
  const QuadratureGrid *grid;
  int factors;
  int free_count;
  int items;
  int points;
  bool partial_credit;
  bool latent_free;
  GroupItems single; /* the single group's view, taken once */
};

/* False when the pass has no record or reader for this worker. */
inline bool pass_worker(void *accumulator, PassWorker *out) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  out->state = static_cast<EngineState *>(head->context);
  const int index = head->worker->worker_index;
  EngineState *state = out->state;
  if (state == nullptr || index < 0 || index >= state->node_work_count) return false;
  out->index = index;
  out->node = &state->node_work[index];
  out->terms = state->pass_layout;
  RowTable *table = *head->worker->job->table_holder_2;
  out->reader = table != nullptr ? table->get_reader(table, index) : nullptr;
  const ModelBlock &model = *state->model;
  out->layout = &state->row_layout;
  out->grid = state->quad_grid;
  out->factors = model.factor_count;
  out->free_count = state->param_vectors.free_count;
  out->items = model.item_count;
  out->points = state->quad_grid->point_count;
  out->partial_credit = model.partial_credit_family != 0;
  out->latent_free = model.free_latent_means || model.free_latent_covariances;
  group_items(state, 0, &out->single);
  return out->reader != nullptr;
}

inline double row_weight(const RowLayout &layout, const double *row) {
  return layout.weight >= 0 ? row[layout.weight] : row[layout.frequency];
}

/* The row's group view (the single-group one is taken once per worker) and its
   adaptive mode, factor and Jacobian in the node record. */
inline const GroupItems &row_group(EngineState *state, const double *row, const GroupItems &single,
                                   GroupItems *scratch, NodeWork *node) {
  const GroupItems *view = &single;
  if (state->row_layout.group >= 0 && likelihood_group_count(state) > 1) {
    group_items(state, static_cast<int>(row[state->row_layout.group]), scratch);
    view = scratch;
  }
  node->latent = view->latent;
  node->estep_latent = view->estep_latent;
  const int F = state->model->factor_count;
  if (state->model->adaptive_quadrature) {
    const RowLayout &layout = state->row_layout;
    std::memcpy(node->mode, row + layout.score_block, sizeof(double) * F);
    std::memcpy(node->factor, row + layout.factor_matrix, sizeof(double) * F * (F + 1) / 2);
    node->jacobian = row[layout.jacobian];
  }
  return *view;
}

/* Standard coordinates of grid point q. */
inline void grid_point(const QuadratureGrid &grid, int q, int F, double *z) {
  const int *digits = grid.index_grid + static_cast<long>(q) * F;
  for (int k = 0; k < F; ++k) z[k] = grid.nodes[digits[k]];
}

/* d := S^-1 (theta - mean) into node->scaled_deviation, and the derivatives of
   log phi(theta; mean, S) in the free means (d_k) and covariance entries
   ((1 + [k != j]) (d_k d_j - (S^-1)_kj) / 2) added to gradient. */
inline void add_latent_gradient(const GroupItems &view, const LatentDistribution &latent, NodeWork *node,
                                int free_count, double *gradient) {
  const int F = view.factor_count;
  double *d = node->scaled_deviation;
  packed_symmetric_multiply(d, latent.inverse, node->theta_deviation, F, 1);
  for (int k = 0; k < F; ++k)
    if (view.mean_numbers[k] < free_count) gradient[view.mean_numbers[k]] += d[k];
  for (int k = 0; k < F; ++k)
    for (int j = 0; j <= k; ++j) {
      const int e = k * (k + 1) / 2 + j;
      const int32_t p = view.cov_numbers[e];
      if (p < free_count) gradient[p] += (k != j ? 1.0 : 0.5) * (d[k] * d[j] - latent.inverse[e]);
    }
}

#endif
