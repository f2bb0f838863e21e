// The q-point Gauss-Hermite rule for the standard normal, from the eigen-decomposition
// of the Jacobi matrix of the probabilists' Hermite polynomials (Golub & Welsch 1969,
// Calculation of Gauss quadrature rules).
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <vector>

struct GaussHermiteRule {
  std::vector<double> nodes, weights;
  explicit GaussHermiteRule(int q) {
    Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(q, q);
    for (int k = 1; k < q; ++k) jacobi(k, k - 1) = jacobi(k - 1, k) = std::sqrt(static_cast<double>(k));
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi);
    for (int k = 0; k < q; ++k) {
      nodes.push_back(solver.eigenvalues()(k));
      weights.push_back(solver.eigenvectors()(0, k) * solver.eigenvectors()(0, k));
    }
  }
};
