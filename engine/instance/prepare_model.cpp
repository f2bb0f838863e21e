/* prepare_model: from the data read_data collected to everything the fit needs:
   item-pair tables (one threaded pass), polychoric correlations, starting loadings,
   the parameter vector with bounds and starting values, the per-worker records, the
   first adaptive-quadrature update and the quadrature grid, whose points are chosen
   only when the fit or EAP scores need it. */
#include "engine/instance/prepare_model.h"

#include "engine/engine_state.h"
#include "engine/fit/adaptive_update.h"
#include "engine/fit/grid_setup.h"
#include "engine/pass/pass_work_records.h"
#include "engine/prepare/loadings_setup.h"
#include "engine/prepare/pair_tables.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/prepare/polychoric_matrices.h"
#include "engine/results/table_builders.h"

namespace {

/* Points per dimension when the automatic choice fails. */
constexpr int kFallbackQuadraturePoints = 25;
constexpr int kTechniqueEm = -1;
constexpr int kScoreEAP = 3;

/* The grid serves the fit and EAP scores; without either no points are chosen for
   it (a given count is still built, and refused when it is out of bounds). */
bool grid_needed(const ModelBlock &model) {
  return model.estimation_flag != 0 || (model.compute_scores != 0 && model.scoring_method == kScoreEAP);
}

}  // namespace

int prepare_model(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return static_cast<int>(MSG_OUT_OF_MEMORY);
  EngineState *state = instance->state;
  ModelBlock *model = state->model;

  state->item_count = model->item_count;
  state->factor_count = model->factor_count;
  state->total_frequency = state->obs_totals.frequencies_used;
  state->quadrature_settings = &model->quadrature_points;
  state->em_mode = model->technique == kTechniqueEm ? 1 : 0;

  if (int r = build_pair_tables(state); r != 0) return r;
  if (int r = compute_polychoric_matrices(state); r != 0) return r;
  if (int r = initial_loadings_by_factor_extraction(state); r != 0) return r;
  if (int r = init_parameter_vector(state); r != 0) return r;
  if (state->latent_positive_definite == 0) {
    /* The initial estimates can still be printed. */
    build_parameter_estimates_init_table(state);
    return 1;
  }
  if (int r = allocate_pattern_and_score_records(state); r != 0) return r;

  /* The first update moves every pattern's nodes for the fit and the scores; with
     neither, nothing reads them. */
  if (model->adaptive_quadrature != 0 && (model->estimation_flag != 0 || model->compute_scores != 0)) {
    state->adaptive_changed = 0;
    if (update_adaptive_quadrature(state) != 0) model->adaptive_quadrature = 0;
  }

  if (model->quadrature_points == 0) {
    if (!grid_needed(*model)) return 0;
    if (choose_quadrature_points(instance) == 0) return 0;
    return build_quadrature_grid(state, kFallbackQuadraturePoints) == 0 ? 0 : 1;
  }
  return build_quadrature_grid(state, model->quadrature_points) == 0 ? 0 : 1;
}
