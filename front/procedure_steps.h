/* The steps that the procedure run, its set-up and its cleanup call, each owned by
   the part of the front end or the output that builds it. */
#ifndef VEK_FRONT_PROCEDURE_STEPS_H
#define VEK_FRONT_PROCEDURE_STEPS_H

#include <cstdint>

#include "front/proc_state.h"
#include "host/api/mod_catcodes.h"

struct StatementGrammar;

/* Statements. */
void create_statement_context(void);
StatementGrammar *build_statement_grammar(void);
int run_host_parser(StatementGrammar *grammar, void *argument);
void *statement_context_root(void);   /* the ParseTree root the parse left */
int statement_context_status(void);   /* the parse status (16 bits) */
int process_statements(ProcState *state);

/* Statement steps built with the model structure and the model data set reader.
   The model data set reader returns nonzero after a failure; the others raise
   return_code. */
int read_model_dataset(ProcState *state);
void build_model_scopes(ProcState *state);
void number_named_parameters(ProcState *state);

/* What the role set-up reads of the input model that read_model_dataset built. */
struct InputModelRoles {
  int factor_count;
  int descending;
  int response_order;              /* 'D', 'M', 'F' or 'I' */
  uint8_t covariance_specified;
  uint8_t free_latent_covariances;
  uint8_t exploratory;
  int item_count;
  const char *group_name;          /* null without a group variable */
  int group_name_length;
};
/* 0 when an input model has been read. */
int input_model_roles(ProcState *state, InputModelRoles *roles);
/* Name (trimmed length) and ResponseModel code of item i; null past the last. */
const char *input_model_item(ProcState *state, int item, int *length, int *model_code);
/* Name (trimmed length) of factor k; null past the last. */
const char *input_model_factor(ProcState *state, int factor, int *length);
/* Makes the run's factor structure from the input model's factor names (entries
   and texts in the main pool); 0, or 1 when memory runs out. */
int attach_model_factors(ProcState *state, NameEntry *factors, int count);

/* Variable roles: first variable of a role list, or -1; its label when given. */
enum RoleKind { ROLE_LIST_VAR, ROLE_LIST_FREQ, ROLE_LIST_WEIGHT, ROLE_LIST_ID, ROLE_LIST_GROUP, ROLE_LIST_BY };
int role_list_count(ProcState *state, RoleKind role);
const int *role_list_variables(ProcState *state, RoleKind role);
const char *role_list_label(ProcState *state, RoleKind role, int *length);

/* Items, levels and the observation feed. */
int register_level_variable(int variable_number, int role, LevelVariableDesc *descriptor,
                            int *buffer_offset);
int read_observations_callback(LevelsInstance *instance, void *destination, int64_t *count,
                               int64_t wanted, int stride);
int read_coded_callback(LevelsInstance *instance, HostCodedColumn *columns, int column_count, int64_t *count,
                        int64_t wanted);
enum { LEVEL_VARIABLE_DESC_BYTES = 656 };

/* Journal printing, BY synchronisation, format pool. */
int print_journal(int file, Journal *journal, int flags);
int zbysync(HostDataSet *first, HostDataSet *second, int listrc);
FormatPool *create_format_pool(HostDataSet *data_set, int *numbers, int count, int entries,
                               int *status);
void free_format_pool(FormatPool **pool);
void *format_pool_entries(FormatPool *pool);

/* BY groups. */
int prepare_by_group(ProcState *state);
/* QFAC, QMAX and QMIN by the model's factor count, unless the PROC statement gave them. */
void apply_quadrature_defaults(ProcState *state);
void keep_first_group_input_model(ProcState *state);
void clear_group_records(ProcState *state);

/* Output. */
int create_output_context(ProcState *state);
void print_engine_table(int code);
int print_convergence_status(void);
int report_fit_results(ProcState *state);
int write_scores_dataset(void);
int write_scores_score_only(void);
int write_model_dataset(void);
int copy_model_dataset(void);

#endif
