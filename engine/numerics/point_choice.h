/* Automatic choice of the number of quadrature points per dimension: grow q until the
   log likelihood at the starting values stops changing. */
#ifndef VEK_ENGINE_POINT_CHOICE_H
#define VEK_ENGINE_POINT_CHOICE_H

/* Builds the grid for q points, runs the log-likelihood pass and stores its value;
   0 on success, QUADRATURE_TRIAL_BEYOND_BOUND when the grid for q is more than a
   trial may take (nothing was evaluated), anything else on failure. */
typedef int (*QuadratureLoglikFn)(void *context, int q, double *loglik);

enum { QUADRATURE_TRIAL_BEYOND_BOUND = 2 };

/* The result of a choice that stopped at the bound. */
enum { QUADRATURE_CHOICE_BOUNDED = 2 };

/* Tries q = minimum, then q + 2 while q <= 10 and q + step above, stopping when the
   relative change of the log likelihood falls below tolerance or a q above maximum has
   been tried. *chosen gets the count tried before the last one; the caller rebuilds the
   grid for it. A trial beyond the bound ends the choice with the last count tried in
   *chosen and the result QUADRATURE_CHOICE_BOUNDED. Returns 0, or 1 when an evaluation
   failed, the first trial was beyond the bound or the settings are unusable. */
int choose_quadrature_points(int minimum, int maximum, int step, double tolerance,
                             QuadratureLoglikFn evaluate, void *context, int *chosen);

/* The count the choice tries after q, and the change it measures between the log
   likelihoods of two successive counts. */
int next_point_count(int q, int step);
double point_count_change(double previous, double loglik);

#endif
