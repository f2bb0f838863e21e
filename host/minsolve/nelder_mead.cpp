// Nelder-Mead simplex search without derivatives: reflection, expansion, outside and
// inside contraction, shrink (Nelder & Mead 1965, A simplex method for function
// minimization; coefficients 1, 2, 1/2, 1/2 as in Lagarias et al. 1998). Vertices
// are projected into the box.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "host/minsolve/run_context.h"

namespace minsolve {
namespace {

constexpr double kReflect = 1, kExpand = 2, kContract = 0.5, kShrink = 0.5;
constexpr double kInitialEdge = 0.1;        // relative to max(|x_i|, 1)
constexpr double kSizeTolerance = 1e-8;     // simplex diameter relative to max(|best|, 1)
// A failed evaluation ranks behind every finite value, so the simplex moves away from it without a
// special case.
constexpr double kFailedValue = std::numeric_limits<double>::infinity();

struct Simplex {
  std::vector<Vector> vertex;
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
  Simplex simplex;
  simplex.vertex.push_back(context.x());
  simplex.value.push_back(context.f());
  for (int i = 0; i < n; ++i) {
    Vector v = context.x();
    // The edge grows with the coordinate: x = 5 gives 0.5, while x = 0.2 gives 0.1.
    const double edge = kInitialEdge * std::max(std::fabs(v[i]), 1.0);
    // Step inward when the outward vertex would sit outside the box.
    v[i] = v[i] + edge <= settings.upper[i] ? v[i] + edge : v[i] - edge;
    // Where the box is narrower than the edge, the inward vertex can pass the lower bound, so it
    // is projected too.
    v = project(v, settings);
    simplex.vertex.push_back(v);
    simplex.value.push_back(value_at(evaluator, v));
  }
  simplex.order.resize(static_cast<size_t>(n + 1));
  simplex.sort();

  for (;;) {
    context.begin_iteration();
    const int best = simplex.order.front(), worst = simplex.order.back();
    // With n + 1 vertices, position n - 1 is next to last; for n = 1 it is the best vertex itself.
    const int second_worst = simplex.order[static_cast<size_t>(n - 1)];
    Vector centroid = Vector::Zero(n);
    // Sums the first n vertices in order, which leaves out the worst.
    for (int k = 0; k < n; ++k) centroid += simplex.vertex[static_cast<size_t>(simplex.order[static_cast<size_t>(k)])];
    centroid /= n;
    const Vector &xw = simplex.vertex[static_cast<size_t>(worst)];
    // Positive t lies beyond the centroid, negative t on the worst vertex's side. With centroid 2
    // and worst 0, t = 1, 2, 0.5 and -0.5 give 4, 6, 3 and 1 before projection.
    auto along = [&](double t) { return project(centroid + t * (centroid - xw), settings); };

    const double f_best = simplex.value[static_cast<size_t>(best)];
    const double f_second = simplex.value[static_cast<size_t>(second_worst)];
    const double f_worst = simplex.value[static_cast<size_t>(worst)];
    Vector reflected = along(kReflect);
    const double f_reflected = value_at(evaluator, reflected);
    Vector replacement;
    double f_replacement = 0;
    bool shrink = false;
    if (f_reflected < f_best) {
      Vector expanded = along(kReflect * kExpand);
      const double f_expanded = value_at(evaluator, expanded);
      if (f_expanded < f_reflected) {
        replacement = std::move(expanded);
        f_replacement = f_expanded;
      } else {
        replacement = std::move(reflected);
        f_replacement = f_reflected;
      }
    } else if (f_reflected < f_second) {
      replacement = std::move(reflected);
      f_replacement = f_reflected;
    } else {
      const bool outside = f_reflected < f_worst;
      Vector contracted = along(outside ? kReflect * kContract : -kContract);
      const double f_contracted = value_at(evaluator, contracted);
      // The comparison is strict, so a contraction that fails or merely ties leads to a shrink.
      if (f_contracted < (outside ? f_reflected : f_worst)) {
        replacement = std::move(contracted);
        f_replacement = f_contracted;
      } else {
        shrink = true;
      }
    }
    if (shrink) {
      const Vector xb = simplex.vertex[static_cast<size_t>(best)];
      // k is a vertex slot, not a rank. The best vertex keeps its place and value, so a shrink
      // costs n evaluations.
      for (int k = 0; k <= n; ++k) {
        if (k == best) continue;
        Vector &v = simplex.vertex[static_cast<size_t>(k)];
        v = project(xb + kShrink * (v - xb), settings);
        simplex.value[static_cast<size_t>(k)] = value_at(evaluator, v);
      }
    } else {
      // xw refers to this slot, so the overwrite must come after the last call of along.
      simplex.vertex[static_cast<size_t>(worst)] = std::move(replacement);
      simplex.value[static_cast<size_t>(worst)] = f_replacement;
    }
    simplex.sort();

    // The best index is read again because the step may have produced a new best vertex.
    const int b = simplex.order.front();
    const Vector &xb = simplex.vertex[static_cast<size_t>(b)];
    double size = 0;
    // Size is the largest coordinate gap from the best vertex, not between all pairs. A gap of
    // 5e-7 around a best point of magnitude 100 gives 5e-9, which ends the run.
    for (const Vector &v : simplex.vertex) size = std::max(size, (v - xb).cwiseAbs().maxCoeff());
    size /= std::max(xb.cwiseAbs().maxCoeff(), 1.0);
    const double spread = simplex.value[static_cast<size_t>(simplex.order.back())] - simplex.value[static_cast<size_t>(b)];
    // Runs before the size test, so the final best point is handed over first and a nonzero status
    // from here takes precedence.
    if (const int status = context.accept_simplex(xb, simplex.value[static_cast<size_t>(b)], spread, size))
      return status;
    if (size <= kSizeTolerance) return MINSOLVE_SIMPLEX_SIZE;
  }
}

}  // namespace minsolve
