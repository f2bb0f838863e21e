// Varimax of a two-factor loading matrix by a direct search over the rotation angle,
// independent of the solver's gradient projection.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace lattest {

// Raw varimax criterion of B (J x 2, item-major).
inline double varimax_criterion(const std::vector<double> &b, int J) {
  double total = 0;
  for (int f = 0; f < 2; ++f) {
    double s2 = 0, s4 = 0;
    for (int j = 0; j < J; ++j) {
      const double x2 = b[j * 2 + f] * b[j * 2 + f];
      s2 += x2;
      s4 += x2 * x2;
    }
    total += s4 - s2 * s2 / J;
  }
  return total;
}

inline std::vector<double> rotate_by(const std::vector<double> &a, int J, double t) {
  const double c = std::cos(t), s = std::sin(t);
  std::vector<double> b(a.size());
  for (int j = 0; j < J; ++j) {
    b[j * 2] = a[j * 2] * c + a[j * 2 + 1] * s;
    b[j * 2 + 1] = -a[j * 2] * s + a[j * 2 + 1] * c;
  }
  return b;
}

// Kaiser-normalized varimax: rows scaled to unit length, the criterion maximized over
// the angle (period pi/2) by a grid and a golden-section refinement, rows scaled back,
// factors reflected to positive column sums.
inline std::vector<double> kaiser_varimax(const std::vector<double> &a, int J) {
  std::vector<double> h(J), normalized(a.size());
  for (int j = 0; j < J; ++j) {
    h[j] = std::hypot(a[j * 2], a[j * 2 + 1]);
    normalized[j * 2] = a[j * 2] / h[j];
    normalized[j * 2 + 1] = a[j * 2 + 1] / h[j];
  }
  auto value = [&](double t) { return varimax_criterion(rotate_by(normalized, J, t), J); };
  const int steps = 3600;
  const double pi = std::acos(-1.0), step = pi / 2 / steps;
  int best = 0;
  for (int i = 1; i < steps; ++i)
    if (value(i * step) > value(best * step)) best = i;
  double lo = (best - 1) * step, hi = (best + 1) * step;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 200; ++i) {
    const double x1 = hi - ratio * (hi - lo), x2 = lo + ratio * (hi - lo);
    if (value(x1) > value(x2)) hi = x2; else lo = x1;
  }
  std::vector<double> b = rotate_by(normalized, J, (lo + hi) / 2);
  for (int j = 0; j < J; ++j) {
    b[j * 2] *= h[j];
    b[j * 2 + 1] *= h[j];
  }
  for (int f = 0; f < 2; ++f) {
    double sum = 0;
    for (int j = 0; j < J; ++j) sum += b[j * 2 + f];
    if (sum < 0)
      for (int j = 0; j < J; ++j) b[j * 2 + f] = -b[j * 2 + f];
  }
  return b;
}

// Largest difference of two J x 2 loading matrices, either column order of `got`.
inline double loading_distance(const std::vector<double> &got, const std::vector<double> &want, int J) {
  double same = 0, swapped = 0;
  for (int j = 0; j < J; ++j)
    for (int f = 0; f < 2; ++f) {
      same = std::max(same, std::fabs(got[j * 2 + f] - want[j * 2 + f]));
      swapped = std::max(swapped, std::fabs(got[j * 2 + 1 - f] - want[j * 2 + f]));
    }
  return std::min(same, swapped);
}

}  // namespace lattest
