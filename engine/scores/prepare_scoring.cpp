/* prepare_scoring: once per BY group of score-only mode, the category functions of
   the model's item family and each item's link installed, the work vectors of the
   objective allocated and, for EAP, the product Gauss-Hermite grid built. */
#include <cmath>

#include "common/normal_distribution.h"
#include "engine/engine_state.h"
#include "engine/fit/grid_setup.h"
#include "engine/numerics/densities.h"
#include "engine/numerics/gauss_hermite.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/scores/factor_scores.h"
#include "engine/scores/scoring_setup.h"
#include "engine/state/model_work_arrays.h"

namespace {

constexpr int kScoreEAP = 3;
constexpr int kProbit = 1;
constexpr int kFailed = 1;

/* Points per dimension when the model gives none: fewer with more factors, and
   fewer again when the nodes follow each observation's posterior. */
int default_points(int factors, bool adaptive) {
  if (factors == 1) return adaptive ? 15 : 31;
  if (factors == 2) return adaptive ? 7 : 15;
  return adaptive ? 5 : 11;
}

int prepare_grid(EngineState *state, ScoringSetup *setup, int F, bool adaptive) {
  const ScoringModel &model = *setup->model;
  const int Q = model.quadrature_points > 0 ? model.quadrature_points : default_points(F, adaptive);
  int points = 0;
  // A grid whose size overflows or exceeds the engine's grid budget is refused, as
  // the fit's is, before anything is allocated for it.
  const int size = quadrature_grid_size(Q, F, QUADRATURE_GRID_BUDGET_BYTES, &points, nullptr);
  if (size == QUADRATURE_GRID_TOO_MANY_POINTS || size == QUADRATURE_GRID_OVER_BUDGET)
    report_quadrature_grid_too_large(state, Q, F, QUADRATURE_GRID_BUDGET_BYTES);
  if (size != QUADRATURE_GRID_OK) return kFailed;
  setup->eap_factors = F;
  setup->eap_points_per_dimension = Q;
  setup->eap_adaptive = adaptive ? 1 : 0;
  setup->eap_total_points = points;
  if (!renew(state, &setup->eap_nodes, Q) || !renew(state, &setup->eap_weights, Q)) return kFailed;
  const int rule = gauss_hermite_normal(Q, 0.0, 1.0, setup->eap_nodes, setup->eap_weights);
  if (!renew(state, &setup->eap_index_grid, static_cast<long long>(F) * points) ||
      !renew(state, &setup->eap_product_weights, points) || !renew(state, &setup->eap_node_theta, F) ||
      !renew(state, &setup->eap_node_z, F) || !renew(state, &setup->eap_sums, F))
    return kFailed;
  tensor_product_grid(Q, F, setup->eap_weights, setup->eap_index_grid, setup->eap_product_weights);
  if (adaptive && (!renew(state, &setup->eap_mode, F) || !renew(state, &setup->eap_factor, F * (F + 1) / 2)))
    return kFailed;
  return rule;
}

}  // namespace

int prepare_scoring(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return kFailed;
  EngineState *state = instance->state;
  ScoringModel *model = &state->model->scoring;
  const int n = model->item_count, F = model->factor_count, G = model->group_count;
  if (n < 1 || F < 1 || G < 1 || model->items == nullptr || model->groups == nullptr) return kFailed;
  if (state->scoring_setup == nullptr && !renew(state, &state->scoring_setup, 1)) return kFailed;
  ScoringSetup *setup = state->scoring_setup;
  const long long record = n + F + (G > 1 ? 1 : 0);
  if (!renew(state, &setup->record_copy, record) || !renew(state, &setup->scores, F) ||
      !renew(state, &setup->gradient, F) || !renew(state, &setup->hessian, F * (F + 1) / 2) ||
      !renew(state, &setup->prior_work[0], F) || !renew(state, &setup->prior_work[1], F))
    return kFailed;
  setup->model = model;

  if (model->partial_credit_family != 0) {
    setup->category_probability = partial_credit_category_prob;
    setup->category_probability_gradient = partial_credit_category_prob_grad;
    setup->category_probability_gradient_hessian = partial_credit_category_prob_grad_hess;
  } else {
    setup->category_probability = graded_category_prob;
    setup->category_probability_gradient = graded_category_prob_grad;
    setup->category_probability_gradient_hessian = graded_category_prob_grad_hess;
  }
  for (long long i = 0; i < static_cast<long long>(G) * n; ++i) {
    ScoringItem &item = model->items[i];
    item.cdf = item.link == kProbit ? normal_cdf : std_logistic_cdf;
    item.pdf = item.link == kProbit ? std_normal_pdf : std_logistic_pdf;
  }
  if (model->scoring_method != kScoreEAP) return 0;
  return prepare_grid(state, setup, F, model->adaptive_quadrature != 0);
}
