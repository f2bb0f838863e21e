/* The scree and variance-explained graphs of a group's eigenvalues, drawn from
   the graph data that the eigenvalue table's binding handed back. Unpacked, the
   scree plot and the variance plot are two graphs; otherwise one graph shows both. */
#include "front/host_calls/host_calls.h"
#include "output/graphs/graph_objects.h"
#include "output/graphs/graph_requests.h"
#include "output/objects/output_context.h"

namespace {

// Issues the graphs of one group from context->eigen_graph_data, which it reads but does not fill,
// so the binding of that group's eigenvalue table has to come first. Two print flags choose
// between the one-graph and the two-graph route. On either route a GraphCall is begun, given its
// variables and then issued, in that order.
enum {
  MSG_SCREE = 710,
  MSG_VARIANCE = 711,
  MSG_SCREE_AND_VARIANCE = 712,
  MSG_VARIANCE_LABEL = 713,
  MSG_VARIANCE_GROUP = 716,
  MSG_SCREE_GROUP = 718,
  MSG_GROUP_CONTENTS = 1203,
  SCREE_UNPACKED = 1,
  SCREE_WITH_VARIANCE = 2
};

// Indexes the group array without a check, so the array must exist and g must be in range. The
// callers below ask for it only when several is true, which settles the first condition.
HostString group_message(const ProcState *state, int number, int g) {
  const ModelBlock &block = state->model_block;
  const GroupRecord &group = state->group_model.groups[g];
  return host_message_string_args(PROC_MESSAGE_CATALOGUE, number, block.group_var_name_length, block.group_var_name,
                                  group.value_length, group.value_text);
}

HostString message(int number) { return host_message_string(PROC_MESSAGE_CATALOGUE, number); }

}  // namespace

void plot_scree_and_variance(ProcState *state, int g) {
  OutputContext *context = state->output_context;
  if (context == nullptr) return;
  const bool several = state->group_model.group_count > 1 && state->group_model.groups != nullptr;
  const uint8_t *flags = state->model_block.print_flags;
  const bool unpacked = flags[PRINT_UNPACK] != 0 || flags[PRINT_SCREE_UNPACK] != 0;
  HostObject *manager = context->manager;
  GraphCall graph;
  if (!unpacked) {
    // The number becomes part of the template path: ScreePlot2 for the combined graph, ScreePlot1
    // for the scree plot alone.
    begin_graph_call(&graph, graph_text("ScreePlot"), message(MSG_SCREE_AND_VARIANCE), nullptr,
                     graph_numbered_text("Ordo.VEK.Graphics.ScreePlot%d", SCREE_WITH_VARIANCE),
                     context->eigen_graph_data);
    graph_variable_string(&graph, "_title", several ? group_message(state, MSG_GROUP_CONTENTS, g) : nullptr);
    graph_variable_string(&graph, "_ptitle", nullptr);
    issue_graph(manager, &graph);
    return;
  }
  // Only a single group gets a folder of its own here; with several groups the pointer stays null
  // and the close at the end does nothing.
  HostObject *folder = several ? nullptr : open_output_folder(context, "ScreeAndVarExp", MSG_SCREE_AND_VARIANCE);
  begin_graph_call(&graph, graph_text("ScreePlot"), message(MSG_SCREE), nullptr,
                   graph_numbered_text("Ordo.VEK.Graphics.ScreePlot%d", SCREE_UNPACKED), context->eigen_graph_data);
  graph_variable_string(&graph, "_title", nullptr);
  graph_variable_string(&graph, "_ptitle", several ? group_message(state, MSG_SCREE_GROUP, g) : message(MSG_SCREE));
  issue_graph(manager, &graph);

  // The same GraphCall variable serves both graphs, so the scree plot must be issued before the
  // variance plot is begun in it.
  begin_graph_call(&graph, graph_text("VariancePlot"), message(MSG_VARIANCE_LABEL), message(MSG_VARIANCE),
                   graph_text("Ordo.VEK.Graphics.VariancePlot"), context->eigen_graph_data);
  graph_variable_string(&graph, "_title",
                        several ? group_message(state, MSG_VARIANCE_GROUP, g) : message(MSG_VARIANCE));
  issue_graph(manager, &graph);
  close_output_folder(folder);
}
