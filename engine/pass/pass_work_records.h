/* The per-worker records of the threaded passes: node work records of the
   likelihood passes and ScoreWork records of the scoring, adaptive and item-fit
   passes. */
#ifndef VEK_ENGINE_PASS_WORK_RECORDS_H
#define VEK_ENGINE_PASS_WORK_RECORDS_H

struct EngineState;

/* Needs the parameter vector and the tables of read_data; 0, or MSG_OUT_OF_MEMORY
   after reporting it. */
int allocate_pattern_and_score_records(EngineState *state);

#endif
