// Quartic rotation criteria and their gradients in the loadings: the
// Crawford-Ferguson family (C. B. Crawford and G. A. Ferguson, 1970, "A general
// rotation criterion and its use in orthogonal rotation", Psychometrika 35), which
// holds the orthomax criteria for orthogonal rotation, and direct oblimin (R. I.
// Jennrich and P. F. Sampson, 1966, "Rotation for simple loadings", Psychometrika 31).
#include "host/loadrot/rotation.h"

namespace vekhost::loadrot {

namespace {

// Each entry replaced by the sum of the other entries of its row (by_rows) or column,
// from prefix and suffix sums: a total minus the entry itself would lose the small
// sums of a nearly simple structure to cancellation.
Eigen::MatrixXd sums_of_others(const Eigen::MatrixXd &squares, bool by_rows) {
  const Eigen::Index lines = by_rows ? squares.rows() : squares.cols();
  const Eigen::Index length = by_rows ? squares.cols() : squares.rows();
  Eigen::MatrixXd others(squares.rows(), squares.cols());
  auto at = [by_rows](auto &m, Eigen::Index line, Eigen::Index k) -> auto & {
    return by_rows ? m(line, k) : m(k, line);
  };
  for (Eigen::Index line = 0; line < lines; ++line) {
    double before = 0;
    for (Eigen::Index k = 0; k < length; ++k) {
      at(others, line, k) = before;
      before += at(squares, line, k);
    }
    double after = 0;
    for (Eigen::Index k = length - 1; k >= 0; --k) {
      at(others, line, k) += after;
      after += at(squares, line, k);
    }
  }
  return others;
}

}  // namespace

double criterion_value(const RotationCriterion &criterion, const Eigen::MatrixXd &loadings,
                       Eigen::MatrixXd *gradient, double *magnitude) {
  const Eigen::MatrixXd squares = loadings.cwiseProduct(loadings);
  // Each square's weight: the other squares of its row (the row complexity) and, for
  // Crawford-Ferguson, of its column.
  const Eigen::MatrixXd row_others = sums_of_others(squares, true);
  Eigen::MatrixXd weights;
  if (criterion.family == RotationCriterion::Family::CrawfordFerguson) {
    const double kappa = criterion.weight;
    weights = (1 - kappa) * row_others;
    if (kappa != 0) weights += kappa * sums_of_others(squares, false);
  } else {
    // (I - gamma/J 11') applied to the row complexities.
    const double gamma = criterion.weight, rows = static_cast<double>(loadings.rows());
    weights = row_others;
    if (gamma != 0) weights -= (gamma / rows) * row_others.colwise().sum().replicate(loadings.rows(), 1);
  }
  if (gradient) *gradient = loadings.cwiseProduct(weights);
  const Eigen::MatrixXd terms = squares.cwiseProduct(weights);
  if (magnitude) *magnitude = terms.cwiseAbs().sum() / 4;
  return terms.sum() / 4;
}

}  // namespace vekhost::loadrot
