// Factor extraction by iterated principal axes and the eigenvalues of a symmetric
// matrix, on Eigen matrices; the solver record in factor_solver.cpp wraps them.
#pragma once

#include <Eigen/Dense>

#include "host/loadrot/leading_eigenpairs.h"

namespace vekhost::loadrot {

// Full symmetric matrix from a packed lower triangle by rows.
Eigen::MatrixXd unpack_symmetric(const double *packed, int n);

// Eigenvalues in descending order, by Eigen's symmetric QR up to
// FULL_DECOMPOSITION_LIMIT and by the threaded Householder reduction above; false
// when the solver did not converge.
bool eigenvalues_descending(Eigen::MatrixXd matrix, Eigen::VectorXd *values);

enum class ExtractionStop { Converged, IterationLimit, NotFinite, EigenFailure };

struct ExtractionResult {
  Eigen::MatrixXd loadings;        // n x k
  Eigen::VectorXd unique_variances; // diag(R) - communalities; <= 0 marks a Heywood case
  int iterations = 0;
  double last_change = 0.0;        // largest communality change of the last iteration
  ExtractionStop stop = ExtractionStop::IterationLimit;
};

// Iterated principal axes from squared multiple correlations. convergence bounds the
// largest communality change; singularity (relative to the largest eigenvalue) decides
// when a matrix of the full decomposition is too close to singular for squared
// multiple correlations (the partial method asks for its Cholesky factor instead).
// method chooses how the leading eigenpairs are had (leading_eigenpairs).
ExtractionResult principal_axis_factoring(Eigen::MatrixXd correlations, int factors, int max_iterations,
                                          double convergence, double singularity,
                                          EigenMethod method = EigenMethod::Automatic);

}  // namespace vekhost::loadrot
