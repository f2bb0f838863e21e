/* Product Gauss-Hermite grid over k latent factors: size check against overflow and a
   memory budget, the base-q index grid and the product weights. */
#ifndef VEK_ENGINE_QUADRATURE_GRID_H
#define VEK_ENGINE_QUADRATURE_GRID_H

#include <stddef.h>

#include "platform/host_kernel.h"

/* The engine state's quad_grid family. */
struct QuadratureGrid {
  int points_per_dimension; /* q */
  int point_count;          /* M = q^k */
  double *nodes;            /* q, ascending */
  double *weights;          /* q, summing to 1 */
  int *index_grid;          /* M rows of k digits, dimension 0 fastest */
  double *product_weights;  /* M */
};

enum QuadratureGridStatus {
  QUADRATURE_GRID_OK = 0,
  QUADRATURE_GRID_BAD_ARGUMENT = 1,    /* q < 1 or k < 0 */
  QUADRATURE_GRID_TOO_MANY_POINTS = 2, /* q^k (or its storage) does not fit the integer types */
  QUADRATURE_GRID_OVER_BUDGET = 3,     /* the grid would need more bytes than the budget allows */
  QUADRATURE_GRID_OUT_OF_MEMORY = 4,   /* the pool refused an array */
  QUADRATURE_GRID_RULE_FAILED = 5,     /* the one-dimensional rule did not converge */
  QUADRATURE_GRID_OVER_WORK_LIMIT = 6  /* one likelihood pass over the grid would take too long */
};

/* Default ceiling for the bytes of one grid (nodes, weights, index grid, product
   weights); a grid above it is refused before anything is allocated. */
constexpr size_t QUADRATURE_GRID_BUDGET_BYTES = size_t{512} << 20;

/* Checks that q^k points fit an int and their storage fits the budget. point_count
   and bytes_needed are written when the count is representable (bytes_needed also for
   QUADRATURE_GRID_OVER_BUDGET, so the refusal can say how much was asked). */
int quadrature_grid_size(int q, int k, size_t memory_budget, int *point_count,
                         size_t *bytes_needed);

/* Writes the M = q^k digit rows and product weights; the caller has checked the size. */
void tensor_product_grid(int q, int k, const double *weights, int *index_grid,
                         double *product_weights);

/* (Re)builds the grid for q points per dimension in pool memory, freeing the arrays of
   an earlier build first. Nothing is allocated when the size check fails. */
int build_quadrature_grid(QuadratureGrid *grid, int q, int k, size_t memory_budget,
                          HostPool *pool);

#endif
