/* The adaptive fit's cheap start: the likelihood at the grid's own nodes stands in
   for the likelihood on moved nodes where only a start is needed. */
#ifndef VEK_ENGINE_ADAPTIVE_START_H
#define VEK_ENGINE_ADAPTIVE_START_H

struct EngineInstance;
struct Optimizer;

/* A first fit at the grid's own nodes from the starting values, in the main fit's
   optimizer: its estimates, with every row's nodes moved to them, become the start
   of the adaptive runs when it converged and the marginal likelihood there lies at
   or above that of the starting values; else the starting values and their nodes
   stay. Either way the runs start afresh. Nothing is printed, and the
   evaluations it made are not counted in the history. False, after reporting it,
   when memory ran out. */
bool start_near_adaptive_maximum(EngineInstance *instance, Optimizer *optimizer);

/* Hessian callback of the adaptive quasi-Newton fits, which ask for it only where a
   run starts without curvature: the observed information at the grid's own nodes,
   which costs a fraction of that on moved nodes (in the first fit with the smallest
   ridge that makes it positive definite), so that the run starts with a Newton step
   or a damped one. The
   optimizer's objective stays that of the moved nodes. 0, or 1 when it cannot be had
   (the run then starts from the identity). */
int starting_curvature_callback(Optimizer *optimizer);

#endif
