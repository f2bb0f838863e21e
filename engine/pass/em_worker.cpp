/* loglik_hessian_worker: the EM pass. Posterior weights of each row's nodes come
   from the previous estimates and the E-step latent distribution; each worker
   accumulates the observed log likelihood there, the expected complete-data log
   likelihood Q at the current estimates (Dempster, Laird & Rubin 1977; Bock & Aitkin
   1981), and the gradient and packed second derivatives of Q. Each row's item terms
   at both points are computed over all its nodes at once. */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/numerics/vector_clones.h"
#include "engine/numerics/vector_exp.h"
#include "engine/numerics/vector_log.h"
#include "engine/pass/latent_second.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/moved_nodes.h"
#include "engine/pass/pass_terms.h"
#include "engine/state/model_work_arrays.h"
#include "include/missing_values.h"

namespace {

constexpr double SQRT_TWO_PI = 2.5066282746310007;
/* The rows' E-step weights are kept up to this many bytes. */
constexpr double ESTEP_ROWS_BUDGET = 512.0 * 1024.0 * 1024.0;

/* log of the latent density at each node (the current group density when a
   latent parameter is free, the standard one otherwise), floored as the pass
   floors a vanished density. */
VEK_INLINE void log_latent_density(const PassLayout &layout, const LatentDistribution &latent, bool latent_free, PassWork &work,
                        double *eta) {
  const int Q = layout.points, F = layout.factors;
  const double *theta = work.theta;
  auto finish = [&](const double *quadratic, double scale) {
    const double log_scale = std::log(scale);
    for (int q = 0; q < Q; ++q) {
      const double density = exp_nonpositive(-0.5 * quadratic[q]) / scale;
      eta[q] = density < DBL_MIN ? PASS_LOG_UNDERFLOW : -0.5 * quadratic[q] - log_scale;
    }
  };
  double *quadratic = work.node_values;
  if (!latent_free) {
    for (int q = 0; q < Q; ++q) quadratic[q] = 0.0;
    double scale = 1.0;
    for (int k = 0; k < F; ++k) {
      const double *t = theta + static_cast<long>(k) * Q;
      for (int q = 0; q < Q; ++q) quadratic[q] += t[q] * t[q];
      scale *= SQRT_TWO_PI;
    }
    finish(quadratic, scale);
    return;
  }
  if (F == 1) {
    const double sd = std::sqrt(latent.covariance[0]);
    const double *d = work.deviation;
    for (int q = 0; q < Q; ++q) {
      const double u = d[q] / sd;
      quadratic[q] = u * u;
    }
    if (sd <= DBL_MIN) {
      for (int q = 0; q < Q; ++q) eta[q] = PASS_LOG_UNDERFLOW;
      return;
    }
    finish(quadratic, SQRT_TWO_PI * sd);
    return;
  }
  if (!(latent.determinant > 0.0)) {
    for (int q = 0; q < Q; ++q) eta[q] = PASS_LOG_UNDERFLOW;
    return;
  }
  double scale = std::sqrt(latent.determinant);
  for (int q = 0; q < Q; ++q) quadratic[q] = 0.0;
  for (int i = 0; i < F; ++i) {
    const double *row_i = latent.inverse + static_cast<long>(i) * (i + 1) / 2;
    const double *di = work.deviation + static_cast<long>(i) * Q;
    for (int j = 0; j < i; ++j) {
      const double *dj = work.deviation + static_cast<long>(j) * Q;
      const double two_l = 2.0 * row_i[j];
      for (int q = 0; q < Q; ++q) quadratic[q] += two_l * di[q] * dj[q];
    }
    for (int q = 0; q < Q; ++q) quadratic[q] += row_i[i] * di[q] * di[q];
    scale *= SQRT_TWO_PI;
  }
  finish(quadratic, scale);
}

}  // namespace

