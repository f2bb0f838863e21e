/* Latent results of a fit or of the starting values: every group's slope, mean and
   covariance planes (estimate, standard error, p-value), the rotated slopes, and the
   all-groups export buffers that get_info hands out. */
#ifndef VEK_ENGINE_LATENT_RESULTS_H
#define VEK_ENGINE_LATENT_RESULTS_H

struct EngineInstance;
struct EngineState;
struct ResultPlanes;

/* Fills every group's planes from the parameter vector; returns 0. */
int unpack_latent_results(EngineInstance *instance);
/* Rotates every group's slope estimates; 0, or 1 when a group's rotation failed (the
   failure is reported, the rotated arrays of that group are freed and later groups
   are not rotated). */
int rotate_slopes(EngineInstance *instance);
/* Copies the planes of all groups into the export buffers; returns 0. */
int export_latent_results(EngineInstance *instance);

/* The planes of group g (0-based): the state's own in a single-group model. */
ResultPlanes &latent_group_planes(EngineState *state, int g);

#endif
