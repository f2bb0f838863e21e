/* compute_scores and the score pass: every raw row scored by maximum likelihood,
   maximum a posteriori or expected a posteriori estimation (Bock & Mislevy 1982),
   one optimizer run per row (ridged Newton-Raphson) or one quadrature sum, in a
   threaded pass whose workers write only their own rows' score blocks. */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/scores/eap_sum.h"
#include "engine/engine_state.h"
#include "engine/scores/factor_scores.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/state/group_items.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/state/report_message.h"
#include "engine/scores/rotated_scoring.h"
#include "engine/pass/score_objectives.h"
#include "engine/scores/score_patterns.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"
#include "platform/mod_rowpass.h"

namespace {

constexpr uint32_t MSG_SCORES_NOT_COMPUTED = 0x863ff8f4u;
constexpr int kScoreML = 1, kScoreMAP = 2, kScoreEAP = 3;
constexpr double kMaxIterations = 200.0;
constexpr double kMaxFunctionCalls = 2000.0;
/* Well inside the 1e-6 a written score is held to; not much tighter, since a
   three-parameter ML score whose likelihood keeps rising into a flat tail stops
   only where its gradient has fallen this far. */
constexpr double kScoreGradientCriterion = 1e-7;
constexpr double kCriterionOff = 0.0;
/* What minsolve's missing run operation counts as. */
constexpr int kRunMissing = -100000;

/* What the likelihood of the EAP sum reads for one row. */
struct RowContext {
  const GroupItems *view;
  const double *responses;
  const double *estimates;
  int free_count;
  bool partial_credit;
};

// Items are taken as independent given theta, so their probabilities multiply. A row with no
// answered item returns 1 at every node, which leaves its EAP score to the prior alone.
double row_likelihood(void *context, const double *theta) {
  const auto &row = *static_cast<const RowContext *>(context);
  const GroupItems &view = *row.view;
  const int F = view.factor_count;
  double product = 1.0;
  // offset is the sum of the levels of the items before i. It advances in the loop header so that
  // a skipped item still counts: levels 3, 4, 2 give offsets 0, 3, 7.
  for (int i = 0, offset = 0; i < view.item_count; offset += view.levels[i], ++i) {
    // -1 marks a response that takes no part in the likelihood.
    if (row.responses[i] == -1.0) continue;
    const KernelItem item = kernel_item(view, i, offset);
    const double P = row.partial_credit ? item_prob_partial_credit_param_gradient(item, row.responses[i], row.estimates,
                                                                                  nullptr, theta, F, row.free_count,
                                                                                  false)
                                        : item_prob_cumulative_param_gradient(item, row.responses[i], row.estimates,
                                                                              nullptr, theta, F, row.free_count, false);
    if (P < DBL_MIN) return 0.0;
    product *= P;
  }
  return product;
}

void set_scores(double *scores, int F, double value) { std::fill(scores, scores + F, value); }

// What one worker needs for all its rows, fixed before the first row is read. work belongs to this
// worker alone and is reused from row to row, so nothing in it outlives a row.
struct ScoreWorker {
  EngineState *state;
  ScoreWork *work;
  MinsolveModule *minsolve;
  const RowLayout *layout;
  int method;
  int F;
  bool adaptive;
  bool partial_credit;
};

// Harmless when no optimizer is held, and leaves the pointer null, so a second call does nothing.
void release_optimizer(ScoreWork *work) {
  if (work->optimizer != nullptr) work->optimizer->destroy_optimizer(&work->optimizer);
  work->optimizer = nullptr;
}

/* Optimizer of the row with the score settings, or null when none can be had. */
Optimizer *start_optimizer(const ScoreWorker &w) {
  if (w.minsolve == nullptr || w.minsolve->create_optimizer == nullptr) return nullptr;
  Optimizer *optimizer = w.minsolve->create_optimizer(w.minsolve, 0);
  if (optimizer == nullptr) return nullptr;
  // Stored before anything else is done with it, so that release_optimizer finds it however the
  // run ends.
  w.work->optimizer = optimizer;
  OptimizerSetup setup{};
  setup.dimension = w.F;
  setup.start = w.work->theta;
  setup.context = w.work;
  setup.technique = MINSOLVE_TECH_NRRIDG;
  setup.max_iterations = kMaxIterations;
  setup.max_function_calls = kMaxFunctionCalls;
  setup.criteria = score_search_criteria();
  // EAP shares the MAP objective because its adaptive nodes are centred on the posterior mode,
  // which is the MAP estimate.
  if (w.method == kScoreMAP || w.method == kScoreEAP)
    setup.callbacks = {map_score_objective_entry, map_score_gradient_callback, map_score_hessian_callback, nullptr};
  else
    setup.callbacks = {ml_score_objective_entry, ml_score_gradient_callback, ml_score_hessian_callback, nullptr};
  configure_optimizer(w.state, optimizer, setup);
  // A score run is unbounded whatever the fit's bounds were.
  optimizer->options.bounds = 0;
  optimizer->options.lower = nullptr;
  optimizer->options.upper = nullptr;
  return optimizer;
}

/* The EAP means of the row into scores, on the fit's grid, around the mode in
   work->theta when the optimizer found it. */
void row_eap(const ScoreWorker &w, const GroupItems &view, const double *row, bool at_mode, double *scores) {
  ScoreWork &work = *w.work;
  const QuadratureGrid &grid = *w.state->quad_grid;
  const EapGrid eap_grid{w.F, grid.point_count, grid.nodes, grid.index_grid, grid.product_weights};
  const LatentDistribution &latent = *view.latent;
  const EapPrior prior{latent.means, latent.covariance, latent.inverse, latent.determinant};
  // Without a mode the sum falls back to the plain nodes, theta = z, so an adaptive EAP row is
  // still scored when its search fails.
  EapShift shift{false, nullptr, nullptr, 1.0};
  if (at_mode) {
    Optimizer *optimizer = work.optimizer;
    set_covariance_settings(optimizer);
    optimizer->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN;
    const int h = w.F * (w.F + 1) / 2;
    // The covariance is copied out because eap_shift_at_mode overwrites it with its factor. h
    // counts the packed lower triangle: 3 values for F = 2, 6 for F = 3.
    if (optimizer->compute_covariance != nullptr && optimizer->compute_covariance(optimizer) == 0 &&
        optimizer->covariance != nullptr) {
      std::copy(optimizer->covariance, optimizer->covariance + h, work.posterior_covariance);
      shift = eap_shift_at_mode(work.theta, work.posterior_covariance, w.F);
    } else {
      // The mode is still good without a covariance, so the nodes are centred there and left
      // unscaled.
      eap_identity_factor(work.posterior_covariance, w.F);
      shift = EapShift{true, work.theta, work.posterior_covariance, 1.0};
    }
  }
  RowContext context{&view, row + w.layout->first_item, w.state->param_vectors.estimates,
                     w.state->param_vectors.free_count, w.partial_credit};
  // The nodes go to node_theta, not to theta: shift.mode points at work.theta, and writing nodes
  // there would move the centre in the middle of the sum.
  eap_posterior_means(eap_grid, prior, shift, row_likelihood, &context, EapWork{work.z, work.node_theta, work.eap_sums},
                      scores);
}

/* Scores one row in place; false when it got no computed score. */
bool score_row(const ScoreWorker &w, double *row, GroupItems *scratch, const GroupItems &single) {
  const RowLayout &layout = *w.layout;
  double *scores = row + layout.score_block;
  const int F = w.F;
  // Rows whose response flag is not 1 are not scored. They count as unscored and so contribute to
  // the warning.
  if (row[ROW_RESPONSE] != 1.0) {
    set_scores(scores, F, MISSING_STANDARD);
    return false;
  }
  const GroupItems *view = &single;
  // With several groups the view is rebuilt for each row from its group column; otherwise the
  // shared view of group 0 serves every row.
  if (layout.group >= 0 && likelihood_group_count(w.state) > 1) {
    group_items(w.state, static_cast<int>(row[layout.group]), scratch);
    view = scratch;
  }
  const double *responses = row + layout.first_item;
  if (w.method == kScoreML) {
    // For such a pattern the likelihood has no finite maximum, so the score is set to the limit
    // with the sign of the direction and no search is run. The false return makes it count as not
    // computed, although a value is written.
    const int direction = extreme_pattern_direction(*view, responses);
    if (direction != 0) {
      set_scores(scores, F, direction > 0 ? EXTREME_SCORE : -EXTREME_SCORE);
      return false;
    }
  }
  const bool eap = w.method == kScoreEAP;
  if (eap && (w.work->z == nullptr || w.state->quad_grid == nullptr)) {
    set_scores(scores, F, MISSING_STANDARD);
    return false;
  }
  // Plain quadrature needs no mode, so this path returns before an optimizer is created.
  if (eap && !w.adaptive) {
    row_eap(w, *view, row, false, scores);
    return true;
  }

  ScoreWork &work = *w.work;
  Optimizer *optimizer = start_optimizer(w);
  // A score already in the row serves as the starting point, otherwise the search starts at 0.
  // Only the first factor is tested, so the block has to be wholly present or wholly missing.
  const bool restart = !std::isnan(scores[0]);
  for (int d = 0; d < F; ++d) work.theta[d] = restart ? scores[d] : 0.0;
  std::copy(row, row + layout.width, work.row_copy);
  int status = kRunMissing;
  if (optimizer != nullptr) {
    const int applied = optimizer->apply_options != nullptr ? optimizer->apply_options(optimizer) : 0;
    status = applied != 0 ? applied : optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer)
                                                                          : kRunMissing;
  }
  // kRunMissing is negative, so an optimizer without a run operation ends here like a failed run.
  const bool found = optimizer != nullptr && status >= 0;
  if (eap) {
    // Must come before the release, since the posterior covariance is computed by the optimizer
    // that found the mode.
    row_eap(w, *view, row, found, scores);
    release_optimizer(&work);
    return true;
  }
  if (!found) {
    release_optimizer(&work);
    set_scores(scores, F, MISSING_STANDARD);
    return false;
  }
  // Only ML is clamped: it has no prior to hold the estimate in, and the clamp keeps it within the
  // values given to extreme patterns. MAP scores are written as found.
  for (int d = 0; d < F; ++d)
    scores[d] = w.method == kScoreML ? std::clamp(work.theta[d], -EXTREME_SCORE, EXTREME_SCORE) : work.theta[d];
  release_optimizer(&work);
  return true;
}

