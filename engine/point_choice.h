/* Automatic choice of the number of quadrature points per dimension: grow q until the
   log likelihood at the starting values stops changing. */
#ifndef VEK_ENGINE_POINT_CHOICE_H
#define VEK_ENGINE_POINT_CHOICE_H

/* Builds the grid for q points, runs the log-likelihood pass and stores its value;
   0 on success. */
typedef int (*QuadratureLoglikFn)(void *context, int q, double *loglik);

/* Tries q = minimum, then q + 2 while q <= 10 and q + step above, stopping when the
   relative change of the log likelihood falls below tolerance or a q above maximum has
   been tried. *chosen gets the count tried before the last one; the caller rebuilds the
   grid for it. Returns 0, or 1 when an evaluation failed or the settings are unusable. */
int choose_quadrature_points(int minimum, int maximum, int step, double tolerance,
                             QuadratureLoglikFn evaluate, void *context, int *chosen);

/* The count the choice tries after q, and the change it measures between the log
   likelihoods of two successive counts. */
int next_point_count(int q, int step);
double point_count_change(double previous, double loglik);

#endif
