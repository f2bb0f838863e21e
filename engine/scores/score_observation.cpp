/* score_observation: the factor scores of one observation of score-only mode from
   the stored model, by maximum likelihood, maximum a posteriori (ridged
   Newton-Raphson on the objectives here) or expected a posteriori estimation
   (Gauss-Hermite quadrature, adaptive around the posterior mode), on the caller's
   thread. */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/numerics/densities.h"
#include "engine/scores/eap_sum.h"
#include "engine/scores/factor_scores.h"
#include "engine/scores/score_patterns.h"
#include "engine/scores/scoring_setup.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"

namespace {

constexpr int kScoreML = 1, kScoreMAP = 2, kScoreEAP = 3;
constexpr double kMaxIterations = 200.0;
constexpr double kMaxFunctionCalls = 2000.0;
// The log of DBL_MIN, about 2.2e-308, so the floored logarithm below joins the true one without a
// jump.
constexpr double kLogUnderflow = -708.3964185;
constexpr int kNotScored = 1;

// A NaN fails the comparison too and takes the floor, so the sum of logs stays finite.
double floored_log(double p) { return p > DBL_MIN ? std::log(p) : kLogUnderflow; }

/* Where the record keeps the observation's group, responses and scores. */
struct Observation {
  int group;
  const double *responses;
  double *scores;
};

// A group number leads the record only when the model has several groups, followed by n responses
// and F scores. With 3 groups, 5 items and 2 factors the responses are record[1] to record[5] and
// the scores record[6] and record[7]; with one group everything moves down by one. The group
// number is not checked here, so it must be tested before it is used as an index.
Observation locate(const ScoringModel &model, double *record) {
  const bool grouped = model.group_count > 1;
  const int g = grouped ? static_cast<int>(record[0]) : 0;
  const double *responses = record + (grouped ? 1 : 0);
  return Observation{g, responses, const_cast<double *>(responses) + model.item_count};
}

/* Minus the log likelihood (ML) or log posterior (MAP) of the record copy at
   theta, with the requested gradient and packed Hessian in the setup. */
double single_score_objective(ScoringSetup *setup, const double *theta, bool with_prior) {
  const ScoringModel &model = *setup->model;
  const int F = model.factor_count, n = model.item_count, h = F * (F + 1) / 2;
  const Observation observation = locate(model, setup->record_copy);
  // Items lie in one block of n per group: with 5 items, group 2 starts at items[10].
  const ScoringItem *items = model.items + static_cast<long>(observation.group) * n;
  const bool want_hessian = setup->want_hessian != 0;
  // The Hessian variant of the category function adds to the gradient buffer as well, so a Hessian
  // request has to prepare both.
  const bool want_gradient = setup->want_gradient != 0 || want_hessian;
  // The category functions add to these buffers, so values left from the previous theta would
  // otherwise be counted again.
  if (want_gradient) std::fill(setup->gradient, setup->gradient + F, 0.0);
  if (want_hessian) std::fill(setup->hessian, setup->hessian + h, 0.0);
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const double response = observation.responses[i];
    // A missing response adds nothing to the value or to the derivatives.
    if (response == -1.0) continue;
    const int k = static_cast<int>(response);
    const double P = want_hessian    ? setup->category_probability_gradient_hessian(theta, &items[i], k, F,
                                                                                 setup->gradient, setup->hessian)
                     : want_gradient ? setup->category_probability_gradient(theta, &items[i], k, F, setup->gradient)
                                     : setup->category_probability(theta, &items[i], k, F);
    total += floored_log(P);
  }
  if (with_prior) {
    const ScoringGroup &group = model.groups[observation.group];
    double determinant = group.determinant;
    total += floored_log(mvn_pdf_packed(theta, group.mean, group.inverse, F, 1, &determinant));
    if (want_gradient) {
      // The log prior has gradient -inverse * (theta - mean), hence the subtraction. With one
      // factor, mean 0, inverse 0.25 and theta 2, the gradient drops by 0.5 and the Hessian below
      // by 0.25, whatever theta is.
      double *deviation = setup->prior_work[0], *scaled = setup->prior_work[1];
      for (int d = 0; d < F; ++d) deviation[d] = theta[d] - group.mean[d];
      packed_symmetric_multiply(scaled, group.inverse, deviation, F, 1);
      for (int d = 0; d < F; ++d) setup->gradient[d] -= scaled[d];
    }
    if (want_hessian)
      for (int e = 0; e < h; ++e) setup->hessian[e] -= group.inverse[e];
  }
  // Everything so far belongs to the log likelihood or log posterior. The optimizer minimizes, so
  // value, gradient and Hessian all change sign, and they must do so together.
  if (want_gradient)
    for (int d = 0; d < F; ++d) setup->gradient[d] = -setup->gradient[d];
  if (want_hessian)
    for (int e = 0; e < h; ++e) setup->hessian[e] = -setup->hessian[e];
  setup->objective = -total;
  return setup->objective;
}

