// Iterated principal axis factoring (Harman, 1976, "Modern Factor Analysis", 3rd ed.,
// ch. 8): replace the diagonal by communalities, take the k leading eigenpairs, update
// the communalities from the loadings, repeat. Only the k leading eigenpairs are
// computed, each iteration starting from the last one's; squared multiple
// correlations come from a full decomposition for small matrices and from the
// Cholesky factor for large ones.
#include "host/loadrot/principal_axis.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/loadrot/householder_eigenvalues.h"
#include "host/loadrot/parallel_ranges.h"

namespace vekhost::loadrot {
namespace {

// Columns of the inverse factor solved together; a fixed width keeps each block's
// arithmetic the same however the blocks are shared among threads.
constexpr Eigen::Index INVERSE_BLOCK_COLUMNS = 64;

// Largest absolute off-diagonal correlation of each row.
Eigen::VectorXd largest_off_diagonal(const Eigen::MatrixXd &r) {
  const Eigen::Index n = r.rows();
  Eigen::VectorXd largest = Eigen::VectorXd::Zero(n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j < n; ++j)
      if (j != i) largest[i] = std::max(largest[i], std::fabs(r(i, j)));
  return largest;
}

// diag(R^-1) from the eigenpairs, when R is positive definite relative to
// singularity.
bool inverse_diagonal_by_eigenpairs(const Eigen::MatrixXd &r, double singularity, Eigen::VectorXd *diagonal) {
  const Eigen::Index n = r.rows();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r);
  if (solver.info() != Eigen::Success) return false;
  const Eigen::VectorXd &values = solver.eigenvalues();
  const double largest = std::max(std::fabs(values[0]), std::fabs(values[n - 1]));
  if (!(values[0] > singularity * largest)) return false;
  const Eigen::MatrixXd &vectors = solver.eigenvectors();
  *diagonal = (vectors.array().square().rowwise() * values.cwiseInverse().transpose().array()).rowwise().sum();
  return true;
}

// diag(R^-1) when the Cholesky factor L exists: (R^-1)_ii is the squared length of
// column i of L^-1, which is zero above row i.
bool inverse_diagonal_by_cholesky(const Eigen::MatrixXd &r, Eigen::VectorXd *diagonal) {
  const Eigen::Index n = r.rows();
  const Eigen::LLT<Eigen::MatrixXd> cholesky(r);
  if (cholesky.info() != Eigen::Success) return false;
  const Eigen::MatrixXd &factor = cholesky.matrixLLT();
  diagonal->resize(n);
  const Eigen::Index blocks = (n + INVERSE_BLOCK_COLUMNS - 1) / INVERSE_BLOCK_COLUMNS;
  for_each_range(blocks, 1, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t b = first; b < end; ++b) {
      const Eigen::Index column = b * INVERSE_BLOCK_COLUMNS;
      const Eigen::Index width = std::min(INVERSE_BLOCK_COLUMNS, n - column), rows = n - column;
      Eigen::MatrixXd columns = Eigen::MatrixXd::Identity(rows, width);
      factor.bottomRightCorner(rows, rows).triangularView<Eigen::Lower>().solveInPlace(columns);
      for (Eigen::Index c = 0; c < width; ++c) (*diagonal)[column + c] = columns.col(c).squaredNorm();
    }
  });
  return true;
}

}  // namespace

Eigen::MatrixXd unpack_symmetric(const double *packed, int n) {
  Eigen::MatrixXd full(n, n);
  for (int i = 0, index = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j, ++index) full(i, j) = full(j, i) = packed[index];
  return full;
}

bool eigenvalues_descending(Eigen::MatrixXd matrix, Eigen::VectorXd *values) {
  if (matrix.rows() > FULL_DECOMPOSITION_LIMIT) return householder_eigenvalues(std::move(matrix), values);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(matrix, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return false;
  *values = solver.eigenvalues().reverse();
  return true;
}

// Squared multiple correlations r_ii - 1 / (R^-1)_ii when R is safely positive
// definite. A polychoric matrix need not be; then (and for any row whose value falls
// outside [0, r_ii]) the largest absolute correlation of the row stands in.
static Eigen::VectorXd initial_communalities(const Eigen::MatrixXd &r, double singularity, bool full) {
  const Eigen::Index n = r.rows();
  const Eigen::VectorXd largest = largest_off_diagonal(r);
  Eigen::VectorXd inverse_diagonal;
  const bool inverted = full ? inverse_diagonal_by_eigenpairs(r, singularity, &inverse_diagonal)
                             : inverse_diagonal_by_cholesky(r, &inverse_diagonal);
  if (!inverted) return largest;
  Eigen::VectorXd communalities(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const double smc = r(i, i) - 1.0 / inverse_diagonal[i];
    communalities[i] = (smc >= 0.0 && smc <= r(i, i)) ? smc : largest[i];
  }
  return communalities;
}

ExtractionResult principal_axis_factoring(Eigen::MatrixXd correlations, int factors, int max_iterations,
                                          double convergence, double singularity, EigenMethod method) {
  const Eigen::Index n = correlations.rows();
  const Eigen::Index k = factors;
  method = resolved_method(n, factors, method);
  ExtractionResult result;
  Eigen::VectorXd communalities =
      initial_communalities(correlations, singularity, method == EigenMethod::Full);
  // The matrix itself becomes the reduced one; only its diagonal changes.
  const Eigen::VectorXd diagonal = correlations.diagonal();
  Eigen::MatrixXd &reduced = correlations;
  LeadingEigenpairs pairs;

  for (int iteration = 1; iteration <= max_iterations; ++iteration) {
    reduced.diagonal() = communalities;
    const Eigen::MatrixXd previous = iteration > 1 ? pairs.vectors : Eigen::MatrixXd();
    if (!leading_eigenpairs(reduced, factors, iteration > 1 ? &previous : nullptr, method, &pairs)) {
      result.stop = ExtractionStop::EigenFailure;
      return result;
    }
    // A negative eigenvalue of the reduced matrix contributes no loading.
    result.loadings.resize(n, k);
    for (Eigen::Index f = 0; f < k; ++f)
      result.loadings.col(f) = pairs.vectors.col(f) * std::sqrt(std::max(pairs.values[f], 0.0));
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
  result.unique_variances = diagonal - communalities;
  return result;
}

}  // namespace vekhost::loadrot
