// Newton-Raphson with a backtracking line search. A Hessian that is not positive
// definite is modified by raising the absolute values of its eigenvalues to a floor
// (Nocedal & Wright 2006, Numerical Optimization, section 3.4). Within bounds the step
// goes to the minimum of that quadratic model over the box.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

const double kEigenFloor = std::sqrt(std::numeric_limits<double>::epsilon());
// Multipliers within this many rounding units of zero hold their coordinates.
const double kMultiplierRounding = 64 * std::numeric_limits<double>::epsilon();

struct NewtonStep {
  Vector direction;
  // -g'd: g'H^-1 g over the coordinates the step leaves free, plus the first-order
  // gain of taking the others to their bounds.
  double relative_gradient = 0;
};

Matrix modified_hessian(const Matrix &h) {
  Eigen::SelfAdjointEigenSolver<Matrix> eigen(h);
  if (eigen.info() != Eigen::Success) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
  Vector lambda = eigen.eigenvalues().cwiseAbs();
  lambda = lambda.cwiseMax(kEigenFloor * std::max(1.0, lambda.maxCoeff()));
  return eigen.eigenvectors() * lambda.asDiagonal() * eigen.eigenvectors().transpose();
}

// Minimum of g'd + d'Md/2 over lo <= d <= hi (lo <= 0 <= hi, M positive definite) by
// the primal active-set method from d = 0 (Nocedal & Wright 2006, algorithm 16.3):
// every iterate lies in the box and lowers the model, so the result is a descent
// direction however the search ends, and the line search never cuts it. An
// unconstrained step cut at the bounds is not: one that carries a coordinate a little
// short of its bound far past it moves the others as if it went on, the cut path
// climbs, and the line search only takes the coordinate part of its way each
// iteration.
Vector box_model_minimum(const Matrix &m, const Vector &g, const Vector &lo, const Vector &hi) {
  const int n = static_cast<int>(g.size());
  Vector d = Vector::Zero(n);
  // -1 held on lo, +1 held on hi, 0 free.
  std::vector<int> held(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    if (lo[i] == 0 && g[i] > 0) held[static_cast<size_t>(i)] = -1;
    if (hi[i] == 0 && g[i] < 0) held[static_cast<size_t>(i)] = 1;
  }
  bool face_minimum = false;
  // Each pass adds a bound or releases one; a cycle of them is ended by the cap.
  for (int pass = 0; pass < 4 * n + 8; ++pass) {
    const Vector model_gradient = g + m * d;
    if (face_minimum) {
      const double rounding = kMultiplierRounding * (g.cwiseAbs().maxCoeff() + (m * d).cwiseAbs().maxCoeff());
      int release = -1;
      double strongest = rounding;
      for (int i = 0; i < n; ++i) {
        const int side = held[static_cast<size_t>(i)];
        // The pull of the model back into the box.
        const double pull = side < 0 ? -model_gradient[i] : side > 0 ? model_gradient[i] : 0;
        if (pull > strongest) {
          strongest = pull;
          release = i;
        }
      }
      if (release < 0) return d;
      held[static_cast<size_t>(release)] = 0;
    }
    std::vector<int> free;
    for (int i = 0; i < n; ++i)
      if (held[static_cast<size_t>(i)] == 0) free.push_back(i);
    face_minimum = true;
    if (free.empty()) continue;
    const Eigen::LLT<Matrix> factor(m(free, free));
    if (factor.info() != Eigen::Success) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    const Vector p = -factor.solve(Vector(model_gradient(free)));
    if (!p.allFinite()) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
    double alpha = 1;
    int blocking = -1;
    for (size_t k = 0; k < free.size(); ++k) {
      const int i = free[k];
      const double limit = p[static_cast<int>(k)] < 0 ? lo[i] : hi[i];
      const double t = (limit - d[i]) / p[static_cast<int>(k)];
      if (std::isfinite(limit) && t < alpha) {
        alpha = std::max(t, 0.0);
        blocking = i;
      }
    }
    for (size_t k = 0; k < free.size(); ++k) d[free[k]] += alpha * p[static_cast<int>(k)];
    if (blocking >= 0) {
      const bool lower = d[blocking] - lo[blocking] <= hi[blocking] - d[blocking];
      d[blocking] = lower ? lo[blocking] : hi[blocking];
      held[static_cast<size_t>(blocking)] = lower ? -1 : 1;
      face_minimum = false;
    }
  }
  return d;
}

NewtonStep newton_step(const Vector &x, const Vector &g, const Matrix &h, const Settings &settings) {
  const int n = static_cast<int>(x.size());
  const Matrix m = modified_hessian(h);
  NewtonStep step;
  if (!settings.has_bounds) {
    const Eigen::LLT<Matrix> factor(m);
    step.direction = -factor.solve(g);
  } else {
    // A coordinate a rounding error from its bound counts as on it.
    Vector lo(n), hi(n);
    for (int i = 0; i < n; ++i) {
      lo[i] = at_lower_bound(x, i, settings) ? 0 : settings.lower[i] - x[i];
      hi[i] = at_upper_bound(x, i, settings) ? 0 : settings.upper[i] - x[i];
    }
    step.direction = box_model_minimum(m, g, lo, hi);
  }
  if (!step.direction.allFinite()) throw Stop{MINSOLVE_SINGULAR_HESSIAN};
  step.relative_gradient = -g.dot(step.direction);
  return step;
}

}  // namespace

int run_newton_raphson(RunContext &context) {
  Evaluator &evaluator = context.evaluator();
  Vector g;
  Matrix h;
  evaluator.hessian(context.x(), g, h);
  NewtonStep step = newton_step(context.x(), g, h, context.settings());
  for (;;) {
    context.begin_iteration();
    LineResult line = backtracking_search(context, step.direction, 1.0);
    if (!line.found) throw Stop{MINSOLVE_LINE_SEARCH_FAILED};
    evaluator.hessian(line.x, g, h);
    step = newton_step(line.x, g, h, context.settings());
    if (const int status = context.accept(line.x, line.f, g, step.relative_gradient)) return status;
  }
}

}  // namespace minsolve
