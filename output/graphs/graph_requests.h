/* The graphs requested by number through the graph dispatcher, and the polychoric
   heat map it draws for the BY-group preparation. */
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

/* 0 when issued; 1 without a correlation matrix, a template string or pool memory. */
int plot_polychoric_heat_map(ProcState *state);

/* The scree graph, and with an unpack request the variance-explained graph, of
   the eigenvalue table printed last (group g of the BY group). */
void plot_scree_and_variance(ProcState *state, int group);

#endif
