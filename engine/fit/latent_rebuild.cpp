/* rebuild_latent_distribution: every group's latent normal from the parameter
   vector before an evaluation: means, packed covariance, its inverse and
   determinant, and whether it is positive definite. */
#include "common/packed_matrix.h"
#include "engine/engine_state.h"
#include "engine/pass/likelihood.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/state/group_items.h"

int rebuild_latent_distribution(EngineState *state, bool estep) {
  const ModelBlock &model = *state->model;
  if (!model.free_latent_means && !model.free_latent_covariances) {
    state->latent_positive_definite = 1;
    return 0;
  }
  const ParamVectors &v = state->param_vectors;
  const double *values = estep ? v.previous : v.estimates;
  const int F = model.factor_count;
  bool all = true;
  for (int g = 0; g < likelihood_group_count(state); ++g) {
    GroupItems view;
    group_items(state, g, &view);
    LatentDistribution *latent = estep ? view.estep_latent : view.latent;
    for (int k = 0; k < F; ++k) latent->means[k] = values[view.mean_numbers[k]];
    for (int e = 0; e < F * (F + 1) / 2; ++e) latent->covariance[e] = values[view.cov_numbers[e]];
    if (!check_latent_covariance(latent, F)) all = false;
  }
  state->latent_positive_definite = all ? 1 : 0;
  return all ? 0 : -1;
}
