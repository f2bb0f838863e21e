/* The marginal likelihood of the fit: the objective the optimizer calls, the latent
   distributions it rebuilds from the parameter vector, the log prior terms, the
   per-node transform of the quadrature grid and the threaded passes with their
   merges. */
#ifndef VEK_ENGINE_LIKELIHOOD_H
#define VEK_ENGINE_LIKELIHOOD_H

struct EngineState;
struct NodeWork;
struct Optimizer;

/* Optimizer callbacks (the optimizer's user context is the EngineInstance). Both
   store the optimizer objective in the optimizer's result slot and its current
   point, count one objective evaluation and return 0, or 1 with the missing value
   stored. evaluate_objective runs the EM pass in EM mode, else the log-likelihood
   pass; evaluate_objective_em always runs the EM pass. With the state's
   want-gradient (and, EM only, want-Hessian) flag the gradient (and packed
   Hessian) of the optimizer objective go to the state's parameter vectors. */
int evaluate_objective(Optimizer *optimizer);
int evaluate_objective_em(Optimizer *optimizer);
int evaluate_objective_entry(Optimizer *optimizer);
int evaluate_objective_em_entry(Optimizer *optimizer);

/* Every group's latent means and covariance from the estimates, with inverse,
   determinant and PD flag; the state's latent-PD flag is their conjunction.
   Nothing is rebuilt, and the flag is 1, when no latent parameter is free. With
   estep the E-step distributions are rebuilt from the previous estimates instead
   (their PD flags still go to the state's flag). Returns 0, or -1 when some
   group's covariance is not positive definite. */
int rebuild_latent_distribution(EngineState *state, bool estep = false);

/* Subtracts the log Beta priors of the guessing and ceiling parameters and the
   normal prior of the first slope of THREEP and FOURP items, over N, from
   *objective, and their derivatives from the state's gradient with want-gradient.
   0, or 1 when a guessing or ceiling value lies outside (0, 1). */
int add_log_prior_terms(EngineState *state, double *objective);
/* Adds the second derivatives of those terms in the free parameters to the packed
   Hessian of the scaled objective (values outside (0, 1) add nothing). */
void add_log_prior_hessian(EngineState *state, double *hessian);

/* Fills the state's log-likelihood job (accumulator: value and n derivatives) or
   EM job (two values, n derivatives, n(n+1)/2 second derivatives) over the pattern
   table. */
void prepare_loglik_pass(EngineState *state);
void prepare_em_pass(EngineState *state);

/* Maps standard node z (product weight omega) to theta for the row whose adaptive
   mode, factor and Jacobian the node record holds, with the current or the E-step
   distribution: fills theta, theta - mean, the latent density and the weight
   factor (omega J / standard density of z) of the node record. */
void adaptive_node_transform(const EngineState *state, NodeWork *node, const double *z, double omega, bool estep);

/* Hessian callback of the covariance: the gradient and the packed Hessian of the
   optimizer objective at the current point from one pass (the priors' terms
   included), into the optimizer's buffers. 0, or 1 when it cannot be had. */
int observed_information_callback(Optimizer *optimizer);

/* Row-pass workers and merges. */
void loglik_gradient_worker(void *accumulator);
void loglik_hessian_worker(void *accumulator);
void merge_value_gradient_hessian(void *destination, const void *source);
void merge_two_values_gradient_hessian(void *destination, const void *source);
void merge_vector_add(void *destination, const void *source);

#endif
