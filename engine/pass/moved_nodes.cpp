/* place_moved_nodes: theta = m + L z with L the row's lower-triangular factor
   (Naylor & Smith 1982; Schilling & Bock 2005), the weight factor omega J / phi_0(z)
   and the latent normal density, node by node in the same arithmetic as
   adaptive_node_transform, with exp_nonpositive in place of the library exp. */
#include "engine/pass/moved_nodes.h"

#include <cfloat>
#include <cmath>

#include "engine/engine_state.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/numerics/vector_clones.h"
#include "engine/numerics/vector_exp.h"
#include "engine/pass/pass_layout.h"
#include "include/missing_values.h"

namespace {

// Turns the grid's nodes into one row's nodes in three steps, each reading work.theta once the
// first has filled it: coordinates, then weight factor times density, then distances from a mean.
// Density and deviations take separate distributions, so a caller can weight by one and measure
// from another. Loops stay within first to end - 1 while the arrays keep stride Q, so disjoint
// ranges can be filled separately. With several factors work.posterior serves as scratch and loses
// its earlier contents.
constexpr double SQRT_TWO_PI = 2.5066282746310007;

}  // namespace

VEK_INLINE void place_moved_nodes_body(const EngineState &state, const PassLayout &layout, const QuadratureGrid &grid,
                                       const double *row, const LatentDistribution &density_of,
                                       const LatentDistribution &deviation_from, PassWork &work, int first,
                                       int end) {
  const int Q = layout.points, F = layout.factors;
  const double *z = layout.theta;
  double *theta = work.theta;
  double *weights = work.weights;
  const bool adaptive = state.model->adaptive_quadrature != 0;
  double jacobian = 1.0;
  if (adaptive) {
    const RowLayout &rows = state.row_layout;
    const double *mode = row + rows.score_block;
    const double *factor = row + rows.factor_matrix;
    jacobian = row[rows.jacobian];
    for (int k = 0; k < F; ++k) {
      // Row k of the packed triangle starts at k(k+1)/2: row 2 begins at entry 3 and has three
      // entries.
      const double *factor_row = factor + static_cast<long>(k) * (k + 1) / 2;
      double *t = theta + static_cast<long>(k) * Q;
      for (int q = first; q < end; ++q) t[q] = 0.0;
      for (int j = 0; j <= k; ++j) {
        const double l = factor_row[j];
        const double *zj = z + static_cast<long>(j) * Q;
        for (int q = first; q < end; ++q) t[q] += l * zj[q];
      }
      const double m = mode[k];
      // The mode is added after the sum, as in adaptive_node_transform; starting from the mode
      // instead would round differently and the two ways could disagree in the last digits.
      for (int q = first; q < end; ++q) t[q] = m + t[q];
    }
  } else {
    for (int k = 0; k < F; ++k)
      for (int q = first; q < end; ++q) theta[static_cast<long>(k) * Q + q] = z[static_cast<long>(k) * Q + q];
  }
  const double *omega = grid.product_weights;
  const double *standard = layout.standard_density;
  // The divisor is the density at the unmoved z, since that is what the grid's weights were made
  // for. Where it falls below DBL_MIN, a product with DBL_MAX avoids a division by zero.
  for (int q = first; q < end; ++q)
    weights[q] = standard[q] < DBL_MIN ? DBL_MAX * omega[q] * jacobian : omega[q] * jacobian / standard[q];

  // Density of N(mean, S): one factor through the standard deviation, several
  // through the packed inverse and determinant, as normal_pdf and mvn_pdf_packed.
  const double *mean = density_of.means;
  if (F == 1) {
    const double sd = std::sqrt(density_of.covariance[0]);
    // A standard deviation of zero would divide by zero below, so the weights are multiplied by
    // the missing value instead.
    if (sd <= DBL_MIN) {
      for (int q = first; q < end; ++q) weights[q] *= MISSING_STANDARD;
    } else {
      const double scale = SQRT_TWO_PI * sd;
      for (int q = first; q < end; ++q) {
        const double u = (theta[q] - mean[0]) / sd;
        weights[q] *= exp_nonpositive(-0.5 * u * u) / scale;
      }
    }
  } else if (!(density_of.determinant > 0.0)) {
    for (int q = first; q < end; ++q) weights[q] *= MISSING_STANDARD;
  } else {
    double scale = std::sqrt(density_of.determinant);
    for (int i = 0; i < F; ++i) scale *= SQRT_TWO_PI;
    double *quadratic = work.posterior;
    for (int q = first; q < end; ++q) quadratic[q] = 0.0;
    for (int i = 0; i < F; ++i) {
      const double *row_i = density_of.inverse + static_cast<long>(i) * (i + 1) / 2;
      const double *ti = theta + static_cast<long>(i) * Q;
      for (int j = 0; j < i; ++j) {
        const double *tj = theta + static_cast<long>(j) * Q;
        // The packed triangle holds each off-diagonal entry once, so it counts twice in the
        // quadratic form. With inverse entries 2, -0.5, 1 and deviations 1 and 2 the sum is 2 - 2
        // + 4 = 4.
        const double two_l = 2.0 * row_i[j];
        for (int q = first; q < end; ++q) quadratic[q] += two_l * (ti[q] - mean[i]) * (tj[q] - mean[j]);
      }
      for (int q = first; q < end; ++q) {
        const double di = ti[q] - mean[i];
        quadratic[q] += row_i[i] * di * di;
      }
    }
    for (int q = first; q < end; ++q) weights[q] *= exp_nonpositive(-0.5 * quadratic[q]) / scale;
  }

  // Deviations are taken from the moved coordinates, and from deviation_from even when the density
  // above used another mean.
  for (int k = 0; k < F; ++k) {
    const double m = deviation_from.means[k];
    const double *t = theta + static_cast<long>(k) * Q;
    double *d = work.deviation + static_cast<long>(k) * Q;
    for (int q = first; q < end; ++q) d[q] = t[q] - m;
  }
}

VEK_VECTOR_VERSIONS(place_moved_nodes_range, place_moved_nodes_body,
                    (const EngineState &state, const PassLayout &layout, const QuadratureGrid &grid, const double *row,
                     const LatentDistribution &density_of, const LatentDistribution &deviation_from, PassWork &work,
                     int first, int end),
                    (state, layout, grid, row, density_of, deviation_from, work, first, end))

void place_moved_nodes(const EngineState &state, const PassLayout &layout, const QuadratureGrid &grid, const double *row,
                       const LatentDistribution &density_of, const LatentDistribution &deviation_from, PassWork &work) {
  place_moved_nodes_range(state, layout, grid, row, density_of, deviation_from, work, 0, layout.points);
}
