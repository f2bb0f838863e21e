/* Steps of the BY-group preparation owned by the model data set path and by the
   descriptive output. */
#ifndef VEK_FRONT_BY_GROUP_STEPS_H
#define VEK_FRONT_BY_GROUP_STEPS_H

#include "front/proc_state.h"

/* Model data set path. */
int read_model_parameters(ProcState *state);
int read_model_priors(ProcState *state);
/* Copies the input model's covariance-specified and free-covariance flags. */
void copy_input_model_covariance_flags(ProcState *state);
int check_inmodel_against_data(ProcState *state);
int number_input_model_parameters(ProcState *state);
int build_scoring_model(ProcState *state);
/* At a BY group's end: forgets the input model's table and the scoring model,
   which lived in the group's pool. */
void clear_input_model_group_records(ProcState *state);

/* Descriptive output. */
int print_item_statistics(ProcState *state);
int print_polychoric_corr_matrix(ProcState *state);
/* Draws the graph of a request number; the graph's result (16 and unknown numbers: 0). */
int dispatch_graph_request(int request);
int print_eigenvalues_and_scree(ProcState *state);
int print_slope_matrix(ProcState *state);
int print_factor_cov(ProcState *state);

#endif
