// Nelder-Mead simplex search without derivatives: reflection, expansion, outside and
// inside contraction, shrink (Nelder & Mead 1965, A simplex method for function
// minimization), with the coefficients of Gao & Han (2012, Implementing the
// Nelder-Mead simplex algorithm with adaptive parameters, Comput. Optim. Appl. 51,
// 259-277). The simplex moves in coordinates that a smooth fold maps into the box.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "host/minsolve/run_context.h"

namespace minsolve {
namespace {

constexpr double kReflect = 1;
constexpr double kInitialEdge = 0.1;     // relative to max(|x_i|, 1)
constexpr double kFoldWidth = 0.1;       // relative to max(|x_i|, 1), at most a quarter of the box
constexpr double kSizeTolerance = 1e-8;  // simplex diameter relative to max(|best|, 1)
constexpr double kFailedValue = std::numeric_limits<double>::infinity();
constexpr int kInverseSteps = 64;        // bisection steps of the fold's inverse

// The classic expansion 2, contraction and shrink 1/2 make ever smaller steps
// relative to the simplex as the dimension grows, and the simplex flattens and stalls;
// Gao and Han's coefficients grow with the dimension and equal the classic ones for
// two coordinates. One coordinate keeps the classic ones (its shrink would be 0).
struct Coefficients {
  double expand, contract, shrink;
};

Coefficients coefficients_for(int n) {
  if (n < 2) return {2, 0.5, 0.5};
  return {1 + 2.0 / n, 0.75 - 0.5 / n, 1 - 1.0 / n};
}

// The simplex's coordinates u and the point x = map(u) in the box: x = u inside,
// and within a width w of a bound at distance t from it (past the bound too, by
// reflection) x lies at fold(t) = t^2 (2w - t) / w^2 from it, which meets the identity
// with slope 1 at t = w and is even in t. A minimum on a bound is then a smooth
// minimum for the simplex, which moves across it freely. Projecting the vertices
// onto the box instead flattened the simplex on the face of the bound, where it
// crawled: a three-parameter fit with four guessing parameters at 0 took 30,000
// iterations.
class BoxMap {
 public:
  BoxMap(const Settings &settings, const Vector &x0) : settings_(settings), width_(x0.size()) {
    for (int i = 0; i < x0.size(); ++i) {
      width_[i] = kFoldWidth * std::max(std::fabs(x0[i]), 1.0);
      if (two_sided(i)) width_[i] = std::min(width_[i], 0.25 * (settings.upper[i] - settings.lower[i]));
    }
  }

  Vector to_box(const Vector &u) const {
    Vector x = u;
    if (settings_.has_bounds)
      for (int i = 0; i < u.size(); ++i) x[i] = coordinate_to_box(i, u[i]);
    return x;
  }

  // A u that maps to x (to rounding), the one on the inner side of a bound.
  Vector from_box(const Vector &x) const {
    Vector u = x;
    if (!settings_.has_bounds) return u;
    for (int i = 0; i < x.size(); ++i) {
      const double l = settings_.lower[i], h = settings_.upper[i], w = width_[i];
      if (!(w > 0)) continue;
      if (x[i] - l < w) u[i] = l + inverse_fold(x[i] - l, w);
      else if (h - x[i] < w) u[i] = h - inverse_fold(h - x[i], w);
    }
    return u;
  }

  // The largest first step along coordinate i that the box leaves room for.
  double edge_limit(int i) const {
    return two_sided(i) ? 0.5 * (settings_.upper[i] - settings_.lower[i]) : std::numeric_limits<double>::infinity();
  }

 private:
  bool two_sided(int i) const {
    return settings_.has_bounds && std::isfinite(settings_.lower[i]) && std::isfinite(settings_.upper[i]);
  }

  static double fold(double t, double w) { return t >= w ? t : t * t * (2 * w - t) / (w * w); }