enum Request { VALUE, GRADIENT, HESSIAN };

// Every request evaluates the objective as well, so a Hessian request raises all three call
// counters. The result is 0 in every case: an improbable theta shows up as a large objective, not
// as a failed callback.
int run_callback(Optimizer *optimizer, bool with_prior, Request request) {
  auto *setup = static_cast<ScoringSetup *>(optimizer->options.user_context);
  // The optimizer's current point when it has one, otherwise the start vector in the setup.
  const double *theta = optimizer->current.x != nullptr ? optimizer->current.x : setup->scores;
  setup->want_gradient = request != VALUE ? 1 : 0;
  setup->want_hessian = request == HESSIAN ? 1 : 0;
  const double value = single_score_objective(setup, theta, with_prior);
  // The flags hold for this one evaluation only.
  setup->want_gradient = setup->want_hessian = 0;
  optimizer->objective = value;
  optimizer->current.objective = value;
  optimizer->objective_calls += 1;
  const int F = setup->model->factor_count;
  if (request != VALUE) {
    optimizer->gradient_calls += 1;
    if (optimizer->current.gradient != nullptr) std::memcpy(optimizer->current.gradient, setup->gradient, sizeof(double) * F);
  }
  if (request == HESSIAN) {
    optimizer->hessian_calls += 1;
    if (optimizer->current.hessian != nullptr)
      std::memcpy(optimizer->current.hessian, setup->hessian, sizeof(double) * F * (F + 1) / 2);
  }
  return 0;
}

// The optimizer's callbacks receive nothing but the optimizer, so the choice between likelihood
// and posterior, and the kind of request, is fixed by having one function for each combination.
int single_ml_score_objective_entry(Optimizer *optimizer) { return run_callback(optimizer, false, VALUE); }
int single_ml_score_gradient_callback(Optimizer *optimizer) { return run_callback(optimizer, false, GRADIENT); }
int single_ml_score_hessian_callback(Optimizer *optimizer) { return run_callback(optimizer, false, HESSIAN); }
int single_map_score_objective_entry(Optimizer *optimizer) { return run_callback(optimizer, true, VALUE); }
int single_map_score_gradient_callback(Optimizer *optimizer) { return run_callback(optimizer, true, GRADIENT); }
int single_map_score_hessian_callback(Optimizer *optimizer) { return run_callback(optimizer, true, HESSIAN); }

/* What the EAP likelihood reads of one observation. */
struct ObservationContext {
  // All three pointers are borrowed; the context lives on the stack of eap_scores for the length
  // of one quadrature.
  const ScoringSetup *setup;
  const ScoringItem *items;
  const double *responses;
};

// The plain likelihood at one node, without the prior, which goes to the quadrature separately.
// Unlike the search objective it reads the caller's responses and not record_copy, so the fixed
// grid works without a copy. With no answered item it is 1 at every node.
double observation_likelihood(void *context, const double *theta) {
  const auto &o = *static_cast<const ObservationContext *>(context);
  const ScoringModel &model = *o.setup->model;
  double product = 1.0;
  for (int i = 0; i < model.item_count; ++i) {
    if (o.responses[i] == -1.0) continue;
    const double P =
        o.setup->category_probability(theta, &o.items[i], static_cast<int>(o.responses[i]), model.factor_count);
    // Here a vanishing probability makes the node count for nothing, where the search objective
    // floors the logarithm instead.
    if (P < DBL_MIN) return 0.0;
    product *= P;
  }
  return product;
}

/* The EAP means of the observation into scores, on the standard nodes or, with the
   setup's adaptive flag, around the mode and factor it holds. */
