/* One row's quadrature nodes in contiguous arrays: the grid's nodes moved by the
   row's adaptive mode and factor (or left where they are), their prior weights
   (node weight factor times latent density) and deviations from a latent mean,
   formed as adaptive_node_transform forms them, in loops over the nodes. */
#ifndef VEK_ENGINE_MOVED_NODES_H
#define VEK_ENGINE_MOVED_NODES_H

struct EngineState;
struct LatentDistribution;
struct PassLayout;
struct PassWork;
struct QuadratureGrid;

/* Fills work.theta (factors x points), work.weights (with the density of
   `density_of`) and work.deviation (theta minus the mean of `deviation_from`).
   With adaptive quadrature the row's mode, packed factor and Jacobian move the
   nodes. */
void place_moved_nodes(const EngineState &state, const PassLayout &layout, const QuadratureGrid &grid,
                       const double *row, const LatentDistribution &density_of,
                       const LatentDistribution &deviation_from, PassWork &work);
/* The same for the nodes first .. end - 1 only, at their places in the arrays. */
void place_moved_nodes_range(const EngineState &state, const PassLayout &layout, const QuadratureGrid &grid,
                             const double *row, const LatentDistribution &density_of,
                             const LatentDistribution &deviation_from, PassWork &work, int first, int end);

#endif
