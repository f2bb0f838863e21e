/* The output the run produces, as one record of operations: set-up makes the
   output context, the BY-group steps open folders and print tables and graphs,
   write the output data sets and hand the engine the iteration history. The output
   fills the record in, so the run names no output header. */
#ifndef VEK_FRONT_RUN_RUN_OUTPUT_H
#define VEK_FRONT_RUN_RUN_OUTPUT_H

#include "front/proc_state.h"
#include "platform/host_objects.h"

struct RunOutput {
  int (*create_output_context)(ProcState *state);
  /* A folder under the output manager; null when it could not be made. */
  HostObject *(*open_output_folder)(OutputContext *context, const char *name, int label_message);
  void (*close_output_folder)(HostObject *folder);
  void (*print_engine_table)(int code);
  int (*print_convergence_status)(void);
  int (*report_fit_results)(ProcState *state);
  int (*write_scores_dataset)(void);
  int (*write_scores_score_only)(void);
  int (*write_model_dataset)(void);
  int (*copy_model_dataset)(void);
  int (*print_item_statistics)(ProcState *state);
  int (*print_polychoric_corr_matrix)(ProcState *state);
  /* Draws the graph of a request number; the graph's result (16 and unknown numbers: 0). */
  int (*dispatch_graph_request)(int request);
  int (*print_eigenvalues_and_scree)(ProcState *state);
  int (*print_slope_matrix)(ProcState *state);
  int (*print_factor_cov)(ProcState *state);
  /* The engine's callback for each iteration of the fit. */
  void (*iteration_history)(ProcState *state, const IterationRecord *record);
};

extern const RunOutput kRunOutput;

#endif
