// Line searches along a descent direction inside the box: backtracking on the projected
// path for Newton steps, and a strong-Wolfe search for quasi-Newton and conjugate
// gradient steps.
#pragma once

#include "host/minsolve/run_context.h"

namespace minsolve {

struct LineResult {
  bool found = false;
  double step = 0;
  Vector x;
  double f = 0;
  Vector g;        // filled by the Wolfe search only
  bool at_bound = false; // the step stopped where a free variable reached its bound
};

// Backtracking from step `initial` on x(a) = P(x + a d) until the Armijo condition
// holds, with safeguarded quadratic interpolation (Dennis & Schnabel 1983,
// algorithm A6.3.1). A failed evaluation counts as an increase.
LineResult backtracking_search(RunContext &context, const Vector &d, double initial);

// Bracketing and zoom with safeguarded quadratic interpolation until the strong Wolfe conditions hold
// (Nocedal & Wright 2006, Numerical Optimization, algorithms 3.5 and 3.6); the step is
// capped where the first free variable meets its bound. curvature is c2.
LineResult wolfe_search(RunContext &context, const Vector &d, double initial, double curvature);

// Largest step along d keeping every coordinate inside the box (infinite without).
double step_to_bound(const Vector &x, const Vector &d, const Settings &settings);

}  // namespace minsolve
