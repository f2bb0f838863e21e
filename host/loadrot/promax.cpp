// Promax: the least-squares fit of orthogonally rotated loadings to the target
// |l|^(k-1) l, with the columns of the fit scaled to unit factor variances
// (A. E. Hendrickson and P. O. White, 1964, "Promax: a quick method for rotation to
// oblique simple structure", British Journal of Statistical Psychology 17, 65-70).
#include <cmath>

#include "host/loadrot/rotation.h"

namespace vekhost::loadrot {

RotationResult promax_rotation(const Eigen::MatrixXd &loadings, const Eigen::MatrixXd &target_rows,
                               double power) {
  RotationResult result;
  result.iterations = 1;
  const Eigen::MatrixXd target =
      target_rows.unaryExpr([power](double l) { return std::copysign(std::pow(std::fabs(l), power), l); });

  // U = (X'X)^-1 X'P with X the rows the target came from.
  const Eigen::MatrixXd cross = target_rows.transpose() * target_rows;
  const Eigen::LDLT<Eigen::MatrixXd> normal(cross);
  const Eigen::VectorXd pivots = normal.vectorD().cwiseAbs();
  if (normal.info() != Eigen::Success || !(pivots.minCoeff() > 1e-12 * pivots.maxCoeff())) {
    result.stop = RotationStop::Singular;
    return result;
  }
  Eigen::MatrixXd fit = normal.solve(target_rows.transpose() * target);

  // Factor covariances (U'U)^-1; scaling column j by sqrt of its diagonal makes them
  // correlations.
  const Eigen::FullPivLU<Eigen::MatrixXd> gram(fit.transpose() * fit);
  if (!gram.isInvertible() || !fit.allFinite()) {
    result.stop = RotationStop::NoCorrelations;
    return result;
  }
  const Eigen::VectorXd variances = gram.inverse().diagonal();
  if (!(variances.minCoeff() > 0) || !variances.allFinite()) {
    result.stop = RotationStop::NoCorrelations;
    return result;
  }
  fit = fit * variances.cwiseSqrt().asDiagonal();
  Eigen::MatrixXd correlations = (fit.transpose() * fit).inverse();
  // Exact unit diagonal and symmetry; the scaling leaves them true to rounding.
  correlations = (0.5 * (correlations + correlations.transpose())).eval();
  correlations.diagonal().setOnes();

  result.loadings = loadings * fit;
  result.transform = fit;
  result.correlations = correlations;
  result.stop = result.loadings.allFinite() && correlations.allFinite() ? RotationStop::Converged
                                                                         : RotationStop::NoCorrelations;
  return result;
}

}  // namespace vekhost::loadrot
