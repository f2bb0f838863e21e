/* Per-worker scratch of the likelihood, scoring, adaptive and item-fit passes. */
#ifndef VEK_ENGINE_PASS_WORK_RECORDS_H
#define VEK_ENGINE_PASS_WORK_RECORDS_H

struct EngineState;

/* One node work record per worker of a pass over the pattern table, and (with
   adaptive quadrature, scores or item fit) one ScoreWork per worker of the larger
   of the pattern and raw-row passes. Counts go to node_work_count and
   score_work_count; workers index the records by their worker index. 0, or
   MSG_OUT_OF_MEMORY after reporting it. */
int allocate_pattern_and_score_records(EngineState *state);

#endif
