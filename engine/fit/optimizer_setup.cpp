/* The optimizer set-up shared by the engine's optimizers: the fit, the EM
   M-steps, the adaptive mode search and the factor scores. */
#include "engine/fit/optimizer_setup.h"

#include "engine/engine_state.h"
#include "include/missing_values.h"

// Fills the optimizer's option block in layers: its own defaults first, then the setup's values
// and the state's bounds, so defaults applied any later would overwrite them. The covariance
// settings are a separate step that looks at the callbacks installed here, so it has to run after
// this one.
void configure_optimizer(EngineState *state, Optimizer *optimizer, const OptimizerSetup &setup) {
  OptimizerOptions &o = optimizer->options;
  if (optimizer->set_defaults != nullptr) optimizer->set_defaults(optimizer, &o);
  o.flags &= ~static_cast<uint32_t>(MINSOLVE_FLAG_PRIVATE_POINT);
  const ParamVectors &v = state->param_vectors;
  const bool bounded = v.bounded && !setup.unbounded;
  o.bounds = bounded ? 1 : 0;
  // Both vectors are null whenever the bounds flag is 0, so a per-row optimizer never holds limits
  // meant for the fit's parameters.
  o.lower = bounded ? v.lower : nullptr;
  o.upper = bounded ? v.upper : nullptr;
  o.dimension = setup.dimension;
  o.switches[0] = o.switches[1] = 1;
  o.start = setup.start;
  o.user_context = setup.context;
  o.technique = setup.technique;
  o.max_iterations = setup.max_iterations;
  o.max_function_calls = setup.max_function_calls;
  for (int i = 0; i < MINSOLVE_OPTION_CRITERIA; ++i)
    o.criteria[i] = setup.criteria != nullptr ? setup.criteria[i] : MISSING_STANDARD;
  optimizer->callbacks = setup.callbacks;
}

void set_covariance_settings(Optimizer *optimizer) {
  optimizer->options.covariance_mode = MINSOLVE_COV_INVERSE_HESSIAN_FIT;
  optimizer->covariance_kind = MINSOLVE_COV_PACKED_LOWER;
  optimizer->covariance_setting = MINSOLVE_FD_CENTRAL;
  // With a Hessian callback installed, fd_step keeps the value it had.
  if (optimizer->callbacks.hessian == nullptr) optimizer->fd_step = 1e-6;
}
