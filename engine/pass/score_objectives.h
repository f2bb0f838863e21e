/* The per-row objectives of factor scoring and of the adaptive mode search: minus
   the log likelihood of one row copy in theta (ML), or minus its log posterior under
   the row's group latent distribution (MAP), with the gradient and packed Hessian in
   theta; and the optimizer callbacks that run them. */
#ifndef VEK_ENGINE_SCORE_OBJECTIVES_H
#define VEK_ENGINE_SCORE_OBJECTIVES_H

struct ScoreWork;
struct Optimizer;

/* The objective at theta for work->row_copy, with the estimates of the state's
   parameter vector. With work->want_gradient (want_hessian) the gradient (packed
   Hessian) in theta goes to work->gradient (work->hessian). The value is also kept
   in work->objective. Never fails: a probability at or below DBL_MIN counts as
   log -708.3964185. */
double ml_score_objective(ScoreWork *work, const double *theta);
double map_score_objective(ScoreWork *work, const double *theta);

/* Optimizer callbacks; the optimizer's user context is the ScoreWork, the point
   its current point. Each stores the value in the ScoreWork, the optimizer's
   result slot and current point and counts one objective evaluation; the gradient
   and Hessian callbacks also count theirs and copy what they computed into the
   optimizer's buffers. All return 0. */
int ml_score_objective_entry(Optimizer *optimizer);
int ml_score_gradient_callback(Optimizer *optimizer);
int ml_score_hessian_callback(Optimizer *optimizer);
int map_score_objective_entry(Optimizer *optimizer);
int map_score_gradient_callback(Optimizer *optimizer);
int map_score_hessian_callback(Optimizer *optimizer);

#endif
