/* The graph dispatcher: runs the graph of a request number for the running
   procedure, found through the host's slots. */
#include "front/host_calls/module_globals.h"
#include "output/graphs/graph_requests.h"
#include "output/graphs/item_curves.h"

int dispatch_graph_request(int request) {
  ProcState *state = current_proc_state();
  if (state == nullptr) return 0;
  switch (request) {
    case GRAPH_REQUEST_ITEM_CHARACTERISTIC: return plot_item_characteristic_curves(state);
    case GRAPH_REQUEST_TEST_INFORMATION: return plot_test_information_curve(state);
    case GRAPH_REQUEST_ITEM_INFORMATION: return plot_item_information_curves(state);
    case GRAPH_REQUEST_POLYCHORIC_HEAT_MAP: return plot_polychoric_heat_map(state);
    default: return 0; /* GRAPH_REQUEST_NONE and numbers no caller passes draw nothing */
  }
}
