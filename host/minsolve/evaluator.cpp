// Callback evaluation and finite differences: central differences of the objective for
// gradients, differences of the gradient (or second differences of the objective) for
// Hessians, with steps scaled to the parameter (Dennis & Schnabel 1983, Numerical
// Methods for Unconstrained Optimization and Nonlinear Equations, chapter 5).
#include "host/minsolve/evaluator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace minsolve {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// Relative steps with the smallest total of truncation and rounding error: cube root
// of epsilon for central first differences, fourth root for second differences.
const double kCentralStep = std::cbrt(kEpsilon);
const double kSecondStep = std::sqrt(std::sqrt(kEpsilon));

bool finite(const Vector &v) { return v.allFinite(); }

// A coordinate a rounding error away from its bound is on it: left free, it would
// cut every step to that rounding error.
bool near(double value, double bound) {
  return std::fabs(value - bound) <= 4 * kEpsilon * std::max(1.0, std::fabs(bound));
}

}  // namespace

double difference_step(double v, double relative) {
  double h = relative * std::max(std::fabs(v), 1.0);
  volatile double moved = v + h;  // keep the rounding of v + h
  h = moved - v;
  return h;
}

Vector project(const Vector &x, const Settings &settings) {
  if (!settings.has_bounds) return x;
  return x.cwiseMax(settings.lower).cwiseMin(settings.upper);
}

bool at_lower_bound(const Vector &x, int i, const Settings &settings) {
  return settings.has_bounds && (x[i] <= settings.lower[i] || near(x[i], settings.lower[i]));
}

bool at_upper_bound(const Vector &x, int i, const Settings &settings) {
  return settings.has_bounds && (x[i] >= settings.upper[i] || near(x[i], settings.upper[i]));
}

Vector projected_gradient(const Vector &x, const Vector &g, const Settings &settings) {
  Vector p = g;
  if (!settings.has_bounds) return p;
  for (int i = 0; i < x.size(); ++i)
    if ((at_lower_bound(x, i, settings) && g[i] > 0) || (at_upper_bound(x, i, settings) && g[i] < 0)) p[i] = 0;
  return p;
}

Evaluator::Evaluator(Optimizer *optimizer, const Settings &settings) : optimizer_(optimizer), settings_(settings) {}

void Evaluator::place(const Vector &x) {
  if (x.size() > 0) std::memcpy(optimizer_->current.x, x.data(), sizeof(double) * static_cast<size_t>(x.size()));
}

bool Evaluator::last_evaluated_at(const Vector &x) const {
  return has_last_ && last_x_.size() == x.size() &&
         (x.size() == 0 || std::memcmp(last_x_.data(), x.data(), sizeof(double) * static_cast<size_t>(x.size())) == 0);
}

bool Evaluator::try_value(const Vector &x, double &f, bool unlimited) {
  if (!unlimited && optimizer_->function_calls >= settings_.max_function_calls) throw Stop{MINSOLVE_MAX_FUNCTION_CALLS};
  place(x);
  last_x_ = x;
  has_last_ = true;
  ++optimizer_->function_calls;
  const int result = optimizer_->callbacks.objective(optimizer_);
  f = optimizer_->objective;
  return result == 0 && std::isfinite(f);
}

bool Evaluator::callback_gradient(const Vector &x, Vector &g) {
  place(x);
  last_x_ = x;
  has_last_ = true;
  if (optimizer_->callbacks.gradient(optimizer_) != 0) return false;
  g = Eigen::Map<const Vector>(optimizer_->current.gradient, x.size());
  return finite(g);
}

bool Evaluator::difference_gradient(const Vector &x, Vector &g) {
  const int n = static_cast<int>(x.size());
  g.resize(n);
  Vector probe = x;
  for (int i = 0; i < n; ++i) {
    const double h = difference_step(x[i], kCentralStep);
    const bool up_free = x[i] + h <= settings_.upper[i];
    const bool down_free = x[i] - h >= settings_.lower[i];
    double f_up = 0, f_down = 0, f_mid = 0;
    bool ok;
    if (up_free && down_free) {
      probe[i] = x[i] + h;
      ok = try_value(probe, f_up);
      probe[i] = x[i] - h;
      ok = try_value(probe, f_down) && ok;
      if (ok) g[i] = (f_up - f_down) / (2 * h);
    } else {
      // At a bound: the one-sided second-order formula from the feasible side.
      const double s = up_free ? h : -h;
      probe[i] = x[i];
      ok = try_value(probe, f_mid);
      probe[i] = x[i] + s;
      ok = try_value(probe, f_up) && ok;
      probe[i] = x[i] + 2 * s;
      ok = try_value(probe, f_down) && ok;
      if (ok) g[i] = (-3 * f_mid + 4 * f_up - f_down) / (2 * s);
    }
    probe[i] = x[i];
    if (!ok) return false;
  }
  return finite(g);
}

