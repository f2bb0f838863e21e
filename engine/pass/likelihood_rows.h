/* The ways a likelihood worker goes through its rows: with the item terms
   tabulated at the fixed nodes (expected counts per category row and node), with
   each row's item terms computed over its moved nodes at once, or item by item at
   every node (the way that needs no scratch beyond the node record). */
#ifndef VEK_ENGINE_LIKELIHOOD_ROWS_H
#define VEK_ENGINE_LIKELIHOOD_ROWS_H

#include "engine/pass/pass_rows.h"

/* Log-likelihood pass: a[0] += sum w log L, with want-gradient a[1 + i] += its
   derivatives. */
void fixed_node_loglik(PassWorker &worker, double *a);
void moved_node_loglik(PassWorker &worker, double *a);
void node_by_node_loglik(PassWorker &worker, double *a);

/* At fixed nodes, with the tables of the point: *loglik += sum w log L and, when
   counts (and mass) are given, the expected counts w post / L added per category
   row and node (and per group and node). */
void fixed_node_counts(PassWorker &worker, double *loglik, double *counts, double *mass);
/* The derivatives of log phi of every group in its free latent parameters from the
   posterior moments of theta - mean, per group [m0, m1 (F), M2 (packed)], into
   gradient. */
void add_latent_from_moments(EngineState *state, const PassLayout &layout, const double *moments, double *gradient);

/* gradient += expected counts times the tabulated derivatives (and the node masses
   times the latent ones when mass is given). */
void add_count_gradient(const PassLayout &layout, const double *counts, const double *mass, double *gradient);

/* hessian += the expected counts times the within-item second derivatives of log P
   at x, and the node masses times the latent ones (packed over the free
   parameters). */
void add_count_hessian(EngineState *state, const PassLayout &layout, const double *counts, const double *mass,
                       const double *x, double *hessian);

/* EM pass: a[0] += sum w log L at the E-step point, a[1] += Q, then the gradient
   and packed second derivatives of Q as requested. */
void moved_node_em(PassWorker &worker, double *a);
void node_by_node_em(PassWorker &worker, double *a);

/* Before an EM pass on moved nodes: the rows' kept E-step weights allocated, and
   numbered afresh when the E-step point moved. */
void prepare_estep_rows(EngineState *state);

/* The EM pass at fixed nodes from the expected counts at the E-step point (one
   pass when that point changed, none otherwise) into the layout's em_result, laid
   out as the EM pass's accumulator. False when the state has no fixed-node tables
   or the counts pass failed; the EM pass over the rows then serves. */
bool em_from_counts(EngineState *state);

/* True when the state's kept log likelihood (and, with want-gradient, its
   gradient) belongs to the estimates, latent distributions and rows as they are;
   keep_loglik keeps a[0] and, with_gradient, a[1..n] of a log-likelihood pass just
   run at the estimates. */
bool loglik_kept(const EngineState *state);
void keep_loglik(EngineState *state, const double *a, bool with_gradient);

/* The parts of a log-likelihood pass split by nodes for a pass to run: those the
   records were sized for (wanted_node_parts), no more than the records; 0 when
   they would not outnumber the rows. */
int split_node_parts(const EngineState *state);
/* That pass: result[0] = sum w log L and, with want-gradient, result[1..n] its
   gradient, as the log-likelihood pass's merged accumulator; the rows' pattern
   probabilities written. False when it could not run. */
bool run_split_loglik(EngineState *state, int parts, double *result);

/* The way the loglik worker of this state takes: 2 tabulated, 1 per row, 0 node by
   node. */
int loglik_rows_way(const PassWorker &worker);

#endif
