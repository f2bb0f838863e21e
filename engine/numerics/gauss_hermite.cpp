/* Gauss-Hermite rule for the standard normal weight: nodes are the eigenvalues of the
   Jacobi matrix of the monic probabilists' Hermite polynomials (Golub and Welsch, 1969,
   "Calculation of Gauss quadrature rules", Math. Comp. 23), weights are the Christoffel
   numbers 1 / sum_k p_k(x)^2 of the orthonormal polynomials (Gautschi, 2004,
   "Orthogonal Polynomials: Computation and Approximation", sec. 1.4 and 3.1.1). */
#include "engine/numerics/gauss_hermite.h"

#include <cmath>

#include <Eigen/Eigenvalues>

/* The eigenvector route of Golub and Welsch gives each weight with an absolute error
   near machine epsilon, so weights below about 1e-16 (from q near 20 upwards) lose all
   relative accuracy and the high even moments of the rule go wrong. The Christoffel
   sum evaluated by the three-term recurrence keeps tiny weights relatively accurate. */
static double christoffel_weight(int q, double x) {
  // Orthonormal recurrence for the N(0,1) weight: sqrt(k+1) p_{k+1} = x p_k - sqrt(k) p_{k-1}.
  double previous = 0.0;
  double current = 1.0;
  double sum = 1.0;
  for (int k = 0; k + 1 < q; ++k) {
    const double next = (x * current - std::sqrt(static_cast<double>(k)) * previous) /
                        std::sqrt(static_cast<double>(k + 1));
    previous = current;
    current = next;
    sum += current * current;
  }
  return 1.0 / sum;
}

int gauss_hermite_normal(int q, double mean, double sd, double *nodes, double *weights) {
  if (q < 1) return GAUSS_HERMITE_BAD_COUNT;
  if (!(sd > 0.0) || !std::isfinite(sd)) return GAUSS_HERMITE_BAD_SCALE;
  if (q == 1) {
    nodes[0] = mean;
    weights[0] = 1.0;
    return GAUSS_HERMITE_OK;
  }

  // Monic He_n: x He_n = He_{n+1} + n He_{n-1}, so the symmetric Jacobi matrix has a
  // zero diagonal and sqrt(n) beside it.
  Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(q);
  Eigen::VectorXd subdiagonal(q - 1);
  for (int i = 1; i < q; ++i) subdiagonal[i - 1] = std::sqrt(static_cast<double>(i));

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;
  solver.computeFromTridiagonal(diagonal, subdiagonal, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return GAUSS_HERMITE_NO_CONVERGENCE;
  const Eigen::VectorXd &z = solver.eigenvalues();  // ascending

  // The rule is symmetric about 0; averaging mirrored pairs removes the rounding
  // asymmetry and puts the middle node of an odd rule exactly at 0.
  double total = 0.0;
  for (int i = 0; i < q; ++i) {
    const double node = 0.5 * (z[i] - z[q - 1 - i]);
    nodes[i] = node;
    weights[i] = christoffel_weight(q, node);
    total += weights[i];
  }
  for (int i = 0; i < q; ++i) {
    weights[i] /= total;
    nodes[i] = mean + sd * nodes[i];
  }
  return GAUSS_HERMITE_OK;
}
