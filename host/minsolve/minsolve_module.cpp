// Module record of minsolve and the Optimizer operations: each entry checks its
// argument, runs the module's code and turns every exception into a status, so that
// none crosses to the caller.
#include "host/minsolve/minsolve_module.h"

#include <cstring>
#include <limits>
#include <new>

#include "host/minsolve/evaluator.h"

namespace minsolve {
namespace {

template <typename Body>
int guarded(Optimizer *optimizer, Body body) {
  if (optimizer == nullptr || optimizer->state == nullptr) return MINSOLVE_INVALID_OPTIONS;
  try {
    return body();
  } catch (const Stop &stop) {
    return stop.status;
  } catch (...) {
    // Only allocation can throw in the module's code.
    return MINSOLVE_NO_MEMORY;
  }
}

void clear_results(Optimizer *optimizer) {
  optimizer->objective = 0;
  optimizer->iteration = 0;
  optimizer->max_gradient = 0;
  for (double &value : optimizer->criteria) value = 0;
  optimizer->objective_calls = 0;
  optimizer->gradient_calls = 0;
  optimizer->hessian_calls = 0;
  optimizer->function_calls = 0;
  optimizer->covariance = nullptr;
  optimizer->status = 0;
}

int set_defaults(Optimizer *optimizer, OptimizerOptions *options) {
  if (optimizer == nullptr) return MINSOLVE_INVALID_OPTIONS;
  fill_default_options(options != nullptr ? options : &optimizer->options);
  return 0;
}

int restart_optimizer(Optimizer *optimizer) {
  // A restart drops the results that belonged to the objective before it changed.
  // The quasi-Newton curvature of the last run is kept for the next one unless
  // bounds are in play (an inverse learnt while coordinates were held at their
  // bounds steered a restarted 3PL fit into a crawl along them) or the caller asks
  // for a fresh start.
  return guarded(optimizer, [&] {
    state_of(optimizer).warm_start =
        optimizer->options.bounds == 0 && (optimizer->options.flags & MINSOLVE_FLAG_FRESH_RESTART) == 0;
    optimizer->covariance = nullptr;
    optimizer->status = 0;
    optimizer->iteration = 0;
    optimizer->function_calls = 0;
    return 0;
  });
}

int destroy_optimizer(Optimizer **handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  delete static_cast<OptimizerState *>((*handle)->state);
  delete *handle;
  *handle = nullptr;
  return 0;
}

int reset_optimizer(Optimizer *optimizer) {
  return guarded(optimizer, [&] {
    state_of(optimizer).warm_start = false;
    optimizer->callbacks = OptimizerCallbacks{};
    fill_default_options(&optimizer->options);
    optimizer->current = OptimizerPoint{};
    clear_results(optimizer);
    optimizer->covariance_kind = MINSOLVE_COV_PACKED_LOWER;
    optimizer->covariance_setting = MINSOLVE_FD_CENTRAL;
    optimizer->fd_step = 0;
    return 0;
  });
}

int apply_options(Optimizer *optimizer) {
  return guarded(optimizer, [&] {
    read_settings(optimizer);
    size_buffers(optimizer);
    clear_results(optimizer);
    // New options make a new problem: no curvature of an earlier one carries over.
    state_of(optimizer).warm_start = false;
    return 0;
  });
}

int run(Optimizer *optimizer) {
  const int status = guarded(optimizer, [&] { return run_optimizer(optimizer); });
  if (optimizer != nullptr) optimizer->status = status;
  return status;
}

int finite_difference_gradient(Optimizer *optimizer) {
  return guarded(optimizer, [&] {
    Settings settings = read_settings(optimizer);
    settings.max_function_calls = std::numeric_limits<double>::infinity();
    size_buffers(optimizer);
    const int n = settings.dimension;
    if (n > 0 && optimizer->current.x != optimizer->options.start)
      std::memcpy(optimizer->current.x, optimizer->options.start, sizeof(double) * static_cast<size_t>(n));
    const Vector x = n > 0 ? Vector(Eigen::Map<const Vector>(optimizer->current.x, n)) : Vector();
    Evaluator evaluator(optimizer, settings);
    Vector g;
    const bool ok = evaluator.difference_gradient(x, g);
    // Leave the caller's state at the point itself.
    double f;
    evaluator.try_value(x, f, true);
    if (!ok) return static_cast<int>(MINSOLVE_GRADIENT_FAILED);
    if (n > 0) std::memcpy(optimizer->current.gradient, g.data(), sizeof(double) * static_cast<size_t>(n));
    return 0;
  });
}

int covariance(Optimizer *optimizer) {
  return guarded(optimizer, [&] {
    size_buffers(optimizer);
    const int n = optimizer->options.dimension;
    if (n > 0 && optimizer->options.start != nullptr && optimizer->current.x != optimizer->options.start)
      std::memcpy(optimizer->current.x, optimizer->options.start, sizeof(double) * static_cast<size_t>(n));
    return compute_covariance(optimizer);
  });
}

Optimizer *create_optimizer(MinsolveModule *module, intptr_t /*reserved*/) {
  if (module == nullptr) return nullptr;
  Optimizer *optimizer = new (std::nothrow) Optimizer{};
  if (optimizer == nullptr) return nullptr;
  optimizer->state = new (std::nothrow) OptimizerState{};
  if (optimizer->state == nullptr) {
    delete optimizer;
    return nullptr;
  }
  optimizer->set_defaults = set_defaults;
  optimizer->restart_optimizer = restart_optimizer;
  optimizer->destroy_optimizer = destroy_optimizer;
  optimizer->reset_optimizer = reset_optimizer;
  optimizer->apply_options = apply_options;
  optimizer->run_optimizer = run;
  optimizer->finite_difference_gradient = finite_difference_gradient;
  optimizer->compute_covariance = covariance;
  reset_optimizer(optimizer);
  return optimizer;
}

}  // namespace
}  // namespace minsolve

namespace vekhost {

ExtModule *create_minsolve_module(HostKernel * /*kernel*/) {
  MinsolveModule *module = new (std::nothrow) MinsolveModule{};
  if (module == nullptr) return nullptr;
  module->create_optimizer = minsolve::create_optimizer;
  return reinterpret_cast<ExtModule *>(module);
}

void destroy_minsolve_module(ExtModule *module) { delete reinterpret_cast<MinsolveModule *>(module); }

}  // namespace vekhost
