/* allocate_pattern_and_score_records. Each pass runs at most one worker per thread
   of the row-pass service, so the records are counted by the workers of the
   passes: one record per pattern row would ask an ordinary model with a few
   hundred parameters, whose records hold packed P x P matrices, for gigabytes. */
#include "engine/pass_work_records.h"

#include <cfloat>

#include "engine/engine_state.h"
#include "engine/model_work_arrays.h"
#include "engine/pass_workers.h"
#include "engine/report_message.h"

namespace {

constexpr int SCORE_EAP = 3;

int out_of_memory(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

bool allocate_node_work(EngineState *state, NodeWork &work, long long P, long long k, long long n) {
  const long long packed_p = P * (P + 1) / 2;
  const long long packed_k = k * (k + 1) / 2;
  bool ok = true;
  for (double *&vector : work.gradient) ok = ok && renew(state, &vector, P);
  for (double *&matrix : work.hessian) ok = ok && renew(state, &matrix, packed_p);
  ok = ok && renew(state, &work.node_gradient, P) && renew(state, &work.node_hessian, packed_p);
  for (double *&vector : work.factor_vector) ok = ok && renew(state, &vector, k);
  for (double *&vector : work.latent_vector) ok = ok && renew(state, &vector, k);
  ok = ok && renew(state, &work.latent_matrix, packed_k) && renew(state, &work.theta, k) &&
       renew(state, &work.theta_matrix, packed_k) && renew(state, &work.item_values, n) &&
       renew(state, &work.running_max, P);
  if (!ok) return false;
  for (long long p = 0; p < P; ++p) work.running_max[p] = -DBL_MAX;
  return true;
}

bool allocate_score_work(EngineState *state, ScoreWork &work, int k, bool eap) {
  const long long packed_k = static_cast<long long>(k) * (k + 1) / 2;
  work.factor_count = k;
  work.latent_means = state->latent.means;
  work.latent_covariance = state->latent.covariance;
  work.state = state;
  bool ok = renew(state, &work.theta, k) && renew(state, &work.posterior_covariance, packed_k) &&
            renew(state, &work.row_copy, state->row_layout.width) && renew(state, &work.gradient, k) &&
            renew(state, &work.hessian, packed_k);
  for (double *&vector : work.kernel_work) ok = ok && renew(state, &vector, k);
  if (ok && eap)
    ok = renew(state, &work.eap_sums, k) && renew(state, &work.z, k) && renew(state, &work.m_z, k) &&
         renew(state, &work.node_theta, k);
  return ok;
}

}  // namespace

int allocate_pattern_and_score_records(EngineState *state) {
  const ModelBlock &model = *state->model;
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  const int pattern_workers = count_pass_workers(rowpass, &state->pattern_table);
  if (pattern_workers < 0) return out_of_memory(state);

  // A record more than the pass's workers would never be used; at least one keeps
  // the arrays non-null for a table without rows.
  const int nodes = pattern_workers > 0 ? pattern_workers : 1;
  state->node_work_count = 0;
  if (!renew(state, &state->node_work, nodes)) return out_of_memory(state);
  state->node_work_count = nodes;
  for (int w = 0; w < nodes; ++w)
    if (!allocate_node_work(state, state->node_work[w], model.free_parameter_count, model.factor_count,
                            model.item_count))
      return out_of_memory(state);

  if (!(model.adaptive_quadrature || model.scoring_method != 0 || model.item_fit)) return 0;
  int score_workers = pattern_workers;
  if (state->raw_table != nullptr) {
    const int raw_workers = count_pass_workers(rowpass, &state->raw_table);
    if (raw_workers < 0) return out_of_memory(state);
    if (raw_workers > score_workers) score_workers = raw_workers;
  }
  if (score_workers < 1) score_workers = 1;
  state->score_work_count = 0;
  if (!renew(state, &state->score_work, score_workers)) return out_of_memory(state);
  state->score_work_count = score_workers;
  const bool eap = model.scoring_method == SCORE_EAP;
  for (int w = 0; w < score_workers; ++w)
    if (!allocate_score_work(state, state->score_work[w], model.factor_count, eap)) return out_of_memory(state);
  return 0;
}
