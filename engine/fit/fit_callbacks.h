/* The optimizer callbacks of the fit, shared by the direct fit and the EM
   M-steps: the analytic gradient and Hessian, the Hessian of the M-step by
   differences, and the derivative check. */
#ifndef VEK_ENGINE_FIT_CALLBACKS_H
#define VEK_ENGINE_FIT_CALLBACKS_H

struct EngineState;
struct Optimizer;

/* Optimizer callbacks of the fit; the optimizer's user context is the instance. */
int fit_gradient_callback(Optimizer *optimizer);
int fit_hessian_callback(Optimizer *optimizer);
int fit_iteration_hook_noop(Optimizer *optimizer);

/* Finite-difference against analytic gradient at the fit optimizer's point, into
   the state's derivative-check record: 0, -1 when no check is possible or an
   evaluation failed, or MSG_OUT_OF_MEMORY after reporting it. */
int check_analytic_derivatives(EngineState *state);

/* The Hessian of the M-step objective by central differences of its analytic
   gradient, for models whose second derivatives the EM pass does not give; leaves
   the objective and gradient of the estimates in the state. 0, or 1 when an
   evaluation failed. */
int em_difference_hessian(Optimizer *optimizer, EngineState *state);

#endif