VEK_INLINE void moved_node_em_body(PassWorker &worker, double *a) {
  EngineState *state = worker.state;
  const PassLayout &layout = *worker.terms;
  PassWork &work = layout.work[worker.index];
  const RowLayout &rows = *worker.layout;
  const QuadratureGrid &grid = *worker.grid;
  const int Q = layout.points, F = layout.factors, n = worker.free_count;
  const long terms_stride = static_cast<long>(1 + layout.max_bases) * Q;
  const double *current = state->param_vectors.estimates;
  const double *previous = state->param_vectors.previous;
  const bool want_hessian = state->want_hessian != 0;
  const bool want_gradient = state->want_gradient != 0 || want_hessian;
  double *gradient = a + 2, *hessian = a + 2 + n;
  double *post = work.posterior;
  // eta per node shares the scratch's last array with nothing else in this pass.
  double *eta = work.scratch;

  // The adaptive columns (mode, factor, Jacobian) lie together after the mode.
  double *estep = layout.estep_rows;
  const long estep_stride = layout.estep_stride;
  const double generation = static_cast<double>(layout.estep_generation);
  const int fingerprint = state->model->adaptive_quadrature ? F + F * (F + 1) / 2 + 1 : 0;

  RowReader *reader = worker.reader;
  reader->reader_open(reader, 1);
  long position = -1;
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    ++position;
    if (row[ROW_USED] == 0.0) continue;
    const double w = row_weight(rows, row);
    const int g = rows.group >= 0 && layout.groups > 1 ? static_cast<int>(row[rows.group]) : 0;
    GroupItems view;
    group_items(state, g, &view);
    const LatentDistribution &latent = *view.latent;
    place_moved_nodes(*state, layout, grid, row, *view.estep_latent, latent, work);
    const double *responses = row + rows.first_item;
    const int answered = answered_rows(layout, g, responses, work.answered);
    const bool matched = answered >= 0;
    // The E-step weights of the row's nodes, kept from an earlier evaluation at the
    // same E-step point while the row's nodes stay where they were.
    double *kept = estep != nullptr ? estep + (reader->first_row + position) * estep_stride : nullptr;
    const bool reuse = kept != nullptr && kept[Q] == generation &&
                       (fingerprint == 0 || std::memcmp(kept + Q + 1, row + rows.score_block,
                                                        sizeof(double) * fingerprint) == 0);
    if (reuse) {
      std::memcpy(post, kept, sizeof(double) * Q);
    } else {
      std::memcpy(post, work.weights, sizeof(double) * Q);
      for (int i = 0; i < answered && matched; ++i) {
        category_terms(layout, layout.row[work.answered[i]], previous, work.theta, Q, Q, work.node_values, nullptr,
                       false, work.scratch);
        for (int q = 0; q < Q; ++q) post[q] *= work.node_values[q];
      }
      if (kept != nullptr) {
        std::memcpy(kept, post, sizeof(double) * Q);
        kept[Q] = generation;
        if (fingerprint > 0) std::memcpy(kept + Q + 1, row + rows.score_block, sizeof(double) * fingerprint);
      }
    }
    // The posterior weights are those of the E-step point; where an answer's
    // current probability vanished, its logarithm takes the engine's floor below.
    for (int i = 0; i < answered && matched; ++i) {
      double *terms = work.item_terms + i * terms_stride;
      category_terms(layout, layout.row[work.answered[i]], current, work.theta, Q, Q, terms, terms + Q, want_gradient,
                     work.scratch);
    }
    double L = 0.0;
    for (int q = 0; q < Q && matched; ++q) L += post[q];
    a[0] += w * (L > DBL_MIN ? std::log(L) : PASS_LOG_UNDERFLOW);
    row[rows.pattern_probability] = L;
    if (!matched || L == 0.0) continue;
    const double share = L < DBL_MIN ? w * DBL_MAX : w / L;

    // Q_r = sum_q post_q (sum_j log P_j + eta_q).
    double *logs = work.node_values;
    double q_row = 0.0;
    for (int i = 0; i < answered; ++i) {
      const double *P = work.item_terms + i * terms_stride;
      for (int q = 0; q < Q; ++q) logs[q] = P[q] > 0.0 ? log_positive(P[q]) : PASS_LOG_UNDERFLOW;
      q_row += node_dot(post, logs, Q);
    }
    log_latent_density(layout, latent, layout.latent_free, work, eta);
    q_row += node_dot(post, eta, Q);
    a[1] += share * q_row;
    if (!want_gradient) continue;

    for (int i = 0; i < answered; ++i) {
      const CategoryRow &category = layout.row[work.answered[i]];
      const double *bases = work.item_terms + i * terms_stride + Q;
      for (int s = 0; s < category.slot_count; ++s) {
        const PassSlot &slot = layout.slots[category.first_slot + s];
        const double *base = bases + static_cast<long>(slot.base) * Q;
        const double sum = slot.factor < 0 ? node_dot(post, base, Q)
                                           : node_dot3(post, base, work.theta + static_cast<long>(slot.factor) * Q, Q);
        gradient[slot.number] += share * sum;
      }
    }
    double *d = work.latent_values;
    double *deviation = work.latent_values + F;
    if (layout.latent_free) {
      const LatentSlot *slots = layout.latent_slots + static_cast<long>(g) * layout.latent_per_group;
      for (int q = 0; q < Q; ++q) {
        if (post[q] == 0.0) continue;
        for (int k = 0; k < F; ++k) deviation[k] = work.deviation[static_cast<long>(k) * Q + q];
        packed_symmetric_multiply(d, latent.inverse, deviation, F, 1);
        for (int s = 0; s < layout.latent_per_group; ++s)
          if (slots[s].number >= 0) gradient[slots[s].number] += share * post[q] * latent_first(slots[s], d, latent.inverse);
        if (want_hessian) latent_second::add_latent_second(view, latent.inverse, d, n, share * post[q], hessian);
      }
    }
    if (!want_hessian) continue;
    double *weights = work.node_values;
    for (int q = 0; q < Q; ++q) weights[q] = share * post[q];
    for (int i = 0; i < answered; ++i)
      add_weighted_category_hessian(layout, layout.row[work.answered[i]], current, work.theta, Q, Q, weights,
                                    work.hessian_scratch, hessian);
  }
  reader->reader_close(reader, 0);
}