void eap_scores(ScoringSetup *setup, const Observation &observation, double *scores) {
  const ScoringModel &model = *setup->model;
  const EapGrid grid{setup->eap_factors, setup->eap_total_points, setup->eap_nodes, setup->eap_index_grid,
                     setup->eap_product_weights};
  const ScoringGroup &group = model.groups[observation.group];
  const EapPrior prior{group.mean, group.covariance, group.inverse, group.determinant};
  // The mode and factor are allocated only for an adaptive model, so eap_adaptive must be set for
  // the current observation before this point.
  const EapShift shift{setup->eap_adaptive != 0, setup->eap_mode, setup->eap_factor, setup->eap_jacobian};
  ObservationContext context{setup, model.items + static_cast<long>(observation.group) * model.item_count,
                             observation.responses};
  eap_posterior_means(grid, prior, shift, observation_likelihood, &context,
                      EapWork{setup->eap_node_z, setup->eap_node_theta, setup->eap_sums}, scores);
}

/* The mode and factor of the adaptive nodes from the optimizer at the mode. */
void shift_to_mode(ScoringSetup *setup, Optimizer *optimizer) {
  // Needs the optimizer still alive after a successful run, with the posterior mode in
  // setup->scores.
  const int F = setup->model->factor_count, h = F * (F + 1) / 2;
  std::copy(setup->scores, setup->scores + F, setup->eap_mode);
  set_covariance_settings(optimizer);
  optimizer->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN;
  if (optimizer->compute_covariance != nullptr && optimizer->compute_covariance(optimizer) == 0 &&
      optimizer->covariance != nullptr) {
    // The inverse Hessian of minus the log posterior approximates the posterior covariance, so the
    // nodes spread as widely as this observation's posterior does.
    std::copy(optimizer->covariance, optimizer->covariance + h, setup->eap_factor);
    setup->eap_jacobian = eap_shift_at_mode(setup->eap_mode, setup->eap_factor, F).jacobian;
  } else {
    // Without a covariance the nodes are still centred at the mode but keep unit spread, and an
    // identity factor has Jacobian 1.
    eap_identity_factor(setup->eap_factor, F);
    setup->eap_jacobian = 1.0;
  }
}

// The null pointer left behind makes held_or_new_optimizer create a fresh optimizer for the next
// observation.
void release_optimizer(ScoringSetup *setup) {
  if (setup->optimizer != nullptr) setup->optimizer->destroy_optimizer(&setup->optimizer);
  setup->optimizer = nullptr;
}

Optimizer *held_or_new_optimizer(EngineState *state, ScoringSetup *setup) {
  // An optimizer is still held here after an EAP mode search that failed; it is reset so that
  // nothing of that run carries over.
  if (setup->optimizer != nullptr) {
    setup->optimizer->reset_optimizer(setup->optimizer);
    return setup->optimizer;
  }
  auto *minsolve = reinterpret_cast<MinsolveModule *>(state->minsolve);
  if (minsolve == nullptr || minsolve->create_optimizer == nullptr) return nullptr;
  setup->optimizer = minsolve->create_optimizer(minsolve, 0);
  return setup->optimizer;
}

void configure(EngineState *state, ScoringSetup *setup, Optimizer *optimizer, int method) {
  OptimizerSetup run{};
  run.dimension = setup->model->factor_count;
  run.start = setup->scores;
  // run_callback casts the user context back to ScoringSetup, so nothing else may be passed here.
  run.context = setup;
  run.technique = MINSOLVE_TECH_NRRIDG;
  run.max_iterations = kMaxIterations;
  run.max_function_calls = kMaxFunctionCalls;
  run.criteria = score_search_criteria();
  // EAP takes the posterior callbacks along with MAP, because its adaptive nodes are centred at
  // the posterior mode.
  if (method == kScoreML)
    run.callbacks = {single_ml_score_objective_entry, single_ml_score_gradient_callback,
                     single_ml_score_hessian_callback, nullptr};
  else
    run.callbacks = {single_map_score_objective_entry, single_map_score_gradient_callback,
                     single_map_score_hessian_callback, nullptr};
  configure_optimizer(state, optimizer, run);
  // Set after configure_optimizer so that the search is unbounded whatever that call put there; ML
  // scores are limited only afterwards, by clamping.
  optimizer->options.bounds = 0;
  optimizer->options.lower = nullptr;
  optimizer->options.upper = nullptr;
}

