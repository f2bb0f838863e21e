// Newton-Raphson with a backtracking line search. A Hessian that is not positive
// definite is modified by raising its eigenvalues to a floor (Nocedal & Wright 2006,
// Numerical Optimization, section 3.4); bounds by an active set on the projected path.
#include <cmath>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

const double kEigenFloor = std::sqrt(std::numeric_limits<double>::epsilon());

struct NewtonStep {
  Vector direction;
  // g'H^-1 g over the coordinates the gradient leaves free: one held only because
  // the step pushes it out is not at its minimum while its gradient pulls it in.
  double relative_gradient = 0;
};

// d = -H^-1 g on the free coordinates with the modified H; zero on the held ones:
// those on a bound that the gradient, or the step itself, pushes against. A step
// that pushes a coordinate out of the box is cut there by the projected path, which
// is then no longer a Newton step nor always a descent direction.
NewtonStep newton_step(const Vector &x, const Vector &g, const Matrix &h, const Settings &settings) {
  const int n = static_cast<int>(x.size());
  std::vector<bool> held(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    held[static_cast<size_t>(i)] =
        (at_lower_bound(x, i, settings) && g[i] > 0) || (at_upper_bound(x, i, settings) && g[i] < 0);
  NewtonStep step;
  // Every pass but the last holds one more coordinate.
  for (int pass = 0; pass <= n; ++pass) {
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
      if (!held[static_cast<size_t>(i)]) free.push_back(i);
    step.direction = Vector::Zero(n);
    if (free.empty()) return step;
    const Matrix reduced = h(free, free);
    const Vector g_free = g(free);
    Eigen::SelfAdjointEigenSolver<Matrix> eigen(reduced);
    if (eigen.info() != Eigen::Success) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    Vector lambda = eigen.eigenvalues().cwiseAbs();
    const double floor = kEigenFloor * std::max(1.0, lambda.maxCoeff());
    lambda = lambda.cwiseMax(floor);
    const Vector projected = eigen.eigenvectors().transpose() * g_free;
    const Vector scaled = projected.cwiseQuotient(lambda);
    const Vector d_free = -(eigen.eigenvectors() * scaled);
    if (pass == 0) step.relative_gradient = projected.dot(scaled);
    if (!d_free.allFinite()) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    step.direction(free) = d_free;
    bool more = false;
    for (int i : free) {
      const double d = step.direction[i];
      if ((d < 0 && at_lower_bound(x, i, settings)) || (d > 0 && at_upper_bound(x, i, settings))) {
        held[static_cast<size_t>(i)] = true;
        more = true;
      }
    }
    if (!more) break;
  }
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
