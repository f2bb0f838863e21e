/* The statement step of set-up: PROC options, the role lists from the statements
   or from an INMODEL= model data set, and the statement lookup they share. */
#ifndef VEK_FRONT_STATEMENT_STEPS_H
#define VEK_FRONT_STATEMENT_STEPS_H

#include "front/proc_state.h"
#include "front/run/procedure_steps.h"
#include "host/api/statement_records.h"

/* 0, or 1 when DATA= is missing, a curve range is invalid, or score-only mode
   has no OUT=. */
int read_proc_options(ProcState *state);

/* 1 and the first node from first on whose 8-byte keyword equals keyword. */
int find_statement(const char *keyword, StatementNode *first, StatementNode **node);

/* Errors raise return_code (2000, or 1016 when memory runs out). */
void setup_roles_from_statements(ProcState *state);
/* 0, or 1 after a reported error or a failed allocation. */
int setup_roles_from_model_dataset(ProcState *state);

/* Where the model-data-set path reads the input model: the accessors of
   procedure_steps.h, or another source of the same answers. */
struct InputModelSource {
  int (*roles)(ProcState *state, InputModelRoles *roles);
  const char *(*item)(ProcState *state, int item, int *length, int *model_code);
  const char *(*factor)(ProcState *state, int factor, int *length);
};
int setup_roles_from_model_source(ProcState *state, const InputModelSource &source);

#endif
