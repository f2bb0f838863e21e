/* The output operations the run calls, filled in from the output's own routines. */
#include "front/run/run_output.h"

#include "output/datasets/output_datasets.h"
#include "output/graphs/graph_requests.h"
#include "output/objects/output_context.h"
#include "output/tables/engine_tables.h"
#include "output/tables/report_tables.h"

// Gathers the output layer's routines in one constant table, so the run reaches them through
// kRunOutput's members. The entries are positional: each must stay in the place where RunOutput
// declares its member, or a call reaches another routine.
const RunOutput kRunOutput = {
    create_output_context,
    open_output_folder,
    close_output_folder,
    print_engine_table,
    print_convergence_status,
    report_fit_results,
    write_scores_dataset,
    write_scores_score_only,
    write_model_dataset,
    copy_model_dataset,
    print_item_statistics,
    print_polychoric_corr_matrix,
    dispatch_graph_request,
    print_eigenvalues_and_scree,
    print_slope_matrix,
    print_factor_cov,
    iteration_history_callback,
};
