/* The engine side of the quadrature grid: building it into the state with its
   messages, and the automatic choice of the points per dimension. */
#ifndef VEK_ENGINE_GRID_SETUP_H
#define VEK_ENGINE_GRID_SETUP_H

#include <cstddef>
#include <cstdint>

#include "include/engine_interface.h"

struct EngineState;

/* Refused grid: arguments q, factor count, grid points, bytes needed, budget
   (the last three as doubles). */
constexpr uint32_t MSG_QUADRATURE_GRID_TOO_LARGE = 0x863ff940u;
/* Automatic choice stopped at the bound: the count kept; the count not tried, factor
   count, its grid points, bytes and byte budget, its evaluations per pass, pattern
   and item counts, the limits per pass and for the whole choice. */
constexpr uint32_t MSG_QUADRATURE_CHOICE_BOUNDED = 0x863ff941u;
/* Refused pass: q, factor count, grid points, evaluations per pass, pattern and item
   counts, the limit per pass. */
constexpr uint32_t MSG_QUADRATURE_PASS_TOO_LONG = 0x863ff942u;

/* Work of one likelihood pass, in item evaluations: grid points x response patterns x
   items. A grid whose pass would take more is refused; the automatic choice spends
   at most the second bound over all its trials. */
constexpr double QUADRATURE_PASS_WORK_LIMIT = 4294967296.0;     /* 2^32 */
constexpr double QUADRATURE_CHOICE_WORK_LIMIT = 17179869184.0;  /* 2^34 */

/* Builds state->quad_grid for q points per dimension over the state's factors
   within the given byte budget and the pass work limit. 0; MSG_OUT_OF_MEMORY after
   reporting it; or a nonzero QUADRATURE_GRID_ status (a grid over the budget or
   beyond the integer range, or whose pass would take too long, is reported first). */
int build_quadrature_grid(EngineState *state, int points_per_dimension, size_t memory_budget);
int build_quadrature_grid(EngineState *state, int points_per_dimension);

/* Reports a grid of q points per dimension over the budget (as the builds do). */
void report_quadrature_grid_too_large(EngineState *state, int q, int factors, size_t budget);

/* Grows q from ModelBlock.quadrature_min by the log-likelihood pass at the
   starting values until the likelihood settles, and builds the grid for the count
   before the last one tried. A count whose grid or pass is beyond the bounds (bytes,
   work per pass, or work of the choice so far) is not tried: the choice keeps the
   last count it tried and says so. 0 when the grid is built, 1 otherwise. */
int choose_quadrature_points(EngineInstance *instance);

/* The same with the worker and merge of the log-likelihood pass given; the pass
   leaves the log likelihood in the first double of the merged accumulator. */
int choose_quadrature_points(EngineInstance *instance, void (*worker)(void *accumulator),
                             void (*merge)(void *destination, const void *source));

/* One trial of the choice: the grid for q points per dimension built into the
   state, and the log likelihood of the log-likelihood pass over it (the pass left
   prepared without derivatives). 0; QUADRATURE_TRIAL_BEYOND_BOUND, without a
   message, when the grid or its pass is beyond the work bounds of the choice; or 1
   when the grid or the pass failed. */
int log_likelihood_on_points(EngineState *state, int points_per_dimension, double *loglik);

#endif