// Runs factor_score_worker over the table behind table_holder, which rewrites the score blocks in
// place. The job lives in the state and is cleared first, so no setting of an earlier pass carries
// over.
int run_pass(EngineState *state, RowTable **table_holder, bool warn) {
  RowPassJob &job = state->score_job;
  job = RowPassJob{};
  job.accumulator_bytes = sizeof(double);
  job.context = state;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = table_holder;
  job.table_holder_2_used = 1;
  job.worker = factor_score_worker;
  job.merge = merge_add_scalar;
  // The tests run left to right, so the pass starts only when there is a module, a table and a
  // score block to write to.
  if (job.module == nullptr || table_holder == nullptr || *table_holder == nullptr ||
      state->row_layout.score_block < 0 || job.module->run_pass(&job) != ROWPASS_OK)
    return -1;
  // Read before end_pass, while the job still holds its result. The value is a sum of worker
  // flags, not a count of rows; only its being nonzero matters, and it yields one warning per
  // pass.
  const double unscored = job.merged_result != nullptr ? *static_cast<const double *>(job.merged_result) : 0.0;
  if (warn && unscored != 0.0) report_message(state, SEVERITY_WARNING, MSG_SCORES_NOT_COMPUTED);
  job.module->end_pass(&job);
  return 0;
}

}  // namespace

