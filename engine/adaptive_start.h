/* The adaptive fit's cheap start: the likelihood at the grid's own nodes stands in
   for the likelihood on moved nodes where only a start is needed. */
#ifndef VEK_ENGINE_ADAPTIVE_START_H
#define VEK_ENGINE_ADAPTIVE_START_H

struct EngineInstance;
struct Optimizer;
struct OptimizerSetup;

/* A first fit at the grid's own nodes from the starting values, with the main
   fit's setup: its estimates, with every row's nodes moved to them, become the start
   of the adaptive runs when it converged and the marginal likelihood there lies at
   or above that of the starting values; else the starting values and their nodes
   stay. Nothing is printed. optimizer: the main fit's, for evaluations. False, after
   reporting it, when memory ran out. */
bool start_near_adaptive_maximum(EngineInstance *instance, Optimizer *optimizer, const OptimizerSetup &setup);

/* Hessian callback of the adaptive quasi-Newton runs, which ask for it only at their
   start: the observed information at the grid's own nodes, which costs a fraction of
   that on moved nodes and starts the runs with a Newton step. The optimizer's
   objective stays that of the moved nodes. 0, or 1 when it cannot be had (the run
   then starts from the identity). */
int fixed_node_curvature_callback(Optimizer *optimizer);

#endif
