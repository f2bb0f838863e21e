// Iterated principal axis factoring (Harman, 1976, "Modern Factor Analysis", 3rd ed.,
// ch. 8): replace the diagonal by communalities, take the k leading eigenpairs, update
// the communalities from the loadings, repeat. Eigenpairs by Eigen's symmetric QR.
#include "host/loadrot/principal_axis.h"

#include <algorithm>
#include <cmath>

namespace vekhost::loadrot {

Eigen::MatrixXd unpack_symmetric(const double *packed, int n) {
  Eigen::MatrixXd full(n, n);
  for (int i = 0, index = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++index) full(i, j) = full(j, i) = packed[index];
  return full;
}

bool eigenvalues_descending(const Eigen::MatrixXd &matrix, Eigen::VectorXd *values) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(matrix, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return false;
  *values = solver.eigenvalues().reverse();
  return true;
}

// Squared multiple correlations r_ii - 1 / (R^-1)_ii when R is safely positive
// definite. A polychoric matrix need not be; then (and for any row whose value falls
// outside [0, r_ii]) the largest absolute correlation of the row stands in.
static Eigen::VectorXd initial_communalities(const Eigen::MatrixXd &r, double singularity) {
  const Eigen::Index n = r.rows();
  Eigen::VectorXd largest_off_diagonal = Eigen::VectorXd::Zero(n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j < n; ++j)
      if (j != i) largest_off_diagonal[i] = std::max(largest_off_diagonal[i], std::fabs(r(i, j)));

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r);
  if (solver.info() != Eigen::Success) return largest_off_diagonal;
  const Eigen::VectorXd &values = solver.eigenvalues();
  const double largest = std::max(std::fabs(values[0]), std::fabs(values[n - 1]));
  if (!(values[0] > singularity * largest)) return largest_off_diagonal;

  const Eigen::MatrixXd &vectors = solver.eigenvectors();
  const Eigen::VectorXd inverse_diagonal =
      (vectors.array().square().rowwise() * values.cwiseInverse().transpose().array()).rowwise().sum();
  Eigen::VectorXd communalities(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double smc = r(i, i) - 1.0 / inverse_diagonal[i];
    communalities[i] = (smc >= 0.0 && smc <= r(i, i)) ? smc : largest_off_diagonal[i];
  }
  return communalities;
}

ExtractionResult principal_axis_factoring(const Eigen::MatrixXd &correlations, int factors,
                                          int max_iterations, double convergence,
                                          double singularity) {
  const Eigen::Index n = correlations.rows();
  const Eigen::Index k = factors;
  ExtractionResult result;
  Eigen::VectorXd communalities = initial_communalities(correlations, singularity);
  Eigen::MatrixXd reduced = correlations;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;

  for (int iteration = 1; iteration <= max_iterations; ++iteration) {
    reduced.diagonal() = communalities;
    solver.compute(reduced);
    if (solver.info() != Eigen::Success) {
      result.stop = ExtractionStop::EigenFailure;
      return result;
    }
    // Eigen orders ascending: the k leading pairs are the last k columns. A negative
    // eigenvalue of the reduced matrix contributes no loading.
    result.loadings.resize(n, k);
    for (Eigen::Index f = 0; f < k; ++f) {
      const Eigen::Index column = n - 1 - f;
      result.loadings.col(f) =
          solver.eigenvectors().col(column) * std::sqrt(std::max(solver.eigenvalues()[column], 0.0));
    }
    const Eigen::VectorXd updated = result.loadings.rowwise().squaredNorm();
    result.last_change = (updated - communalities).cwiseAbs().maxCoeff();
    result.iterations = iteration;
    communalities = updated;
    if (!std::isfinite(result.last_change)) {
      result.stop = ExtractionStop::NotFinite;
      return result;
    }
    if (result.last_change < convergence) {
      result.stop = ExtractionStop::Converged;
      break;
    }
  }

  // Eigenvectors carry no sign; make each factor's loading sum non-negative so that
  // the result is reproducible.
  for (Eigen::Index f = 0; f < k; ++f)
    if (result.loadings.col(f).sum() < 0.0) result.loadings.col(f) *= -1.0;
  result.unique_variances = correlations.diagonal() - communalities;
  return result;
}

}  // namespace vekhost::loadrot
