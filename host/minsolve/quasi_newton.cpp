// Quasi-Newton minimization with the BFGS update of the inverse Hessian and a
// strong-Wolfe line search (Broyden, Fletcher, Goldfarb, Shanno 1970; Nocedal &
// Wright 2006, Numerical Optimization, algorithm 6.1, with the first scaling 6.20).
// Bounds: held coordinates get no step, and the step stops at the first bound met.
// A caller's Hessian, when there is one, gives the starting inverse; after a restart
// of an unbounded problem the inverse the last run ended with does.
#include <cmath>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

constexpr double kCurvature = 0.9;  // c2 for quasi-Newton steps
const double kEpsilon = std::numeric_limits<double>::epsilon();

// With a Hessian callback the updates start from the inverse Hessian at the start
// point instead of a scaled identity: the first step is a Newton step, and runs under
// a small iteration limit (the M-steps of EM) converge within it. A Hessian that
// fails or is not positive definite leaves the identity.
bool inverse_of_caller_hessian(RunContext &context, Matrix &inverse) {
  Vector g;
  Matrix h;
  try {
    context.evaluator().hessian(context.x(), g, h);
  } catch (const Stop &stop) {
    if (stop.status == MINSOLVE_MAX_FUNCTION_CALLS) throw;
    return false;
  }
  const Eigen::LLT<Matrix> factor(h);
  if (factor.info() != Eigen::Success) return false;
  const Matrix candidate = factor.solve(Matrix::Identity(h.rows(), h.cols()));
  if (!candidate.allFinite()) return false;
  inverse = candidate;
  return true;
}

}  // namespace

int run_quasi_newton(RunContext &context) {
  const Settings &settings = context.settings();
  const int n = context.dimension();
  // The run works on the optimizer's kept inverse, so that a restart finds it as the
  // run left it, however the run ended.
  OptimizerState &kept = state_of(context.optimizer());
  Matrix &inverse = kept.kept_inverse;
  bool scaled = kept.warm_start && kept.kept_scaled && inverse.rows() == n;
  kept.warm_start = false;
  if (!scaled) {
    inverse = Matrix::Identity(n, n);
    if (settings.use_hessian) scaled = inverse_of_caller_hessian(context, inverse);
  }
  kept.kept_scaled = scaled;
  for (;;) {
    context.begin_iteration();
    const Vector &x = context.x();
    const Vector held = projected_gradient(x, context.g(), settings);
    Vector d = -(inverse * held);
    for (int i = 0; i < n; ++i)
      if (held[i] == 0) d[i] = 0;
    // First step, or a direction the update spoiled: steepest descent, scaled so that
    // the first trial moves no coordinate by more than about one unit.
    double initial = 1;
    if (!scaled) initial = 1 / std::max(1.0, held.cwiseAbs().maxCoeff());
    LineResult line = wolfe_search(context, d, initial, kCurvature);
    if (!line.found && scaled) {
      // Restart from the scaled steepest descent before giving up.
      inverse.setIdentity();
      scaled = false;
      kept.kept_scaled = false;
      d = -held;
      line = wolfe_search(context, d, 1 / std::max(1.0, held.cwiseAbs().maxCoeff()), kCurvature);
    }
    if (!line.found) throw Stop{MINSOLVE_LINE_SEARCH_FAILED};

    const Vector s = line.x - x;
    const Vector y = line.g - context.g();
    const double sy = s.dot(y);
    // Skip the update without enough curvature along the step (a bound cut it short,
    // or rounding), which keeps the inverse positive definite.
    if (sy > kEpsilon * s.norm() * y.norm() && sy > 0) {
      if (!scaled) {
        inverse = Matrix::Identity(n, n) * (sy / y.squaredNorm());
        scaled = true;
        kept.kept_scaled = true;
      }
      const double rho = 1 / sy;
      const Vector hy = inverse * y;
      // H+ = (I - rho s y')H(I - rho y s') + rho s s', expanded.
      inverse += (rho * rho * y.dot(hy) + rho) * (s * s.transpose()) - rho * (hy * s.transpose() + s * hy.transpose());
      inverse = (0.5 * (inverse + inverse.transpose())).eval();
    }
    const Vector g_held = projected_gradient(line.x, line.g, settings);
    const double relative = scaled ? g_held.dot(inverse * g_held) : std::numeric_limits<double>::quiet_NaN();
    if (const int status = context.accept(line.x, line.f, line.g, relative)) return status;
  }
}

}  // namespace minsolve
