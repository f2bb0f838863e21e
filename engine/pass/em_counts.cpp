/* The EM pass at fixed nodes. With the nodes fixed, the posterior weights at the
   E-step point do not change during an M-step, so one pass over the rows gives the
   expected counts per category row and node (and per group and node), kept while
   the E-step point stands; Q, its gradient and its second derivatives at each
   M-step point then come from the counts and the item terms tabulated there, with
   no pass over the rows (Bock & Aitkin 1981, the "artificial data" of the EM
   cycles). */
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/numerics/densities.h"
#include "engine/pass/latent_second.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/pass_terms.h"
#include "engine/state/group_items.h"
#include "engine/state/model_work_arrays.h"
#include "include/missing_values.h"

namespace {

/* Worker of the counts pass: [log likelihood, counts, node masses]. */
void em_counts_worker(void *accumulator) {
  auto *a = static_cast<double *>(accumulator);
  PassWorker worker;
  if (!pass_worker(accumulator, &worker) || worker.terms == nullptr || worker.index >= worker.terms->workers ||
      !terms_current(worker.state, worker.state->param_vectors.previous, true, false)) {
    a[0] = MISSING_STANDARD;
    return;
  }
  const PassLayout &layout = *worker.terms;
  double *counts = a + 1;
  fixed_node_counts(worker, a, counts, counts + static_cast<long>(layout.rows) * layout.points);
}

/* The counts at the E-step point into the layout, by one pass. */
bool count_at_estep(EngineState *state, PassLayout &layout) {
  const ParamVectors &v = state->param_vectors;
  if (layout.em_valid && terms_key_matches(state, layout.em_key, v.previous, true)) return true;
  layout.em_valid = 0;
  if (!tabulate_fixed_terms(state, v.previous, true, false)) return false;
  const long long doubles = 1 + static_cast<long long>(layout.rows + layout.groups) * layout.points;
  RowPassJob job{};
  job.accumulator_bytes = static_cast<int32_t>(doubles * static_cast<long long>(sizeof(double)));
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = em_counts_worker;
  job.merge = merge_vector_add;
  if (job.module == nullptr || job.module->run_pass(&job) != ROWPASS_OK || job.merged_result == nullptr) {
    if (job.module != nullptr) job.module->end_pass(&job);
    return false;
  }
  std::memcpy(layout.em_counts, job.merged_result, sizeof(double) * doubles);
  job.module->end_pass(&job);
  if (std::isnan(layout.em_counts[0])) return false;
  fill_terms_key(state, v.previous, true, layout.em_key);
  layout.em_valid = 1;
  return true;
}

/* log of the latent density at node q of group g: the group's current density
   when a latent parameter is free, else the standard one; floored as the pass
   floors a vanished density. */
double log_latent_density(const PassLayout &layout, const LatentDistribution &latent, const double *theta) {
  const int F = layout.factors;
  double density;
  if (!layout.latent_free) {
    density = F == 1 ? normal_pdf(theta[0], 0.0, 1.0) : std_mvn_pdf_independent(theta, F);
  } else if (F == 1) {
    density = normal_pdf(theta[0], latent.means[0], std::sqrt(latent.covariance[0]));
  } else {
    double determinant = latent.determinant;
    density = mvn_pdf_packed(theta, latent.means, latent.inverse, F, 1, &determinant);
  }
  return density < DBL_MIN ? PASS_LOG_UNDERFLOW : std::log(density);
}

}  // namespace

bool em_from_counts(EngineState *state) {
  PassLayout *pointer = state->pass_layout;
  const ParamVectors &v = state->param_vectors;
  if (pointer == nullptr || !pointer->tables_fit || state->model->adaptive_quadrature || v.previous == nullptr ||
      state->quad_grid == nullptr || state->quad_grid->point_count != pointer->points)
    return false;
  PassLayout &layout = *pointer;
  const int n = v.free_count, Q = layout.points, F = layout.factors, G = layout.groups;
  const long long h = static_cast<long long>(n) * (n + 1) / 2;
  const bool want_hessian = state->want_hessian != 0;
  const bool want_gradient = state->want_gradient != 0 || want_hessian;
  if (layout.em_result == nullptr && !renew(state, &layout.em_result, 2 + n + h)) return false;
  if (!count_at_estep(state, layout)) return false;
  if (!terms_current(state, v.estimates, false, want_gradient) &&
      !tabulate_fixed_terms(state, v.estimates, false, want_gradient))
    return false;

  double *a = layout.em_result;
  std::memset(a, 0, sizeof(double) * (2 + n + (want_hessian ? h : 0)));
  const double *counts = layout.em_counts + 1;
  const double *mass = counts + static_cast<long>(layout.rows) * Q;
  a[0] = layout.em_counts[0];
  double q_value = 0.0;
  for (int c = 0; c < layout.rows; ++c) {
    const double *r = counts + static_cast<long>(c) * Q;
    const double *P = layout.probabilities + static_cast<long>(c) * Q;
    for (int q = 0; q < Q; ++q)
      if (r[q] != 0.0) q_value += r[q] * (P[q] > 0.0 ? std::log(P[q]) : PASS_LOG_UNDERFLOW);
  }
  double *theta = layout.node_scratch;
  for (int g = 0; g < G; ++g) {
    GroupItems view;
    group_items(state, g, &view);
    const double *m = mass + static_cast<long>(g) * Q;
    for (int q = 0; q < Q; ++q) {
      if (m[q] == 0.0) continue;
      for (int f = 0; f < F; ++f) theta[f] = layout.theta[static_cast<long>(f) * Q + q];
      q_value += m[q] * log_latent_density(layout, *view.latent, theta);
    }
  }
  a[1] = q_value;
  if (!want_gradient) return true;
  add_count_gradient(layout, counts, mass, a + 2);
  if (want_hessian) add_count_hessian(state, layout, counts, mass, v.estimates, a + 2 + n);
  return true;
}

void add_count_hessian(EngineState *state, const PassLayout &layout, const double *counts, const double *mass,
                       const double *x, double *hessian) {
  const int n = state->param_vectors.free_count, Q = layout.points, F = layout.factors;
  double *deviation = layout.node_scratch + F;
  double *d = layout.node_scratch + 2 * F;
  if (layout.latent_free)
    for (int g = 0; g < layout.groups; ++g) {
      GroupItems view;
      group_items(state, g, &view);
      const LatentDistribution &latent = *view.latent;
      const double *m = mass + static_cast<long>(g) * Q;
      for (int q = 0; q < Q; ++q) {
        if (m[q] == 0.0) continue;
        for (int f = 0; f < F; ++f) deviation[f] = layout.theta[static_cast<long>(f) * Q + q] - latent.means[f];
        packed_symmetric_multiply(d, latent.inverse, deviation, F, 1);
        latent_second::add_latent_second(view, latent.inverse, d, n, m[q], hessian);
      }
    }
  PassWork &scratch = layout.work[0];
  for (int c = 0; c < layout.rows; ++c)
    add_weighted_category_hessian(layout, layout.row[c], x, layout.theta, Q, Q, counts + static_cast<long>(c) * Q,
                                  scratch.hessian_scratch, hessian);
}
