// The module's side of an Optimizer: the settings read from its options, the buffers
// that its record points into, and the stop signal that ends a run with a status.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "platform/mod_minsolve.h"

namespace minsolve {

using Vector = Eigen::VectorXd;
using Matrix = Eigen::MatrixXd;

// Thrown inside a run to end it with a status; caught at the operation's entry.
struct Stop {
  int status;
};

// Defaults of the criteria (MINSOLVE_OPT_* order). FCONV: one unit in the last place
// of a double, so only an objective that no longer changes stops on it.
inline constexpr double kDefaultCriteria[MINSOLVE_OPTION_CRITERIA] = {0.0, 2.220446049250313e-16, 0.0, 1e-8,
                                                                      1e-5};

// What a run uses, checked and completed with the defaults.
struct Settings {
  int technique = MINSOLVE_TECH_QUANEW;
  int dimension = 0;
  double max_iterations = 0;
  double max_function_calls = 0;
  double criteria[MINSOLVE_OPTION_CRITERIA] = {};
  bool use_gradient = false;  // the gradient callback, rather than differences
  bool use_hessian = false;   // the Hessian callback, rather than differences
  Vector lower, upper;        // -inf / +inf where there is no bound
  bool has_bounds = false;
};

struct OptimizerState {
  std::vector<double> gradient;
  std::vector<double> hessian;
  std::vector<double> covariance;
  std::vector<double> private_point;
  // The quasi-Newton inverse Hessian of the last run, which the next run takes as
  // its start after a restart (the objective moved a little, its curvature hardly)
  // when it had been scaled by a curvature.
  Matrix kept_inverse;
  bool kept_scaled = false;
  bool warm_start = false;
};

inline OptimizerState &state_of(Optimizer *optimizer) { return *static_cast<OptimizerState *>(optimizer->state); }

// Reads the options into settings; throws Stop on options it cannot use
// (MINSOLVE_INVALID_OPTIONS, or MINSOLVE_INFEASIBLE for crossed bounds).
Settings read_settings(const Optimizer *optimizer);

// Sizes the buffers for the options' dimension and points the record at them.
void size_buffers(Optimizer *optimizer);

void fill_default_options(OptimizerOptions *options);

}  // namespace minsolve
