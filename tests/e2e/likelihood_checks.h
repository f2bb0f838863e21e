// Checks of a fit against a marginal likelihood that a test writes out itself: the
// number a listing prints after a label, and the gain in log L that a Newton step
// from the printed estimates would still make.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

inline double number_after(const std::string &text, const std::string &label) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(label + " +(-?[0-9.]+)"))) return NAN;
  return std::stod(match[1].str());
}

// g'(-H)^-1 g over the free coordinates of p, for the gradient g of log L and H
// from forward differences of it: twice the gain a Newton step would still make.
template <typename Gradient>
double newton_decrement(const Gradient &gradient, const Eigen::VectorXd &p, const std::vector<int> &free) {
  constexpr double kStep = 1e-6;
  const Eigen::VectorXd g = gradient(p);
  const int m = static_cast<int>(free.size());
  Eigen::MatrixXd h(m, m);
  for (int i = 0; i < m; ++i) {
    Eigen::VectorXd moved = p;
    moved[free[static_cast<size_t>(i)]] += kStep;
    h.col(i) = (gradient(moved)(free) - g(free)) / kStep;
  }
  const Eigen::MatrixXd information = -0.5 * (h + h.transpose());
  const Eigen::VectorXd g_free = g(free);
  return g_free.dot(information.ldlt().solve(g_free));
}
