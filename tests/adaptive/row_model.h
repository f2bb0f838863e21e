// A model of cumulative-family items with given parameter values on the engine
// fixture's state, for the per-row objectives and the adaptive update: parameter
// numbers, the estimate vector, the latent distribution, pass records and the real
// minsolve module; and the row's log posterior written from the model's definition.
#pragma once

#include <vector>

#include "engine/engine_state.h"
#include "tests/starting_values/engine_fixture.h"

namespace adaptivetest {

using svtest::Pattern;

struct Item {
  int link;                       // 0 logit, 1 probit
  std::vector<double> intercepts; // K - 1, ascending
  std::vector<double> slopes;     // one per factor
  double guessing = 0.0;
  double ceiling = 1.0;
};

struct RowModel {
  RowModel();
  ~RowModel();
  RowModel(const RowModel &) = delete;
  RowModel &operator=(const RowModel &) = delete;

  // Intercepts and slopes are the free parameters, item by item; the asymptotes
  // and the latent mean and packed covariance are fixed.
  void build(const std::vector<Item> &items, const std::vector<double> &mean, const std::vector<double> &cov,
             const std::vector<Pattern> &patterns, bool adaptive);

  // Copies pattern r's row into the first ScoreWork record.
  ScoreWork &work_for(int r);
  // The stored adaptive columns of pattern r after a pass.
  std::vector<double> stored_mode(int r);
  std::vector<double> stored_factor(int r);
  double stored_jacobian(int r);
  double pattern_probability(int r);
  void set_stored(int r, const std::vector<double> &mode, const std::vector<double> &factor, double jacobian);

  // log P(pattern r | theta) + log phi(theta; mean, cov), from the definitions.
  double log_posterior(int r, const double *theta, bool with_prior) const;

  svtest::EngineFixture fx;
  int F = 1;
  std::vector<Item> items;
  std::vector<Pattern> patterns;
  std::vector<int32_t> guessing, ceiling, intercepts, slopes, means, covs;
  std::vector<int> links;
  std::vector<double> estimates, gradient, previous, hessian;
  std::vector<double> latent_arrays[6];
  EngineInstance instance{};

 private:
  const double *row(int r);
  ExtModule *minsolve_ = nullptr;
};

}  // namespace adaptivetest
