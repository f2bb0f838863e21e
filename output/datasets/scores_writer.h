/* The OUT= data set: its writer, shared by the BY groups of the run, and how a BY
   group's rows are written and accounted for. */
#ifndef VEK_OUTPUT_SCORES_WRITER_H
#define VEK_OUTPUT_SCORES_WRITER_H

#include "front/proc_state.h"

/* Messages of the OUT= writers (catalogue 978). */
enum {
  MSG_SCORES_UNKNOWN_GROUP = 1440,
  MSG_SCORES_UNKNOWN_CATEGORY = 1441,
  MSG_SCORES_NO_RESPONSE = 1442,
  MSG_SCORES_TYPE_DIFFERS = 1446,
  MSG_SCORES_GROUP_FAILED = 1460,
  MSG_SCORES_MISSING_COUNT = 1461,
  MSG_SCORES_EXTREME_COUNT = 1462,
  MSG_SCORES_WRITER_FAILED = 1465,
  MSG_SCORES_ALL_MISSING = 1501
};

/* The writer with DATA='s variables and one numeric column per factor, bound to
   state->options.out_scores; made by the first BY group that writes OUT=. False
   when OUT= cannot be written (reported once). */
bool open_scores_writer(ProcState *state);

/* What a BY group wrote to OUT=. */
struct ScoreRowCounts {
  long long rows;
  long long missing;  /* some score missing */
  long long scoreless; /* every score missing */
  long long extreme;  /* ML scores of an extreme pattern */
};

/* Writes the current DATA= observation with the scores in out_scores, a score
   that is not finite as missing; false when the write failed (the host has
   reported it). */
bool write_score_row(ProcState *state, ScoreRowCounts *counts);

/* The notes that count the group's rows without computed scores; a warning, and
   the return code raised, when no row got any score. */
void report_score_counts(ProcState *state, const ScoreRowCounts &counts);

/* A whole BY group without scores: message and return code. */
void report_group_not_scored(ProcState *state);

#endif
