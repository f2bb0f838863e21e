// Newton-Raphson with a backtracking line search. A Hessian that is not positive
// definite is modified by raising its eigenvalues to a floor (Nocedal & Wright 2006,
// Numerical Optimization, section 3.4); bounds by an active set on the projected path.
#include <cmath>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

const double kEigenFloor = std::sqrt(std::numeric_limits<double>::epsilon());

// Coordinates held at a bound because the gradient pushes outward there.
std::vector<int> free_coordinates(const Vector &x, const Vector &g, const Settings &settings) {
  std::vector<int> free;
  for (int i = 0; i < x.size(); ++i) {
    const bool held = settings.has_bounds && ((x[i] <= settings.lower[i] && g[i] > 0) ||
                                              (x[i] >= settings.upper[i] && g[i] < 0));
    if (!held) free.push_back(i);
  }
  return free;
}

struct NewtonStep {
  Vector direction;
  double relative_gradient = 0;  // g'H^-1 g over the free coordinates
};

// d = -H^-1 g on the free coordinates with the modified H; zero on the held ones.
NewtonStep newton_step(const Vector &x, const Vector &g, const Matrix &h, const Settings &settings) {
  const std::vector<int> free = free_coordinates(x, g, settings);
  const int m = static_cast<int>(free.size());
  NewtonStep step;
  step.direction = Vector::Zero(x.size());
  if (m == 0) return step;
  Matrix reduced(m, m);
  Vector g_free(m);
  for (int i = 0; i < m; ++i) {
    g_free[i] = g[free[i]];
    for (int j = 0; j < m; ++j) reduced(i, j) = h(free[i], free[j]);
  }
  Eigen::SelfAdjointEigenSolver<Matrix> eigen(reduced);
  if (eigen.info() != Eigen::Success) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
  Vector lambda = eigen.eigenvalues().cwiseAbs();
  const double floor = kEigenFloor * std::max(1.0, lambda.maxCoeff());
  lambda = lambda.cwiseMax(floor);
  const Vector projected = eigen.eigenvectors().transpose() * g_free;
  const Vector scaled = projected.cwiseQuotient(lambda);
  const Vector d_free = -(eigen.eigenvectors() * scaled);
  step.relative_gradient = projected.dot(scaled);
  if (!d_free.allFinite()) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
  for (int i = 0; i < m; ++i) step.direction[free[i]] = d_free[i];
  return step;
}

}  // namespace

int run_newton_raphson(RunContext &context) {
  Evaluator &evaluator = context.evaluator();
  Vector g;
  Matrix h;
  evaluator.hessian(context.x(), g, h);
  for (;;) {
    context.begin_iteration();
    const NewtonStep step = newton_step(context.x(), g, h, context.settings());
    LineResult line = backtracking_search(context, step.direction, 1.0);
    if (!line.found) throw Stop{MINSOLVE_LINE_SEARCH_FAILED};
    evaluator.hessian(line.x, g, h);
    const double relative = newton_step(line.x, g, h, context.settings()).relative_gradient;
    if (const int status = context.accept(line.x, line.f, g, relative)) return status;
  }
}

}  // namespace minsolve
