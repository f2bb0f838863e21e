// Line searches: Armijo backtracking on the projected path with safeguarded quadratic
// interpolation (Dennis & Schnabel 1983, Numerical Methods for Unconstrained
// Optimization and Nonlinear Equations, A6.3.1), and the strong-Wolfe bracketing and
// zoom of Nocedal & Wright (2006), Numerical Optimization, algorithms 3.5 and 3.6.
#include "host/minsolve/line_search.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace minsolve {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kSufficientDecrease = 1e-4;  // c1 of the Armijo condition
constexpr int kMaxBacktracks = 60;
constexpr int kMaxBracketSteps = 40;
constexpr int kMaxZoomSteps = 60;

bool same_point(const Vector &a, const Vector &b) {
  return a.size() == 0 || std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<size_t>(a.size())) == 0;
}

// Minimizer of the quadratic through (lo, f_lo) with slope d_lo and (hi, f_hi), kept
// at least a tenth of the interval away from both ends; the midpoint when the
// interpolation says nothing.
double interpolate(double lo, double f_lo, double d_lo, double hi, double f_hi) {
  const double width = hi - lo;
  double a = 0.5 * (lo + hi);
  if (std::isfinite(f_hi)) {
    const double curvature = f_hi - f_lo - d_lo * width;
    if (curvature > 0) a = lo - d_lo * width * width / (2 * curvature);
  }
  const double near = lo + 0.1 * width, far = hi - 0.1 * width;
  return std::clamp(a, std::min(near, far), std::max(near, far));
}

}  // namespace

double step_to_bound(const Vector &x, const Vector &d, const Settings &settings) {
  double limit = kInfinity;
  if (!settings.has_bounds) return limit;
  for (int i = 0; i < x.size(); ++i) {
    if (d[i] > 0 && settings.upper[i] < kInfinity) limit = std::min(limit, (settings.upper[i] - x[i]) / d[i]);
    if (d[i] < 0 && settings.lower[i] > -kInfinity) limit = std::min(limit, (settings.lower[i] - x[i]) / d[i]);
  }
  return std::max(limit, 0.0);
}

LineResult backtracking_search(RunContext &context, const Vector &d, double initial) {
  Evaluator &evaluator = context.evaluator();
  const Vector &x0 = context.x();
  const double f0 = context.f();
  const Vector &g0 = context.g();
  const double slope0 = g0.dot(d);
  LineResult result;
  double a = initial;
  for (int k = 0; k < kMaxBacktracks; ++k) {
    Vector trial = project(x0 + a * d, context.settings());
    if (same_point(trial, x0)) break;  // the step no longer moves any coordinate
    double f;
    const bool ok = evaluator.try_value(trial, f);
    const double slope = std::min(g0.dot(trial - x0), 0.0);
    if (ok && f < f0 && f <= f0 + kSufficientDecrease * slope) {
      result.found = true;
      result.step = a;
      result.x = std::move(trial);
      result.f = f;
      return result;
    }
    double next = 0.5 * a;
    if (ok && slope0 < 0) {
      const double curvature = f - f0 - slope0 * a;
      if (curvature > 0) next = -slope0 * a * a / (2 * curvature);
      next = std::clamp(next, 0.1 * a, 0.5 * a);
    }
    a = next;
  }
  return result;
}

LineResult wolfe_search(RunContext &context, const Vector &d, double initial, double curvature) {
  Evaluator &evaluator = context.evaluator();
  const Settings &settings = context.settings();
  const Vector &x0 = context.x();
  const double f0 = context.f();
  const double slope0 = context.g().dot(d);
  const double limit = step_to_bound(x0, d, settings);
  LineResult result;
  if (!(slope0 < 0) || limit <= 0) return result;

  auto point = [&](double a) { return project(x0 + a * d, settings); };
  auto armijo = [&](double a, double f) { return f <= f0 + kSufficientDecrease * a * slope0 && f < f0; };
  auto finish = [&](double a, Vector &&x, double f, Vector &&g) {
    result.found = true;
    result.step = a;
    result.x = std::move(x);
    result.f = f;
    result.g = std::move(g);
    result.at_bound = a >= limit;
    return result;
  };

  // Zoom inside [lo, hi] (either order); lo satisfies the Armijo condition.
  auto zoom = [&](double lo, double f_lo, double d_lo, Vector x_lo, Vector g_lo, double hi,
                  double f_hi) -> LineResult {
    for (int j = 0; j < kMaxZoomSteps; ++j) {
      const double a = interpolate(lo, f_lo, d_lo, hi, f_hi);
      Vector x = point(a);
      if (same_point(x, x_lo) || a == lo || a == hi) break;
      double f;
      const bool ok = evaluator.try_value(x, f);
      if (!ok || !armijo(a, f) || f >= f_lo) {
        hi = a;
        f_hi = ok ? f : kInfinity;
        continue;
      }
      Vector g;
      evaluator.gradient(x, g);
      const double slope = g.dot(d);
      if (std::fabs(slope) <= -curvature * slope0) return finish(a, std::move(x), f, std::move(g));
      if (slope * (hi - lo) >= 0) {
        hi = lo;
        f_hi = f_lo;
      }
      lo = a;
      f_lo = f;
      d_lo = slope;
      x_lo = std::move(x);
      g_lo = std::move(g);
    }
    // The interval collapsed: a step with sufficient decrease is still progress.
    if (lo > 0) return finish(lo, std::move(x_lo), f_lo, std::move(g_lo));
    return result;
  };

  double a_prev = 0, f_prev = f0, d_prev = slope0;
  Vector x_prev = x0, g_prev = context.g();
  double a = std::min(initial, limit);
  for (int i = 0; i < kMaxBracketSteps; ++i) {
    Vector x = point(a);
    double f;
    const bool ok = evaluator.try_value(x, f);
    if (!ok || !armijo(a, f) || (i > 0 && f >= f_prev))
      return zoom(a_prev, f_prev, d_prev, std::move(x_prev), std::move(g_prev), a, ok ? f : kInfinity);
    Vector g;
    evaluator.gradient(x, g);
    const double slope = g.dot(d);
    if (std::fabs(slope) <= -curvature * slope0) return finish(a, std::move(x), f, std::move(g));
    if (slope >= 0) return zoom(a, f, slope, std::move(x), std::move(g), a_prev, f_prev);
    // Still descending where a free variable meets its bound: stop there.
    if (a >= limit) return finish(a, std::move(x), f, std::move(g));
    a_prev = a;
    f_prev = f;
    d_prev = slope;
    x_prev = std::move(x);
    g_prev = std::move(g);
    a = std::min(2 * a, limit);
  }
  if (a_prev > 0) return finish(a_prev, std::move(x_prev), f_prev, std::move(g_prev));
  return result;
}

}  // namespace minsolve
