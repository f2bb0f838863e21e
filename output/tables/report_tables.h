/* The procedure's own tables that the run and the BY-group preparation print:
   iteration history, convergence status, matrices, eigenvalues and item statistics,
   with the sort and ranking helpers of the item-statistics pass; and the report
   after a fit. */
#ifndef VEK_OUTPUT_REPORT_TABLES_H
#define VEK_OUTPUT_REPORT_TABLES_H

#include <cstdint>

#include "front/proc_state.h"
#include "front/statements/option_codes.h"

/* Called by the engine once per iteration or EM cycle, and with null when the fit ends. */
void iteration_history_callback(ProcState *state, const IterationRecord *record);
int print_convergence_status(void);
/* The fit statistics, item fit, estimates and graphs after a successful fit. */
int report_fit_results(ProcState *state);

/* Matrices; 0, or 1 when the engine has no matrix or a label buffer cannot be had.
   The slope and factor-covariance routines print the initial form while the state's
   initial-estimates marker is set. */
int print_slope_matrix(ProcState *state);
int print_factor_cov(ProcState *state);
int print_rotated_factor_cov(ProcState *state);
int print_polychoric_corr_matrix(ProcState *state);

int print_eigenvalues_and_scree(ProcState *state);
/* One row of the eigenvalue table: row i of n eigenvalues; sum is 0 when the table
   has no proportions; cumulative carries the running proportion between rows. */
struct EigenvalueRow {
  double eigenvalue;
  double difference;
  double proportion;
  double cumulative;
};
void eigenvalue_row(const double *eigenvalues, int n, int i, double sum, double *cumulative, EigenvalueRow *row);

enum { ITEMSTAT_MAX_PARTITIONS = 5 };

/* 0 when the statistics are computed, 1 when not (after a message, or no memory). */
int compute_item_statistics(ProcState *state);
int print_item_statistics(ProcState *state);
/* The record that holds group g's statistics: the GroupRecord with several groups,
   the state's own record with one. */
GroupRecord *item_statistics_group(ProcState *state, int group);
/* The item records that hold group g's item statistics. */
ItemRecord *item_statistics_items(ProcState *state, int group);

/* Sorts values[first..last] ascending, moving companion's entries along (companion
   may be null); 1 when the stack of pending ranges would overflow. */
int sort_doubles_with_companion(double *values, double *companion, int first, int last);
/* Ranks of sorted values under a TiesCode; count is at least 1. */
void assign_ranks_with_ties(int ties, const double *sorted, double *ranks, int64_t count);
/* Length up to the first NUL byte, 0 for null. */
int char_value_length(const char *text);

#endif
