// A one-factor model fitted by the benchmarks: responses simulated from known
// parameters (2PL, 3PL, graded or generalized partial credit), collapsed into
// patterns, and an engine state ready for fit_model at fixed quadrature nodes with
// the real minsolve module.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine_state.h"
#include "platform/mod_minsolve.h"
#include "tests/starting_values/engine_fixture.h"

namespace benchmodel {

enum class Kind { TwoParameter, ThreeParameter, Graded, PartialCredit };

struct Spec {
  Kind kind = Kind::TwoParameter;
  int items = 20;
  int categories = 2;
  int64_t persons = 10000;
  int points = 61;
  bool collapse = true;  // identical response patterns become one row
  bool adaptive = false;  // rows carry a mode and factor that move their nodes
  unsigned seed = 1;
};

class BenchModel {
 public:
  explicit BenchModel(const Spec &spec);
  ~BenchModel();
  BenchModel(const BenchModel &) = delete;
  BenchModel &operator=(const BenchModel &) = delete;

  // fit_model from the starting values; its result.
  int fit();
  // One objective evaluation, with its gradient when asked, at the starting values
  // moved by a step that alternates, so that no evaluation finds its point kept.
  int evaluate(bool gradient);
  // The observed information (the covariance's Hessian callback) at the same points.
  int information();
  // One evaluation of the EM objective with its gradient (and Hessian) at the moved
  // point, with the E-step at the starting values.
  int evaluate_em(bool hessian);

  int64_t rows() const { return fx.state.pattern_count; }
  // Of the last fit: optimizer iterations and objective evaluations.
  int iterations() const { return last_.iteration; }
  int evaluations() const { return last_.function_calls; }
  int free_count() const { return free_count_; }
  const std::vector<double> &estimates() const { return estimates_; }

  Spec spec;
  svtest::EngineFixture fx;

 private:
  void number_parameters();
  void simulate_rows();

  int free_count_ = 0;
  int evaluations_ = 0;
  std::vector<double> start_, estimates_, gradient_, previous_, lower_, upper_, std_errors_, p_values_;
  std::vector<double> information_gradient_, information_hessian_, em_hessian_;
  std::vector<int32_t> guessing_, ceiling_, intercepts_, slopes_, means_, covs_;
  std::vector<double> latent_arrays_[6];
  std::vector<ItemWork> item_work_;
  std::vector<std::vector<double>> threshold_arrays_[3];
  std::vector<std::vector<ParamRecord>> threshold_records_, slope_records_;
  FrontEndCallbacks callbacks_{};
  IterationRecord last_{};
  static void keep_record(ProcState *proc, const IterationRecord *record);
  EngineInstance instance_{};
  Optimizer optimizer_{};
  ExtModule *minsolve_ = nullptr;
};

}  // namespace benchmodel
