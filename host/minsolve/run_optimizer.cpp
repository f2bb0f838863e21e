// One run of the optimizer: the start point, the technique chosen by its code, and the
// result written back to the start vector with the status that ended the run.
#include <cstring>

#include "host/minsolve/run_context.h"

namespace minsolve {
namespace {

void copy_point(double *to, const double *from, int n) {
  if (n > 0 && to != from) std::memcpy(to, from, sizeof(double) * static_cast<size_t>(n));
}

int dispatch(int technique, RunContext &context) {
  switch (technique) {
    case MINSOLVE_TECH_NEWRAP: return run_newton_raphson(context);
    case MINSOLVE_TECH_NRRIDG: return run_ridged_newton(context);
    case MINSOLVE_TECH_QUANEW: return run_quasi_newton(context);
    case MINSOLVE_TECH_CONGRA: return run_conjugate_gradient(context);
    case MINSOLVE_TECH_NMSIMP: return run_nelder_mead(context);
    default: throw Stop{MINSOLVE_INVALID_OPTIONS};
  }
}

}  // namespace

int run_optimizer(Optimizer *optimizer) {
  const Settings settings = read_settings(optimizer);
  size_buffers(optimizer);
  const int n = settings.dimension;
  copy_point(optimizer->current.x, optimizer->options.start, n);
  optimizer->function_calls = 0;
  optimizer->iteration = 0;
  optimizer->covariance = nullptr;

  Evaluator evaluator(optimizer, settings);
  RunContext context(optimizer, evaluator);
  const Vector x0 = n > 0 ? Vector(Eigen::Map<const Vector>(optimizer->current.x, n)) : Vector();
  int status;
  try {
    if (settings.technique == MINSOLVE_TECH_NONE || n == 0) {
      // Only a gradient the caller computes: differences would exceed the one call
      // that a run without optimization is allowed.
      context.start(x0, settings.use_gradient);
      optimizer->criteria[MINSOLVE_CRIT_NONE] = 0;
      status = MINSOLVE_NO_OPTIMIZATION;
    } else {
      status = context.start(x0, settings.technique != MINSOLVE_TECH_NMSIMP);
      if (status == 0) status = dispatch(settings.technique, context);
    }
    evaluator.settle_at(context.x());
  } catch (const Stop &stop) {
    status = stop.status;
    // The best point accepted so far, not the last trial, evaluated again when a trial
    // came after it, so that the caller's state and the objective belong to the point
    // returned. The objective failed at the start point itself: nothing to evaluate.
    if (context.x().size() == n) {
      if (status == MINSOLVE_START_NOT_EVALUATED) {
        evaluator.place(context.x());
      } else {
        evaluator.settle_at(context.x());
        optimizer->objective = context.f();
        optimizer->current.objective = context.f();
      }
    }
  }
  copy_point(optimizer->options.start, optimizer->current.x, n);
  optimizer->status = status;
  return status;
}

}  // namespace minsolve
