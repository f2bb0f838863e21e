/* Pieces of read_proc_options kept in their own files: the INMODEL= conflicts
   and the plot requests with their curve ranges. */
#ifndef VEK_FRONT_OPTION_READING_H
#define VEK_FRONT_OPTION_READING_H

#include "front/proc_state.h"
#include "platform/statement_records.h"

/* Message 1427 for each model statement that INMODEL= makes the step ignore. */
void report_statements_ignored_with_inmodel(StatementNode *proc);
/* Message 1438 when the step has a SCORE statement. */
void note_score_statement(StatementNode *proc);
/* The given message when INMODEL= is present and the option was given. */
void note_inmodel_conflict(const ProcState *state, bool given, int message);

/* Plot flags, FUZZ and the curve ranges; 1 after message 1433 or 1434. */
int read_plot_options(ProcState *state, const StatementNode *proc);

/* Print flags other than the plots, and the priors with NOPRIOR. */
void read_print_options(ProcState *state, const StatementNode *proc);
void read_prior_options(ProcState *state, const StatementNode *proc);

#endif
