// Quasi-Newton minimization with the BFGS update of the inverse Hessian and a
// strong-Wolfe line search (Broyden, Fletcher, Goldfarb, Shanno 1970; Nocedal &
// Wright 2006, Numerical Optimization, algorithm 6.1, with the first scaling 6.20).
// Bounds: held coordinates get no step, the free ones the step of the quadratic model
// restricted to them, and the step stops at the first bound met.
// A caller's Hessian, when there is one, gives the starting inverse; after a restart
// of an unbounded problem the inverse the last run ended with does.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

constexpr double kCurvature = 0.9;  // c2 for quasi-Newton steps
const double kEpsilon = std::numeric_limits<double>::epsilon();
// Relative step of the forward differences of the gradient that check a convergence.
const double kForwardStep = std::sqrt(kEpsilon);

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

struct Step {
  Vector direction;
  // g'H^-1 g over the coordinates the gradient leaves free: a coordinate held only
  // because the step pushes it out is not at its minimum while its gradient pulls
  // it in.
  double relative_gradient = 0;
  std::vector<bool> held;
};

// The step with the held coordinates fixed: those on a bound that the gradient, or
// the step itself, pushes against. The inverse H stands for a Hessian model B; with
// the held coordinates A fixed, the model's minimum moves the free ones F by
// -(B_FF)^-1 g_F, and (B_FF)^-1 is the Schur complement H_FF - H_FA H_AA^-1 H_AF.
// H_FF alone keeps the coupling to the held coordinates in the step (a guessing
// parameter held at 0 with its item's intercept and slope), which then zigzags
// along the bound.
Step free_step(const Matrix &inverse, const Vector &x, const Vector &g, const Settings &settings) {
  const int n = static_cast<int>(x.size());
  Step step;
  step.held.assign(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i)
    step.held[static_cast<size_t>(i)] =
        (at_lower_bound(x, i, settings) && g[i] > 0) || (at_upper_bound(x, i, settings) && g[i] < 0);
  // Every pass but the last holds one more coordinate.
  for (int pass = 0; pass <= n; ++pass) {
    std::vector<int> free, fixed;
    for (int i = 0; i < n; ++i) (step.held[static_cast<size_t>(i)] ? fixed : free).push_back(i);
    if (free.empty()) {
      // Eigen's indexed views do not take an empty index list.
      step.direction = Vector::Zero(n);
    } else if (fixed.empty()) {
      step.direction = -(inverse * g);
    } else {
      Matrix block = inverse(free, free);
      const Eigen::LLT<Matrix> factor(inverse(fixed, fixed));
      if (factor.info() == Eigen::Success) {
        const Matrix coupling = inverse(free, fixed);
        block -= coupling * factor.solve(coupling.transpose());
      }
      step.direction = Vector::Zero(n);
      step.direction(free) = -(block * g(free));
    }
    if (pass == 0) step.relative_gradient = -g.dot(step.direction);
    bool more = false;
    for (int i : free) {
      const double d = step.direction[i];
      if ((d < 0 && at_lower_bound(x, i, settings)) || (d > 0 && at_upper_bound(x, i, settings))) {
        step.held[static_cast<size_t>(i)] = true;
        more = true;
      }
    }
    if (!more) break;
  }
  return step;
}

// GCONV rests on the inverse, which knows the curvature only along the steps taken.
// With coordinates held at a bound the free ones lie on a face where the inverse
// learnt little, and a flat direction of that face (the guessing, intercept and
// slope of an item with its guessing free) passed the test far from the minimum.
// There the Hessian from differences of the gradient checks the test; when it
// fails, its inverse replaces the updated one and the run goes on. False when the
// Hessian cannot be had or is not positive definite, and the test stands.
bool replace_failed_convergence(RunContext &context, const std::vector<bool> &held, Matrix &inverse) {
  const Settings &settings = context.settings();
  const int n = context.dimension();
  std::vector<int> free, fixed;
  for (int i = 0; i < n; ++i) (held[static_cast<size_t>(i)] ? fixed : free).push_back(i);
  if (free.empty()) return false;
  Matrix h;
  if (!context.evaluator().difference_hessian(context.x(), kForwardStep, false, h)) return false;
  Matrix candidate;
  const Eigen::LLT<Matrix> full(h);
  if (full.info() == Eigen::Success) {
    candidate = full.solve(Matrix::Identity(n, n));
  } else {
    // Beyond the bound the objective need not be convex: the free block alone, and the
    // held coordinates uncoupled.
    const Matrix block = h(free, free);
    const Eigen::LLT<Matrix> reduced(block);
    if (reduced.info() != Eigen::Success) return false;
    candidate = Matrix::Zero(n, n);
    const Matrix block_inverse = reduced.solve(Matrix::Identity(block.rows(), block.cols()));
    candidate(free, free) = block_inverse;
    for (int i : fixed) candidate(i, i) = h(i, i) > 0 ? 1 / h(i, i) : 1;
  }
  if (!candidate.allFinite()) return false;
  const double relative = free_step(candidate, context.x(), context.g(), settings).relative_gradient;
  if (RunContext::ratio(std::fabs(relative), std::fabs(context.f())) <= settings.criteria[MINSOLVE_OPT_GCONV])
    return false;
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
  // The held coordinates at the last check of a GCONV stop, so that each face is
  // checked once.
  std::vector<bool> checked_face;
  // The step at the accepted point, worked out for its GCONV measure.
  Step next;
  bool next_known = false;
  for (;;) {
    context.begin_iteration();
    const Vector &x = context.x();
    const Vector held = projected_gradient(x, context.g(), settings);
    Vector d = next_known ? std::move(next.direction) : free_step(inverse, x, context.g(), settings).direction;
    next_known = false;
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
    double relative = std::numeric_limits<double>::quiet_NaN();
    if (scaled) {
      next = free_step(inverse, line.x, line.g, settings);
      next_known = true;
      relative = next.relative_gradient;
    }
    const int status = context.accept(line.x, line.f, line.g, relative);
    if (status == 0) continue;
    const std::vector<bool> &face = next.held;
    const bool on_face = std::find(face.begin(), face.end(), true) != face.end();
    if (status != MINSOLVE_GCONV || !on_face || face == checked_face || !settings.use_gradient) return status;
    checked_face = face;
    if (!replace_failed_convergence(context, face, inverse)) return status;
    kept.kept_scaled = scaled = true;
    next_known = false;
  }
}

}  // namespace minsolve
