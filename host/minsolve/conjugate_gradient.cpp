// Nonlinear conjugate gradients with the Polak-Ribiere beta kept non-negative (PR+),
// restarting along steepest descent every n iterations, when the direction is not a
// descent direction and when the set of held coordinates changes (Polak & Ribiere
// 1969; Fletcher & Reeves 1964; Nocedal & Wright 2006, Numerical Optimization, 5.2).
#include <cmath>
#include <limits>

#include "host/minsolve/line_search.h"

namespace minsolve {
namespace {

constexpr double kCurvature = 0.1;  // c2 for conjugate gradient steps, tighter than BFGS

std::vector<bool> held_mask(const Vector &held_gradient, const Vector &g) {
  std::vector<bool> mask(static_cast<size_t>(g.size()));
  for (int i = 0; i < g.size(); ++i) mask[static_cast<size_t>(i)] = held_gradient[i] == 0 && g[i] != 0;
  return mask;
}

}  // namespace

int run_conjugate_gradient(RunContext &context) {
  const Settings &settings = context.settings();
  const int n = context.dimension();
  Vector held = projected_gradient(context.x(), context.g(), settings);
  std::vector<bool> mask = held_mask(held, context.g());
  Vector d = -held;
  double initial = 1 / std::max(1.0, held.cwiseAbs().maxCoeff());
  int since_restart = 0;
  double largest_inverse_curvature = 0;
  for (;;) {
    context.begin_iteration();
    LineResult line = wolfe_search(context, d, initial, kCurvature);
    if (!line.found && since_restart > 0) {
      d = -held;
      since_restart = 0;
      line = wolfe_search(context, d, 1 / std::max(1.0, held.cwiseAbs().maxCoeff()), kCurvature);
    }
    if (!line.found) throw Stop{MINSOLVE_LINE_SEARCH_FAILED};

    const Vector s = line.x - context.x();
    const Vector held_new = projected_gradient(line.x, line.g, settings);
    const Vector y = held_new - held;
    // g'H^-1 g estimated as g'g over the smallest curvature s'y / s's met along any step
    // so far. The secant ratio s'y / y'y of the last step alone reflects the curvature
    // of that step only and understates g'H^-1 g by up to the condition number, which
    // stopped ill-conditioned runs early on GCONV.
    const double sy = s.dot(y);
    if (sy > 0) largest_inverse_curvature = std::max(largest_inverse_curvature, s.squaredNorm() / sy);
    const double relative = largest_inverse_curvature > 0 ? held_new.squaredNorm() * largest_inverse_curvature
                                                          : std::numeric_limits<double>::quiet_NaN();
    const double previous_slope = held.dot(d);
    if (const int status = context.accept(line.x, line.f, line.g, relative)) return status;

    const std::vector<bool> mask_new = held_mask(held_new, line.g);
    const double beta = std::max(0.0, held_new.dot(held_new - held) / held.squaredNorm());
    ++since_restart;
    Vector next = -held_new + beta * d;
    for (int i = 0; i < n; ++i)
      if (mask_new[static_cast<size_t>(i)]) next[i] = 0;
    if (since_restart >= n || mask_new != mask || !(next.dot(held_new) < 0) || line.at_bound) {
      next = -held_new;
      since_restart = 0;
    }
    // Initial step from the change of the first-order model (Nocedal & Wright 3.60).
    const double slope = held_new.dot(next);
    initial = slope < 0 ? line.step * previous_slope / slope : 1.0;
    if (!(initial > 0)) initial = 1;
    held = held_new;
    mask = mask_new;
    d = std::move(next);
  }
}

}  // namespace minsolve
