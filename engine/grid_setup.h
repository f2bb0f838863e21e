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

/* Builds state->quad_grid for q points per dimension over the state's factors
   within the given byte budget. 0; MSG_OUT_OF_MEMORY after reporting it; or a
   nonzero QUADRATURE_GRID_ status (a grid over the budget or beyond the integer
   range is reported first). */
int build_quadrature_grid(EngineState *state, int points_per_dimension, size_t memory_budget);
int build_quadrature_grid(EngineState *state, int points_per_dimension);

/* Grows q from ModelBlock.quadrature_min by the log-likelihood pass at the
   starting values until the likelihood settles, and builds the grid for the count
   before the last one tried. 0 when the grid is built, 1 otherwise. */
int choose_quadrature_points(EngineInstance *instance);

/* The same with the worker and merge of the log-likelihood pass given; the pass
   leaves the log likelihood in the first double of the merged accumulator. */
int choose_quadrature_points(EngineInstance *instance, void (*worker)(void *accumulator),
                             void (*merge)(void *destination, const void *source));

/* One trial of the choice: the grid for q points per dimension built into the
   state, and the log likelihood of the log-likelihood pass over it (the pass left
   prepared without derivatives). 0, or 1 when the grid or the pass failed. */
int log_likelihood_on_points(EngineState *state, int points_per_dimension, double *loglik);

#endif
