/* Starting slopes and eigenvalues of every group's polychoric matrix. */
#ifndef VEK_ENGINE_LOADINGS_SETUP_H
#define VEK_ENGINE_LOADINGS_SETUP_H

struct EngineState;

/* Per group (once for a single group): default slopes with a warning when the
   group's polychoric matrix has a failed pair (no eigenvalues then), else the
   loadrot extraction for exploratory models (a Heywood item is warned about and
   keeps default slopes) or the default slopes, and the eigenvalues. 0, or
   MSG_OUT_OF_MEMORY after reporting it. */
int initial_loadings_by_factor_extraction(EngineState *state);

#endif