void write_scores(double *scores, const double *values, int F) { std::copy(values, values + F, scores); }

}  // namespace

// Relies on an earlier successful prepare_scoring for the category functions, work vectors and
// grid. The scores go into the tail of the caller's record. All work vectors belong to the one
// setup of the engine state, so two observations of the same instance cannot be scored at the same
// time.
int score_observation(EngineInstance *instance, double *record) {
  if (instance == nullptr || instance->state == nullptr || instance->state->scoring_setup == nullptr ||
      record == nullptr)
    return kNotScored;
  EngineState *state = instance->state;
  ScoringSetup *setup = state->scoring_setup;
  const ScoringModel &model = *setup->model;
  const int F = model.factor_count, n = model.item_count;
  const Observation observation = locate(model, record);
  // The group number comes from the data and indexes both groups and items, so it is checked
  // before either is touched.
  if (observation.group < 0 || observation.group >= model.group_count) {
    std::fill(observation.scores, observation.scores + F, MISSING_STANDARD);
    return kNotScored;
  }
  const int method = model.scoring_method;

  if (method == kScoreML) {
    // Every answered item at its lowest or at its highest category: no finite
    // maximum, reported at the bound.
    const ScoringItem *items = model.items + static_cast<long>(observation.group) * n;
    // Categories count from 0, so the top one is categories - 1. Two answered items with 4
    // categories give highest = 6: responses 0, 0 score -99, responses 3, 3 score 99, and 3, 0
    // sums to 3 and goes on to the search.
    double sum = 0.0, highest = 0.0;
    for (int i = 0; i < n; ++i) {
      if (observation.responses[i] == -1.0) continue;
      sum += observation.responses[i];
      highest += items[i].categories - 1;
    }
    if (sum == 0.0 || sum == highest) {
      std::fill(observation.scores, observation.scores + F, sum == 0.0 ? -EXTREME_SCORE : EXTREME_SCORE);
      return 0;
    }
  }
  // The fixed grid needs neither a mode nor an optimizer.
  if (method == kScoreEAP && model.adaptive_quadrature == 0) {
    setup->eap_adaptive = 0;
    eap_scores(setup, observation, observation.scores);
    return 0;
  }

  // Set afresh for each observation, because the fallback after a failed mode search clears it.
  setup->eap_adaptive = model.adaptive_quadrature;
  Optimizer *optimizer = held_or_new_optimizer(state, setup);
  if (optimizer == nullptr) return kNotScored;
  configure(state, setup, optimizer, method);
  if (optimizer->apply_options != nullptr) optimizer->apply_options(optimizer);
  // The objective reads the observation from record_copy, so the copy must be complete before the
  // run starts. Group number, responses and score fields are all copied, which lets locate work on
  // the copy unchanged.
  std::copy(record, record + n + F + (model.group_count > 1 ? 1 : 0), setup->record_copy);
  std::fill(setup->scores, setup->scores + F, 0.0);
  // A missing run function counts as a failed run.
  const int status = optimizer->run_optimizer != nullptr ? optimizer->run_optimizer(optimizer) : -1;

  if (status < 0) {
    if (method != kScoreEAP) {
      release_optimizer(setup);
      std::fill(observation.scores, observation.scores + F, MISSING_STANDARD);
      return kNotScored;
    }
    // The fixed grid always gives a posterior mean; the optimizer is kept for the
    // next observation.
    setup->eap_adaptive = 0;
    eap_scores(setup, observation, observation.scores);
    return 0;
  }
  if (method == kScoreML) {
    // The search may drift far out on a nearly flat likelihood: 120 becomes 99. MAP scores are
    // written as found, since the prior holds them in.
    for (int d = 0; d < F; ++d) setup->scores[d] = std::clamp(setup->scores[d], -EXTREME_SCORE, EXTREME_SCORE);
    write_scores(observation.scores, setup->scores, F);
  } else if (method == kScoreMAP) {
    write_scores(observation.scores, setup->scores, F);
  } else {
    // The covariance is computed by the optimizer, so this comes before its release below.
    shift_to_mode(setup, optimizer);
    eap_scores(setup, observation, observation.scores);
  }
  release_optimizer(setup);
  return 0;
}
