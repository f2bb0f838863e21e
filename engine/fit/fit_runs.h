/* The runs of a fit as MAXCYCLE and adaptive quadrature shape them, shared by the
   direct fit and the EM cycles: whether any run is allowed, the adaptive update
   between runs with its shared "changed" flag, and the restart limit. */
#ifndef VEK_ENGINE_FIT_RUNS_H
#define VEK_ENGINE_FIT_RUNS_H

struct EngineInstance;
struct EngineState;

/* True, after the cycle-limit warning, when MAXCYCLE allows no run: the fit then
   goes on from its starting values. */
bool no_run_allowed(EngineState *state);

/* Clears the changed flag by compare-and-swap. */
void clear_adaptive_changed(EngineState *state);

/* Runs the adaptive update; true when some row moved by more than ADQTOL, so that
   the fit must run again. */
bool adaptive_nodes_moved(EngineState *state);

/* Without storing anything: true when an update now would move some row by more
   than ADQTOL, that is when the optimizer has left the nodes behind. */
bool adaptive_nodes_stale(EngineState *state);

/* With adaptive quadrature and points chosen automatically: the choice made again
   at the estimates, on the rows' nodes there. POINTS_MORE, after a note, when it
   takes more points than the grid has: the grid then has them and the fit runs
   again. Otherwise the grid stays as it was, or POINTS_LOST when it could not be
   built again (reported). */
enum PointsAtEstimates { POINTS_KEPT, POINTS_MORE, POINTS_LOST };
PointsAtEstimates more_points_at_estimates(EngineInstance *instance);

/* True, after the cycle-limit warning, when runs has reached MAXCYCLE. */
bool restart_limit_reached(EngineState *state, int runs);

#endif
