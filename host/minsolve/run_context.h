// The bookkeeping every technique shares: the accepted point, the iteration count and
// its limit, the convergence measures with their tests, and the iteration hook.
#pragma once

#include "host/minsolve/evaluator.h"

namespace minsolve {

class RunContext {
 public:
  RunContext(Optimizer *optimizer, Evaluator &evaluator);

  Evaluator &evaluator() { return evaluator_; }
  Optimizer *optimizer() const { return optimizer_; }
  const Settings &settings() const { return evaluator_.settings(); }
  int dimension() const { return evaluator_.dimension(); }

  // Evaluates f (and, when with_gradient, the gradient) at the projected start point,
  // reports iteration 0 to the hook and tests the gradient criterion there. Returns a
  // status when the start already converged, else 0.
  int start(const Vector &x0, bool with_gradient);

  // Throws MINSOLVE_MAX_ITERATIONS when no further iteration is allowed.
  void begin_iteration() const;

  // Takes the new point as the result of one iteration and tests the criteria.
  // relative_gradient is g'H^-1 g for the technique's H (NaN: not available).
  // Returns the status met, or 0 to go on.
  int accept(const Vector &x, double f, const Vector &g, double relative_gradient);
  // The same for derivative-free iterations: the criteria come from the caller.
  int accept_simplex(const Vector &x, double f, double spread, double size);

  const Vector &x() const { return x_; }
  double f() const { return f_; }
  const Vector &g() const { return g_; }
  long iterations() const { return iterations_; }

  // a / b for the relative criteria: 0 when a is 0, infinite when only b is.
  static double ratio(double a, double b);

 private:
  void publish(bool call_hook);
  Optimizer *optimizer_;
  Evaluator &evaluator_;
  Vector x_, g_;
  double f_ = 0;
  long iterations_ = 0;
};

// Runs one technique from the start to a status (1..7, or thrown as Stop).
int run_newton_raphson(RunContext &context);
int run_ridged_newton(RunContext &context);
int run_quasi_newton(RunContext &context);
int run_conjugate_gradient(RunContext &context);
int run_nelder_mead(RunContext &context);

}  // namespace minsolve
