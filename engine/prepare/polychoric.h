/* Polychoric correlation of one two-way table of counts: full maximum likelihood
   over the correlation and both sets of thresholds, by Fisher scoring. */
#ifndef VEK_ENGINE_POLYCHORIC_H
#define VEK_ENGINE_POLYCHORIC_H

#include <cstdint>

/* Input and output of polychoric_correlation. */
struct PolychoricProblem {
  uint8_t use_start;          /* 1: start from correlation */
  uint8_t relative_criterion; /* convergence measure: relative step, absolute below 0.01 */
  int32_t max_iterations;
  int32_t rows;               /* R: categories of the row item */
  int32_t columns;            /* C */
  double tolerance;
  const double *table;        /* R x C counts, row by row */
  double *scratch;            /* polychoric_scratch_size(R, C) doubles */
  double correlation;         /* start value on input, estimate on output */
};
static_assert(sizeof(PolychoricProblem) == 48, "PolychoricProblem layout");

enum {
  POLYCHORIC_OK = 0,
  POLYCHORIC_TOO_FEW_CATEGORIES = -1, /* fewer than two rows or columns */
  POLYCHORIC_EMPTY_MARGIN = -2,       /* a row or column with no count */
  POLYCHORIC_NOT_CONVERGED = -3       /* iteration limit, or a fit worse than independence */
};

/* (R + C)(R + C + 1)/2 + 3(R + C) + 4RC doubles. */
long polychoric_scratch_size(int rows, int columns);

/* Returns a POLYCHORIC_ status. The estimate is exactly 1 or -1 for a table whose
   counts lie on the diagonal or the anti-diagonal only, and MISSING_STANDARD when
   the fit does not beat independence. */
int polychoric_correlation(PolychoricProblem *problem);

#endif
