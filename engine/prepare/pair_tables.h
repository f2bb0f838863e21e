/* Item-pair contingency tables: the pair layout (pooled and per group), the
   threaded pass over the pattern table that counts them, and its merge. */
#ifndef VEK_ENGINE_PAIR_TABLES_H
#define VEK_ENGINE_PAIR_TABLES_H

#include "engine/prepare/pair_counts.h"

struct EngineState;

/* Lays out the pooled and group tables, sizes the polychoric scratch, runs the
   pair-table pass and copies the counts into the cell arrays. 0, or
   MSG_OUT_OF_MEMORY after reporting it. */
int build_pair_tables(EngineState *state);

/* Worker and merge of the pair-table pass. Pooled cell (r, c) of pair (i, j)
   counts category r of item j with category c of item i; group tables count the
   positions among the group's present categories. Weights are not applied. */
void accumulate_pair_table_rows(void *accumulator);
void merge_pair_table_counts(void *destination, const void *source);

#endif
