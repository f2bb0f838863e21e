/* The graphs requested by number through the graph dispatcher, and the graphs of
   the BY-group preparation: the polychoric heat map and the scree plots. */
#ifndef VEK_OUTPUT_GRAPH_REQUESTS_H
#define VEK_OUTPUT_GRAPH_REQUESTS_H

#include "front/proc_state.h"

enum {
  GRAPH_REQUEST_NONE = 16,
  GRAPH_REQUEST_ITEM_CHARACTERISTIC = 21,
  GRAPH_REQUEST_TEST_INFORMATION = 22,
  GRAPH_REQUEST_ITEM_INFORMATION = 23,
  GRAPH_REQUEST_POLYCHORIC_HEAT_MAP = 24
};

/* Draws the graph of a request number; the graph's result (16 and unknown numbers: 0). */
int dispatch_graph_request(int request);

/* 0 when issued; 1 without a correlation matrix, a template string or pool memory. */
int plot_polychoric_heat_map(ProcState *state);

/* The scree graph, and with an unpack request the variance-explained graph, of
   the eigenvalue table printed last (group g of the BY group). */
void plot_scree_and_variance(ProcState *state, int group);

#endif