void prepare_estep_rows(EngineState *state) {
  PassLayout *layout = state->pass_layout;
  const ParamVectors &v = state->param_vectors;
  if (layout == nullptr || !layout->rows_fit || v.previous == nullptr || state->pattern_table == nullptr) return;
  const RowLayout &rows = state->row_layout;
  const int F = layout->factors, Q = layout->points;
  // The fingerprint compares the adaptive columns as one block.
  const bool adaptive = state->model->adaptive_quadrature != 0;
  if (adaptive && (rows.factor_matrix != rows.score_block + F || rows.jacobian != rows.factor_matrix + F * (F + 1) / 2))
    return;
  if (layout->estep_rows == nullptr) {
    const long stride = Q + 1 + (adaptive ? F + F * (F + 1) / 2 + 1 : 0);
    const double bytes = 8.0 * stride * state->pattern_table->row_count;
    if (bytes > ESTEP_ROWS_BUDGET || !renew(state, &layout->estep_key, terms_key_length(state))) return;
    if (!renew(state, &layout->estep_rows, stride * static_cast<long long>(state->pattern_table->row_count))) {
      renew(state, &layout->estep_key, 0);
      return;
    }
    layout->estep_stride = stride;
    layout->estep_generation = 0;
  }
  // A new E-step point gets a new number, which no kept row carries.
  if (layout->estep_generation == 0 || !terms_key_matches(state, layout->estep_key, v.previous, true)) {
    ++layout->estep_generation;
    fill_terms_key(state, v.previous, true, layout->estep_key);
  }
}

VEK_VECTOR_VERSIONS(moved_node_em, moved_node_em_body,
                    (PassWorker &worker, double *a),
                    (worker, a))

void loglik_hessian_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker)) {
    a[0] = MISSING_STANDARD;
    a[1] = MISSING_STANDARD;
    return;
  }
  const PassLayout *layout = worker.terms;
  if (layout != nullptr && layout->rows_fit && worker.index < layout->workers && worker.state->param_vectors.previous)
    moved_node_em(worker, a);
  else
    node_by_node_em(worker, a);
}
