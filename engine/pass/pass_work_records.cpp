/* allocate_pattern_and_score_records: one node work record per worker of a pass
   over the pattern table and, when adaptive quadrature, factor scores or item fit
   need them, one ScoreWork per worker of the larger of the pattern and raw-row
   passes. Counting by rows instead would ask an ordinary model of a few hundred
   parameters, whose records hold packed P x P matrices, for gigabytes. */
#include "engine/pass/pass_work_records.h"

#include <algorithm>
#include <cfloat>

#include "engine/engine_state.h"
#include "engine/pass/pass_layout.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/pass_workers.h"
#include "engine/state/report_message.h"

namespace {

constexpr int kEapScoring = 3;

long long packed(long long size) { return size * (size + 1) / 2; }

/* Workers of a pass over *holder, or -1 when the pass cannot run. Without the
   table the row count stands in: a pass never runs more workers than rows. */
long long pass_worker_count(EngineState *state, RowTable **holder, long long rows) {
  if (*holder == nullptr) return rows;
  return count_pass_workers(reinterpret_cast<RowpassModule *>(state->rowpass), holder);
}

bool allocate_node_work(EngineState *state, NodeWork *work, long long p, long long k, long long n) {
  if (!renew(state, &work->first_derivatives, p) || !renew(state, &work->node_gradient, p) ||
      !renew(state, &work->node_second_derivatives, packed(p)) || !renew(state, &work->node_products, packed(p)) ||
      !renew(state, &work->row_gradient, p) || !renew(state, &work->row_second_derivatives, packed(p)) ||
      !renew(state, &work->z, k) || !renew(state, &work->theta, k) || !renew(state, &work->theta_deviation, k) ||
      !renew(state, &work->scaled_deviation, k) || !renew(state, &work->mode, k) ||
      !renew(state, &work->factor, packed(k)) || !renew(state, &work->latent_work, k) ||
      !renew(state, &work->latent_work_matrix, packed(k)) || !renew(state, &work->item_values, n) ||
      !renew(state, &work->running_max, p))
    return false;
  std::fill_n(work->running_max, p, -DBL_MAX);
  return true;
}

bool allocate_score_work(EngineState *state, ScoreWork *work, long long k, bool eap) {
  work->factor_count = static_cast<int>(k);
  work->latent_means = state->latent.means;
  work->latent_covariance = state->latent.covariance;
  work->state = state;
  const long long eap_k = eap ? k : 0;
  return renew(state, &work->theta, k) && renew(state, &work->posterior_covariance, packed(k)) &&
         renew(state, &work->eap_sums, eap_k) && renew(state, &work->row_copy, state->row_layout.width) &&
         renew(state, &work->gradient, k) && renew(state, &work->hessian, packed(k)) &&
         renew(state, &work->kernel_work[0], k) && renew(state, &work->kernel_work[1], k) &&
         renew(state, &work->kernel_work[2], k) && renew(state, &work->kernel_work[3], k) &&
         renew(state, &work->z, eap_k) && renew(state, &work->m_z, eap_k) && renew(state, &work->node_theta, eap_k);
}

bool allocate_all(EngineState *state) {
  const ModelBlock &model = *state->model;
  const long long p = state->param_vectors.free_count;
  const long long k = model.factor_count;
  const long long n = model.item_count;

  const long long nodes = pass_worker_count(state, &state->pattern_table, state->pattern_count);
  if (nodes < 0 || !renew(state, &state->node_work, nodes)) return false;
  state->node_work_count = nodes;
  for (long long i = 0; i < nodes; ++i)
    if (!allocate_node_work(state, &state->node_work[i], p, k, n)) return false;

  if (!model.adaptive_quadrature && model.scoring_method == 0 && !model.item_fit) return true;
  const long long raw = pass_worker_count(state, &state->raw_table, state->raw_row_count);
  const long long scores = std::max(nodes, raw);
  if (raw < 0 || !renew(state, &state->score_work, scores)) return false;
  state->score_work_count = scores;
  const bool eap = model.scoring_method == kEapScoring;
  for (long long i = 0; i < scores; ++i)
    if (!allocate_score_work(state, &state->score_work[i], k, eap)) return false;
  return true;
}

}  // namespace

int allocate_pattern_and_score_records(EngineState *state) {
  if (allocate_all(state)) return build_pass_layout(state);
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}