void Evaluator::gradient(const Vector &x, Vector &g) {
  const bool ok = settings_.use_gradient ? callback_gradient(x, g) : difference_gradient(x, g);
  if (!ok) throw Stop{MINSOLVE_GRADIENT_FAILED};
}

void Evaluator::hessian(const Vector &x, Vector &g, Matrix &h) {
  const int n = static_cast<int>(x.size());
  if (settings_.use_hessian) {
    place(x);
    last_x_ = x;
    has_last_ = true;
    if (optimizer_->callbacks.hessian(optimizer_) != 0) throw Stop{MINSOLVE_HESSIAN_FAILED};
    g = Eigen::Map<const Vector>(optimizer_->current.gradient, n);
    if (!finite(g)) throw Stop{MINSOLVE_GRADIENT_FAILED};
    h.resize(n, n);
    const double *packed = optimizer_->current.hessian;
    for (int i = 0, k = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j, ++k) h(i, j) = h(j, i) = packed[k];
  } else {
    if (!difference_hessian(x, kCentralStep, true, h)) throw Stop{MINSOLVE_HESSIAN_FAILED};
    gradient(x, g);
  }
  if (!h.allFinite()) throw Stop{MINSOLVE_HESSIAN_FAILED};
}

bool Evaluator::difference_hessian(const Vector &x, double step, bool central, Matrix &h) {
  const int n = static_cast<int>(x.size());
  h.resize(n, n);
  Vector probe = x;
  if (settings_.use_gradient) {
    Vector g_up, g_down;
    if (!central && !callback_gradient(x, g_down)) return false;
    for (int j = 0; j < n; ++j) {
      const double hj = difference_step(x[j], step);
      // Step away from a bound the point sits on.
      const bool up_free = x[j] + hj <= settings_.upper[j];
      const bool down_free = x[j] - hj >= settings_.lower[j];
      if (central && up_free && down_free) {
        probe[j] = x[j] + hj;
        if (!callback_gradient(probe, g_up)) return false;
        probe[j] = x[j] - hj;
        if (!callback_gradient(probe, g_down)) return false;
        h.col(j) = (g_up - g_down) / (2 * hj);
      } else {
        Vector g_mid;
        if (!callback_gradient(x, g_mid)) return false;
        const double s = up_free ? hj : -hj;
        probe[j] = x[j] + s;
        if (!callback_gradient(probe, g_up)) return false;
        h.col(j) = (g_up - g_mid) / s;
      }
      probe[j] = x[j];
    }
  } else {
    // Second differences of the objective (Dennis & Schnabel 1983, algorithm A5.6.2),
    // central in both coordinates; a step that would leave the box is reflected.
    const double second = std::max(step, kSecondStep);
    Vector steps(n);
    for (int j = 0; j < n; ++j) {
      double hj = difference_step(x[j], second);
      if (x[j] + hj > settings_.upper[j]) hj = -hj;
      steps[j] = hj;
    }
    double f0;
    if (!try_value(x, f0)) return false;
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) {
        double fpp, fpm, fmp, fmm;
        probe[i] += steps[i];
        probe[j] += steps[j];
        bool ok = try_value(probe, fpp);
        probe[j] -= 2 * steps[j];
        ok = try_value(probe, fpm) && ok;
        probe[i] -= 2 * steps[i];
        ok = try_value(probe, fmm) && ok;
        probe[j] += 2 * steps[j];
        ok = try_value(probe, fmp) && ok;
        probe[i] = x[i];
        probe[j] = x[j];
        if (!ok) return false;
        h(i, j) = h(j, i) = (fpp - fpm - fmp + fmm) / (4 * steps[i] * steps[j]);
      }
    }
  }
  // The differences are not exactly symmetric; use the symmetric part.
  h = (0.5 * (h + h.transpose())).eval();
  return h.allFinite();
}

void Evaluator::settle_at(const Vector &x) {
  if (last_evaluated_at(x)) return;
  double f;
  try_value(x, f, true);
  if (settings_.use_gradient) {
    Vector g;
    callback_gradient(x, g);
  }
  place(x);
}

}  // namespace minsolve
