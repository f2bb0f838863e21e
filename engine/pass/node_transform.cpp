/* adaptive_node_transform: a standard Gauss-Hermite node moved to a row's posterior
   (theta = m + L z, L the lower Cholesky factor of the posterior covariance; Naylor &
   Smith 1982, Schilling & Bock 2005), with the ratio of the group's latent density
   to the standard one that turns the grid's weights into an integral against it. */
#include <cfloat>
#include <cmath>

#include "engine/engine_state.h"
#include "engine/numerics/densities.h"
#include "engine/pass/likelihood.h"

void adaptive_node_transform(const EngineState *state, NodeWork *node, const double *z, double omega, bool estep) {
  const int F = state->model->factor_count;
  const LatentDistribution &latent = estep ? *node->estep_latent : *node->latent;
  double *theta = node->theta;
  const bool adaptive = state->model->adaptive_quadrature != 0;
  double standard_density;
  double jacobian = 1.0;
  if (adaptive) {
    // The stored factor is triangular; reading it as a full symmetric matrix would
    // give a transform whose Jacobian is not the stored one.
    const double *factor = node->factor;
    for (int k = 0; k < F; ++k) {
      const double *row = factor + static_cast<long>(k) * (k + 1) / 2;
      double moved = 0.0;
      for (int j = 0; j <= k; ++j) moved += row[j] * z[j];
      theta[k] = node->mode[k] + moved;
    }
    standard_density = F == 1 ? normal_pdf(z[0], 0.0, 1.0) : std_mvn_pdf_independent(z, F);
    jacobian = node->jacobian;
  } else {
    for (int k = 0; k < F; ++k) theta[k] = z[k];
    standard_density = F == 1 ? normal_pdf(theta[0], 0.0, 1.0) : std_mvn_pdf_independent(theta, F);
  }
  for (int k = 0; k < F; ++k) node->theta_deviation[k] = theta[k] - latent.means[k];
  if (F == 1) {
    node->node_density = normal_pdf(theta[0], latent.means[0], std::sqrt(latent.covariance[0]));
  } else {
    double determinant = latent.determinant;
    node->node_density = mvn_pdf_packed(theta, latent.means, latent.inverse, F, 1, &determinant);
  }
  node->node_weight_factor =
      standard_density < DBL_MIN ? DBL_MAX * omega * jacobian : omega * jacobian / standard_density;
}
