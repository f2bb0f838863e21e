/* Factor scores: the score pass over the raw-row table after a fit, the cursor that
   hands its rows to the OUT= writer, and the scoring of single observations from a
   stored model (score-only mode). */
#ifndef VEK_ENGINE_FACTOR_SCORES_H
#define VEK_ENGINE_FACTOR_SCORES_H

#include <cstdint>

#include "include/engine_interface.h"

struct EngineState;
struct ScoringSetup;
struct RowTable;

/* The convergence criteria of every score search, in minsolve's order: the score
   equation's gradient at most 1e-7 in every element, and no GCONV (1e-8 of |f| let
   the searches stop at gradients near 1e-3, scores 1e-4 short of the mode). */
const double *score_search_criteria();

/* Method slot 5: rotated solution into the estimates, then the score pass with the
   model's method; 0, or -1 when the row pass could not run. */
int compute_scores(EngineInstance *instance);

/* The score pass alone with the method already in state->score_pass_method; warn
   says whether rows without computed scores are reported. 0, or -1. */
int run_score_pass(EngineState *state, RowTable **table_holder, uint8_t warn);
int run_score_pass_entry(EngineState *state, RowTable **table_holder, uint8_t warn);

/* Worker and merge of the score pass: the accumulator is one double, nonzero when
   some row got no computed score. */
void factor_score_worker(void *accumulator);
void merge_add_scalar(void *destination, const void *source);

/* Method slots 7 and 10: the score block of the next raw row (factor count
   doubles, overwritten by the next call), or null at the end; end_score_rows
   closes an iteration left early. */
double *next_score_row(EngineInstance *instance);
int end_score_rows(EngineInstance *instance);

/* Method slots 8 and 9 (score-only mode). prepare_scoring: 0, 1 when a work area
   cannot be had, or the status of the Gauss-Hermite rule for EAP.
   score_observation: 0 when scores were computed, 1 when they were set missing
   or no optimizer could be had. */
int prepare_scoring(EngineInstance *instance);
int score_observation(EngineInstance *instance, double *record);

#endif
