// The few largest eigenvalues of a large symmetric matrix with their eigenvectors:
// a full decomposition for small matrices, restarted Lanczos (Spectra) otherwise,
// with matrix-vector products split over the row-pass threads.
#pragma once

#include <Eigen/Dense>

namespace vekhost::loadrot {

// Up to this order a full decomposition costs little and is used whatever is asked.
constexpr Eigen::Index FULL_DECOMPOSITION_LIMIT = 100;

enum class EigenMethod { Automatic, Full, Partial };

// The method Automatic stands for with an n x n matrix and k pairs.
EigenMethod resolved_method(Eigen::Index n, int k, EigenMethod method);

struct LeadingEigenpairs {
  Eigen::VectorXd values;   // k, descending
  Eigen::MatrixXd vectors;  // n x k, column f belongs to values[f]
};

// The k largest eigenpairs of the symmetric matrix m (0 < k <= n). Automatic takes the
// full decomposition up to FULL_DECOMPOSITION_LIMIT and when k is not below n, the
// partial one otherwise; Partial needs k < n. start, when given (n x k), holds
// vectors close to the wanted ones (the previous iterate's), which the partial
// method starts from. False when the method did not converge.
bool leading_eigenpairs(const Eigen::MatrixXd &m, int k, const Eigen::MatrixXd *start, EigenMethod method,
                        LeadingEigenpairs *out);

// y = m x for a symmetric m, each element y_i = (column i of m) . x computed by one
// thread, so that the product does not depend on how many threads share it.
void symmetric_product(const Eigen::MatrixXd &m, const double *x, double *y);

}  // namespace vekhost::loadrot
