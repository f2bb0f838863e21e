/* Per-row score objectives: minus the log likelihood of one response row in theta
   (maximum likelihood scoring) or minus its log posterior under the group's normal
   latent density (maximum a posteriori scoring, also the mode search of adaptive
   quadrature), with gradient and Hessian in theta from the item kernels. */
#include "engine/pass/score_objectives.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/kernels/item_kernels.h"
#include "engine/numerics/densities.h"
#include "engine/state/group_items.h"
#include "platform/mod_minsolve.h"

namespace {

/* log of the smallest double: the log of a probability that vanished. */
constexpr double LOG_UNDERFLOW = -708.3964185;

// A probability of 0.5 gives -0.693, while 0 gives -708.396 instead of minus infinity, so one
// vanished item cannot make the whole sum infinite. The comparison is false for a NaN too, which
// therefore also takes the floor.
double floored_log(double p) { return p > DBL_MIN ? std::log(p) : LOG_UNDERFLOW; }

// Adds up the log likelihood, and for MAP the log prior, with derivatives in the same sign, and
// negates everything at the end because the optimizer minimizes. The want flags must be set in the
// work record before the call.
double objective(ScoreWork *work, const double *theta, bool with_prior) {
  EngineState *state = work->state;
  const ModelBlock &model = *state->model;
  const RowLayout &layout = state->row_layout;
  const int F = work->factor_count;
  const int h = F * (F + 1) / 2;
  const bool want_hessian = work->want_hessian != 0;
  // A Hessian request switches the gradient on as well, so both buffers are cleared and filled
  // together.
  const bool want_gradient = work->want_gradient != 0 || want_hessian;
  const double *row = work->row_copy;
  const double *x = state->param_vectors.estimates;
  const int n = state->param_vectors.free_count;

  GroupItems view;
  // The group column is read only when it exists and there is more than one group; otherwise group
  // 0 serves the row.
  const int g = layout.group >= 0 && likelihood_group_count(state) > 1 ? static_cast<int>(row[layout.group]) : 0;
  group_items(state, g, &view);
  if (want_gradient)
    for (int f = 0; f < F; ++f) work->gradient[f] = 0.0;
  if (want_hessian)
    for (int e = 0; e < h; ++e) work->hessian[e] = 0.0;

  // The kernels get buffers 0 and 1 as scratch; the prior below uses 2 and 3.
  double *slopes = work->kernel_work[0];
  double *item_gradient = work->kernel_work[1];
  const double *responses = row + layout.first_item;
  const bool partial_credit = model.partial_credit_family != 0;
  double total = 0.0;
  // The offset moves in the loop header, so an item skipped by continue still advances it: levels
  // 2, 3, 2 give offsets 0, 2, 5.
  for (int i = 0, offset = 0; i < view.item_count; offset += view.levels[i], ++i) {
    // -1 marks a missing response, which adds nothing to the value or the derivatives.
    if (responses[i] == -1.0) continue;
    const KernelItem item = kernel_item(view, i, offset);
    const double P =
        partial_credit
            ? item_prob_partial_credit_theta(item, responses[i], x, slopes, item_gradient, work->gradient,
                                             work->hessian, theta, F, n, want_gradient, want_hessian)
            : item_prob_cumulative_theta(item, responses[i], x, slopes, item_gradient, work->gradient, work->hessian,
                                         theta, F, n, want_gradient, want_hessian);
    total += floored_log(P);
  }

  if (with_prior) {
    const LatentDistribution &latent = *view.latent;
    double determinant = latent.determinant;
    total += floored_log(mvn_pdf_packed(theta, latent.means, latent.inverse, F, 1, &determinant));
    // The log density's gradient is minus the inverse covariance times (theta - mean). With mean
    // 0, inverse 1 and theta 2 it subtracts 2 here, which the final negation turns into +2.
    if (want_gradient) {
      double *deviation = work->kernel_work[2];
      double *scaled = work->kernel_work[3];
      for (int f = 0; f < F; ++f) deviation[f] = theta[f] - latent.means[f];
      packed_symmetric_multiply(scaled, latent.inverse, deviation, F, 1);
      for (int f = 0; f < F; ++f) work->gradient[f] -= scaled[f];
    }
    // The second derivative of a normal log density does not depend on theta, so the inverse is
    // subtracted as it stands.
    if (want_hessian)
      for (int e = 0; e < h; ++e) work->hessian[e] -= latent.inverse[e];
  }

  // The sign changes only after items and prior are both in, since both were accumulated for the
  // positive log.
  if (want_gradient)
    for (int f = 0; f < F; ++f) work->gradient[f] = -work->gradient[f];
  if (want_hessian)
    for (int e = 0; e < h; ++e) work->hessian[e] = -work->hessian[e];
  work->objective = -total;
  return work->objective;
}

enum Request { VALUE, GRADIENT, HESSIAN };

/* Runs the objective at the optimizer's current point with the request bytes set
   for the call, and hands the results to the optimizer. */
int run_callback(Optimizer *optimizer, bool with_prior, Request request) {
  auto *work = static_cast<ScoreWork *>(optimizer->options.user_context);
  // Without a current point in the optimizer, the theta kept in the work record is used.
  const double *theta = optimizer->current.x != nullptr ? optimizer->current.x : work->theta;
  work->want_gradient = request != VALUE ? 1 : 0;
  work->want_hessian = request == HESSIAN ? 1 : 0;
  const double value = objective(work, theta, with_prior);
  // The flags are cleared again so that a later direct call on this record computes the value
  // alone unless its caller asks for more.
  work->want_gradient = 0;
  work->want_hessian = 0;
  optimizer->objective = value;
  optimizer->current.objective = value;
  optimizer->objective_calls += 1;
  const int F = work->factor_count;
  // A Hessian request passes through this block too, so it raises all three call counters by one.
  if (request != VALUE) {
    optimizer->gradient_calls += 1;
    if (optimizer->current.gradient != nullptr) std::memcpy(optimizer->current.gradient, work->gradient, sizeof(double) * F);
  }
  if (request == HESSIAN) {
    optimizer->hessian_calls += 1;
    // A null buffer only skips the copy; the Hessian stays in the work record. For F = 2 the copy
    // is 3 doubles.
    if (optimizer->current.hessian != nullptr)
      std::memcpy(optimizer->current.hessian, work->hessian, sizeof(double) * F * (F + 1) / 2);
  }
  return 0;
}

}  // namespace

double ml_score_objective(ScoreWork *work, const double *theta) { return objective(work, theta, false); }
double map_score_objective(ScoreWork *work, const double *theta) { return objective(work, theta, true); }

int ml_score_objective_entry(Optimizer *optimizer) { return run_callback(optimizer, false, VALUE); }
int ml_score_gradient_callback(Optimizer *optimizer) { return run_callback(optimizer, false, GRADIENT); }
int ml_score_hessian_callback(Optimizer *optimizer) { return run_callback(optimizer, false, HESSIAN); }
int map_score_objective_entry(Optimizer *optimizer) { return run_callback(optimizer, true, VALUE); }
int map_score_gradient_callback(Optimizer *optimizer) { return run_callback(optimizer, true, GRADIENT); }
int map_score_hessian_callback(Optimizer *optimizer) { return run_callback(optimizer, true, HESSIAN); }