// The array is static, so the pointer handed to the optimizer setup stays valid after the return.
// With GCONV at 0, the absolute gradient is the criterion set here.
const double *score_search_criteria() {
  // XCONV, FCONV, ABSFCONV at the optimizer's own; GCONV; ABSGCONV.
  static const double criteria[MINSOLVE_OPTION_CRITERIA] = {MISSING_STANDARD, MISSING_STANDARD, MISSING_STANDARD,
                                                            kCriterionOff, kScoreGradientCriterion};
  static_assert(MINSOLVE_OPT_GCONV == 3 && MINSOLVE_OPT_ABSGCONV == 4, "minsolve's order of the criteria");
  return criteria;
}

void merge_add_scalar(void *destination, const void *source) {
  *static_cast<double *>(destination) += *static_cast<const double *>(source);
}

// The accumulator is one double that goes to 1 at the first unscored row and stays there. State,
// worker index and table are reached through the head that belongs to it.
void factor_score_worker(void *accumulator) {
  auto *unscored = static_cast<double *>(accumulator);
  *unscored = 0.0;
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  const int index = head->worker->worker_index;
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table != nullptr ? table->get_reader(table, index) : nullptr;
  if (state == nullptr || reader == nullptr) return;
  const ModelBlock &model = *state->model;
  ScoreWork *work = index < state->score_work_count ? &state->score_work[index] : nullptr;
  const ScoreWorker w{state,
                      work,
                      reinterpret_cast<MinsolveModule *>(state->minsolve),
                      &state->row_layout,
                      state->score_pass_method,
                      model.factor_count,
                      model.adaptive_quadrature != 0,
                      model.partial_credit_family != 0};
  GroupItems single, scratch;
  // Built once per worker, as group 0 serves all rows when there is a single group.
  group_items(state, 0, &single);
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<double *>(reader->reader_next(reader, 0))) {
    // A worker without its record leaves no stale scores behind.
    const bool scored = work != nullptr ? score_row(w, row, &scratch, single) : false;
    if (work == nullptr) set_scores(row + state->row_layout.score_block, w.F, MISSING_STANDARD);
    if (!scored) *unscored = 1.0;
  }
  // score_row releases its optimizer on every path, so this normally finds none.
  if (work != nullptr) release_optimizer(work);
  reader->reader_close(reader, 0);
}

// Scores with the method already in state->score_pass_method, which is not set here; the caller
// must have chosen it.
int run_score_pass(EngineState *state, RowTable **table_holder, uint8_t warn) {
  if (state == nullptr) return -1;
  return run_pass(state, table_holder, warn != 0);
}

int run_score_pass_entry(EngineState *state, RowTable **table_holder, uint8_t warn) {
  return run_score_pass(state, table_holder, warn);
}

int compute_scores(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return -1;
  EngineState *state = instance->state;
  state->score_pass_method = state->model->scoring_method;
  RotatedScoring rotated{};
  // Begin and end form a pair around the pass. The end call is made whether or not the pass
  // succeeded, and the pass result is kept until after it.
  if (begin_rotated_scoring(state, &rotated) != 0) return -1;
  const int result = run_pass(state, &state->raw_table, true);
  end_rotated_scoring(state, &rotated);
  return result;
}
