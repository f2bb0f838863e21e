// A one-factor graded logistic model ready for fit_model: the starting-value
// fixture's state with parameter numbers, vectors, quadrature grid, pass records,
// item work records, the real minsolve module and a recording iteration history;
// and an independent marginal likelihood over a Gauss-Hermite rule of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "tests/starting_values/engine_fixture.h"

namespace fittest {

using svtest::Pattern;

// Free parameters in order: per item its intercepts but the last, then its slope
// (or one common slope after every intercept).
struct FitModel {
  FitModel();
  ~FitModel();
  FitModel(const FitModel &) = delete;
  FitModel &operator=(const FitModel &) = delete;

  void build(const std::vector<int> &levels, const std::vector<Pattern> &patterns, bool common_slope, int q);
  int fit();  // fit_model on the instance

  svtest::EngineFixture fx;
  std::vector<int> levels;
  bool common_slope = false;
  int free_count = 0;
  std::vector<int32_t> guessing, ceiling, intercepts, slopes, means, covs;
  std::vector<double> estimates, gradient, hessian, previous, lower, upper, std_errors, p_values;
  std::vector<double> latent_arrays[6];
  std::vector<ItemWork> item_work;
  std::vector<std::vector<double>> threshold_arrays[3];
  std::vector<std::vector<ParamRecord>> threshold_records, slope_records;
  FrontEndCallbacks callbacks{};
  EngineInstance instance{};
  std::vector<IterationRecord> history;
  int history_closes = 0;

 private:
  ExtModule *minsolve_ = nullptr;
};

// The marginal log likelihood of the same model written from its definition:
// P(X <= c | theta) = 1 / (1 + exp(-(tau_c - a theta))), theta standard normal,
// integrated with a q-point Gauss-Hermite rule built here by Golub-Welsch.
struct Reference {
  Reference(const std::vector<int> &levels, const std::vector<Pattern> &patterns, bool common_slope, int q);
  double loglik(const std::vector<double> &x, std::vector<double> *gradient = nullptr) const;
  // Minus the Hessian of loglik (the observed information) by central differences
  // of the analytic gradient.
  std::vector<double> information(const std::vector<double> &x) const;
  // Newton-Raphson with step halving from x until the gradient is below tolerance.
  std::vector<double> maximize(std::vector<double> x, double tolerance) const;
  // Covariance of the estimates: the inverse information, row-major n x n.
  std::vector<double> covariance(const std::vector<double> &x) const;
  // Marginal probability of pattern r.
  double pattern_probability(const std::vector<double> &x, int r) const;

  int parameter_count() const;
  int slope_of(int item) const;
  int intercept_of(int item, int c) const;

  std::vector<int> levels;
  std::vector<Pattern> patterns;
  bool common_slope;
  std::vector<double> nodes, weights;
};

// The LSAT6 patterns with their frequencies, from the shipped example data.
std::vector<Pattern> lsat6();

}  // namespace fittest
