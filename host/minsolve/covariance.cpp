// Covariance of the estimates: the inverse of the Hessian at the current point, from
// the Hessian callback or from finite differences of the gradient, inverted through
// its eigen-decomposition so that a singular Hessian is recognised (Golub & Van Loan
// 2013, Matrix Computations, section 8.1).
#include <cmath>
#include <limits>

#include "host/minsolve/evaluator.h"

namespace minsolve {
namespace {

// Eigenvalues this small relative to the largest count as zero: the Hessian is
// singular and its inverse meaningless.
constexpr double kSingularity = 1e-12;

}  // namespace

int compute_covariance(Optimizer *optimizer) {
  Settings settings = read_settings(optimizer);
  settings.max_function_calls = std::numeric_limits<double>::infinity();
  const int mode = optimizer->options.covariance_mode;
  if ((mode != 0 && mode != MINSOLVE_COV_INVERSE_HESSIAN && mode != MINSOLVE_COV_INVERSE_HESSIAN_FIT) ||
      optimizer->covariance_kind != MINSOLVE_COV_PACKED_LOWER)
    throw Stop{MINSOLVE_INVALID_OPTIONS};
  const bool central = optimizer->covariance_setting != MINSOLVE_FD_FORWARD;
  const double step = std::isfinite(optimizer->fd_step) && optimizer->fd_step > 0
                          ? optimizer->fd_step
                          : std::cbrt(std::numeric_limits<double>::epsilon());

  OptimizerState &state = state_of(optimizer);
  optimizer->covariance = nullptr;
  const int n = settings.dimension;
  const Vector x = n > 0 ? Vector(Eigen::Map<const Vector>(optimizer->current.x, n)) : Vector();
  Evaluator evaluator(optimizer, settings);
  Matrix h;
  if (settings.use_hessian) {
    Vector g;
    evaluator.hessian(x, g, h);
  } else if (!evaluator.difference_hessian(x, step, central, h)) {
    evaluator.settle_at(x);
    throw Stop{MINSOLVE_HESSIAN_FAILED};
  }
  evaluator.settle_at(x);

  state.covariance.assign(static_cast<size_t>(n) * static_cast<size_t>(n + 1) / 2, 0.0);
  if (n > 0) {
    Eigen::SelfAdjointEigenSolver<Matrix> eigen(h);
    if (eigen.info() != Eigen::Success) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    const Vector magnitude = eigen.eigenvalues().cwiseAbs();
    const double largest = magnitude.maxCoeff();
    if (!(largest > 0) || magnitude.minCoeff() <= kSingularity * largest) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    const Matrix &v = eigen.eigenvectors();
    const Matrix inverse = v * eigen.eigenvalues().cwiseInverse().asDiagonal() * v.transpose();
    for (int i = 0, k = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j, ++k) state.covariance[static_cast<size_t>(k)] = 0.5 * (inverse(i, j) + inverse(j, i));
  }
  optimizer->covariance = state.covariance.empty() ? nullptr : state.covariance.data();
  return 0;
}

}  // namespace minsolve
