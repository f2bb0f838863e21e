// Options of an optimizer: the defaults that set_defaults writes, the check that turns
// an options record into run settings, and the buffers sized by the dimension.
#include <algorithm>
#include <cmath>
#include <limits>

#include "host/minsolve/optimizer_state.h"

namespace minsolve {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct TechniqueLimits {
  int technique;
  double iterations;
  double function_calls;
  double iterations_per_parameter;  /* a larger default for many parameters */
  double calls_per_parameter;
};

// Newton steps cost a Hessian each and converge in few iterations; first-order and
// simplex methods need many cheap ones. The simplex's iterations grow with the
// dimension (a 15-parameter three-parameter fit takes about 3,100 iterations and
// 4,200 calls), so its limits do too.
constexpr TechniqueLimits kDefaultLimits[] = {
    {MINSOLVE_TECH_NONE, 0, 1, 0, 0},         {MINSOLVE_TECH_NEWRAP, 50, 200, 0, 0},
    {MINSOLVE_TECH_NRRIDG, 50, 200, 0, 0},    {MINSOLVE_TECH_QUANEW, 200, 500, 0, 0},
    {MINSOLVE_TECH_CONGRA, 400, 1000, 0, 0},  {MINSOLVE_TECH_NMSIMP, 1000, 3000, 400, 600},
};

const TechniqueLimits *limits_of(int technique) {
  for (const TechniqueLimits &limits : kDefaultLimits)
    if (limits.technique == technique) return &limits;
  return nullptr;
}

}  // namespace

void fill_default_options(OptimizerOptions *options) {
  *options = OptimizerOptions{};
  options->technique = MINSOLVE_TECH_QUANEW;
  options->switches[0] = 1;
  options->switches[1] = 1;
  options->max_iterations = std::numeric_limits<double>::quiet_NaN();
  options->max_function_calls = std::numeric_limits<double>::quiet_NaN();
  for (double &criterion : options->criteria) criterion = std::numeric_limits<double>::quiet_NaN();
  options->covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN;
}

Settings read_settings(const Optimizer *optimizer) {
  const OptimizerOptions &options = optimizer->options;
  const OptimizerCallbacks &callbacks = optimizer->callbacks;
  const TechniqueLimits *limits = limits_of(options.technique);
  if (limits == nullptr || options.dimension < 0 || callbacks.objective == nullptr ||
      (options.dimension > 0 && options.start == nullptr))
    throw Stop{MINSOLVE_INVALID_OPTIONS};

  Settings settings;
  settings.technique = options.technique;
  settings.dimension = options.dimension;
  // A negative or missing limit takes the technique's default; fractions round down.
  const double n_parameters = options.dimension;
  settings.max_iterations = std::isnan(options.max_iterations) || options.max_iterations < 0
                                ? std::max(limits->iterations, limits->iterations_per_parameter * n_parameters)
                                : std::floor(options.max_iterations);
  settings.max_function_calls = std::isnan(options.max_function_calls) || options.max_function_calls < 0
                                    ? std::max(limits->function_calls, limits->calls_per_parameter * n_parameters)
                                    : std::floor(options.max_function_calls);
  for (int i = 0; i < MINSOLVE_OPTION_CRITERIA; ++i)
    settings.criteria[i] = std::isnan(options.criteria[i]) ? kDefaultCriteria[i] : options.criteria[i];
  settings.use_gradient = callbacks.gradient != nullptr && options.switches[0] != 0;
  settings.use_hessian = callbacks.hessian != nullptr && options.switches[1] != 0;

  const int n = options.dimension;
  settings.lower = Vector::Constant(n, -kInfinity);
  settings.upper = Vector::Constant(n, kInfinity);
  if (options.bounds != 0) {
    for (int i = 0; i < n; ++i) {
      // A missing bound (NaN) is no bound.
      if (options.lower != nullptr && !std::isnan(options.lower[i])) settings.lower[i] = options.lower[i];
      if (options.upper != nullptr && !std::isnan(options.upper[i])) settings.upper[i] = options.upper[i];
      if (settings.lower[i] > settings.upper[i]) throw Stop{MINSOLVE_INFEASIBLE};
      if (settings.lower[i] > -kInfinity || settings.upper[i] < kInfinity) settings.has_bounds = true;
    }
  }
  return settings;
}

void size_buffers(Optimizer *optimizer) {
  OptimizerState &state = state_of(optimizer);
  const size_t n = static_cast<size_t>(optimizer->options.dimension > 0 ? optimizer->options.dimension : 0);
  // The callbacks write through these pointers; resize only when the size changes so
  // that pointers a caller kept stay valid across runs of the same dimension.
  if (state.gradient.size() != n) state.gradient.assign(n, 0.0);
  if (state.hessian.size() != n * (n + 1) / 2) state.hessian.assign(n * (n + 1) / 2, 0.0);
  const bool private_point = (optimizer->options.flags & MINSOLVE_FLAG_PRIVATE_POINT) != 0;
  if (private_point && state.private_point.size() != n) state.private_point.assign(n, 0.0);
  optimizer->current.dimension = static_cast<int32_t>(n);
  optimizer->current.gradient = n > 0 ? state.gradient.data() : nullptr;
  optimizer->current.hessian = n > 0 ? state.hessian.data() : nullptr;
  optimizer->current.x = private_point ? (n > 0 ? state.private_point.data() : nullptr) : optimizer->options.start;
}

}  // namespace minsolve