  // fold is increasing on [0, w]: bisection for the t in [0, w] with fold(t) = s.
  static double inverse_fold(double s, double w) {
    if (s <= 0) return 0;
    double lo = 0, hi = w;
    for (int k = 0; k < kInverseSteps; ++k) {
      const double mid = 0.5 * (lo + hi);
      (fold(mid, w) < s ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  }

  double coordinate_to_box(int i, double u) const {
    const double l = settings_.lower[i], h = settings_.upper[i], w = width_[i];
    // Far from both bounds (also when a bound is infinite or the largest double).
    if (u - l >= w && h - u >= w) return u;
    if (!(w > 0)) return std::clamp(u, l, h);
    double x;
    if (two_sided(i)) {
      // Reflected into [l, h] (a triangle wave), then folded at the bound it is near.
      const double span = h - l;
      double t = std::fmod(std::fabs(u - l), 2 * span);
      if (t > span) t = 2 * span - t;
      x = t < w ? l + fold(t, w) : span - t < w ? h - fold(span - t, w) : l + t;
    } else if (std::isfinite(l)) {
      x = l + fold(std::fabs(u - l), w);
    } else {
      x = h - fold(std::fabs(h - u), w);
    }
    return std::clamp(x, l, h);
  }

  const Settings &settings_;
  Vector width_;
};

struct Simplex {
  std::vector<Vector> vertex;  // in the simplex's coordinates
  std::vector<Vector> point;   // the same in the box
  std::vector<double> value;
  std::vector<int> order;  // vertex indices, best first; ties keep index order

  // Only the indices are sorted; vertices and values stay in their slots. Refilling from 0 each
  // time is what makes ties fall back to index order.
  void sort() {
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return value[a] < value[b]; });
  }
};

double value_at(Evaluator &evaluator, const Vector &x) {
  double f;
  return evaluator.try_value(x, f) ? f : kFailedValue;
}

}  // namespace

int run_nelder_mead(RunContext &context) {
  Evaluator &evaluator = context.evaluator();
  const Settings &settings = context.settings();
  const int n = context.dimension();
  const Coefficients k = coefficients_for(n);
  const BoxMap map(settings, context.x());
  Simplex simplex;
  // The start keeps its own point and value, which the map's inverse only rounds.
  const Vector u0 = map.from_box(context.x());
  simplex.vertex.push_back(u0);
  simplex.point.push_back(context.x());
  simplex.value.push_back(context.f());
  for (int i = 0; i < n; ++i) {
    Vector u = u0;
    u[i] += std::min(kInitialEdge * std::max(std::fabs(u[i]), 1.0), map.edge_limit(i));
    simplex.point.push_back(map.to_box(u));
    simplex.value.push_back(value_at(evaluator, simplex.point.back()));
    simplex.vertex.push_back(std::move(u));
  }
  simplex.order.resize(static_cast<size_t>(n + 1));
  simplex.sort();

  auto at = [](std::vector<Vector> &v, int index) -> Vector & { return v[static_cast<size_t>(index)]; };
  for (;;) {
    context.begin_iteration();
    const int best = simplex.order.front(), worst = simplex.order.back();
    const int second_worst = simplex.order[static_cast<size_t>(n - 1)];
    Vector centroid = Vector::Zero(n);
    for (int j = 0; j < n; ++j) centroid += at(simplex.vertex, simplex.order[static_cast<size_t>(j)]);
    centroid /= n;
    const Vector &uw = at(simplex.vertex, worst);
    struct Trial {
      Vector u, x;
      double f;
    };
    auto along = [&](double t) {
      Trial trial{centroid + t * (centroid - uw), Vector(), 0};
      trial.x = map.to_box(trial.u);
      trial.f = value_at(evaluator, trial.x);
      return trial;
    };

    const double f_best = simplex.value[static_cast<size_t>(best)];
    const double f_second = simplex.value[static_cast<size_t>(second_worst)];
    const double f_worst = simplex.value[static_cast<size_t>(worst)];
    Trial reflected = along(kReflect);
    Trial replacement;
    bool shrink = false;
    if (reflected.f < f_best) {
      Trial expanded = along(kReflect * k.expand);
      replacement = expanded.f < reflected.f ? std::move(expanded) : std::move(reflected);
    } else if (reflected.f < f_second) {
      replacement = std::move(reflected);
    } else {
      const bool outside = reflected.f < f_worst;
      Trial contracted = along(outside ? kReflect * k.contract : -k.contract);
      if (contracted.f < (outside ? reflected.f : f_worst))
        replacement = std::move(contracted);
      else
        shrink = true;
    }
    if (shrink) {
      const Vector ub = at(simplex.vertex, best);
      for (int j = 0; j <= n; ++j) {
        if (j == best) continue;
        Vector &u = at(simplex.vertex, j);
        u = ub + k.shrink * (u - ub);
        at(simplex.point, j) = map.to_box(u);
        simplex.value[static_cast<size_t>(j)] = value_at(evaluator, at(simplex.point, j));
      }
    } else {
      at(simplex.vertex, worst) = std::move(replacement.u);
      at(simplex.point, worst) = std::move(replacement.x);
      simplex.value[static_cast<size_t>(worst)] = replacement.f;
    }
    simplex.sort();

    const int b = simplex.order.front();
    const Vector &ub = at(simplex.vertex, b);
    double size = 0;
    for (const Vector &u : simplex.vertex) size = std::max(size, (u - ub).cwiseAbs().maxCoeff());
    size /= std::max(ub.cwiseAbs().maxCoeff(), 1.0);
    const double spread = simplex.value[static_cast<size_t>(simplex.order.back())] - simplex.value[static_cast<size_t>(b)];
    if (const int status = context.accept_simplex(at(simplex.point, b), simplex.value[static_cast<size_t>(b)], spread, size))
      return status;
    if (size <= kSizeTolerance) return MINSOLVE_SIMPLEX_SIZE;
  }
}

}  // namespace minsolve
