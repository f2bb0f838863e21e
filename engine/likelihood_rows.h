/* The ways a likelihood worker goes through its rows: with the item terms
   tabulated at the fixed nodes (expected counts per category row and node), with
   each row's item terms computed over its moved nodes at once, or item by item at
   every node (the way that needs no scratch beyond the node record). */
#ifndef VEK_ENGINE_LIKELIHOOD_ROWS_H
#define VEK_ENGINE_LIKELIHOOD_ROWS_H

#include "engine/pass_rows.h"

/* Log-likelihood pass: a[0] += sum w log L, with want-gradient a[1 + i] += its
   derivatives. */
void fixed_node_loglik(PassWorker &worker, double *a);
void moved_node_loglik(PassWorker &worker, double *a);
void node_by_node_loglik(PassWorker &worker, double *a);

/* EM pass: a[0] += sum w log L at the E-step point, a[1] += Q, then the gradient
   and packed second derivatives of Q as requested. */
void moved_node_em(PassWorker &worker, double *a);
void node_by_node_em(PassWorker &worker, double *a);

/* The way the loglik worker of this state takes: 2 tabulated, 1 per row, 0 node by
   node. */
int loglik_rows_way(const PassWorker &worker);

#endif
