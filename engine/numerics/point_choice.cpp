/* Automatic quadrature point choice: evaluates the log likelihood on growing grids and
   keeps the point count before the one at which it settled, or the last one within
   the bound on a trial's work. */
#include "engine/numerics/point_choice.h"

#include <cfloat>
#include <cmath>

enum { SMALL_RULE_LIMIT = 10, SMALL_RULE_STEP = 2 };

int choose_quadrature_points(int minimum, int maximum, int step, double tolerance,
                             QuadratureLoglikFn evaluate, void *context, int *chosen) {
  // A step below 1 would never pass the maximum.
  if (minimum < 1 || step < 1 || !evaluate) return 1;

  int q = minimum;
  int kept = q;
  double previous = 0.0;
  for (;;) {
    double loglik = 0.0;
    const int evaluated = evaluate(context, q, &loglik);
    if (evaluated == QUADRATURE_TRIAL_BEYOND_BOUND && q != minimum) {
      *chosen = kept;  // the last count tried
      return QUADRATURE_CHOICE_BOUNDED;
    }
    if (evaluated != 0) return 1;

    const double difference = previous - loglik;
    const double change = std::fabs(loglik) < DBL_MIN ? std::fabs(difference * DBL_MAX)
                                                      : std::fabs(difference / loglik);
    previous = loglik;
    if (change < tolerance || q > maximum) break;

    kept = q;
    q += q <= SMALL_RULE_LIMIT ? SMALL_RULE_STEP : step;
  }
  *chosen = kept;
  return 0;
}

int next_point_count(int q, int step) { return q + (q <= SMALL_RULE_LIMIT ? SMALL_RULE_STEP : step); }

double point_count_change(double previous, double loglik) {
  const double difference = previous - loglik;
  return std::fabs(loglik) < DBL_MIN ? std::fabs(difference * DBL_MAX) : std::fabs(difference / loglik);
}
