// All eigenvalues of a large symmetric matrix through a Householder tridiagonal
// reduction whose steps run on the row-pass threads.
#pragma once

#include <Eigen/Dense>

namespace vekhost::loadrot {

// Eigenvalues of the symmetric matrix a (its lower triangle is read) in descending
// order; the same bits on any number of threads. False when the tridiagonal QL
// iteration did not converge.
bool householder_eigenvalues(Eigen::MatrixXd a, Eigen::VectorXd *values);

}  // namespace vekhost::loadrot
