/* Identical item-pair tables found before the polychoric solutions: a solution
   depends only on its table and tolerance, so each distinct table is solved once
   and its outcome serves every pair with that table. */
#ifndef VEK_ENGINE_DISTINCT_PAIR_TABLES_H
#define VEK_ENGINE_DISTINCT_PAIR_TABLES_H

#include <cstdint>

struct EngineState;
struct PairTables;

/* The family of the pooled tables; groups are families 0, 1, ... */
constexpr int POOLED_FAMILY = -1;

const PairTables &family_tables(const EngineState *state, int family);
const int32_t *family_levels(const EngineState *state, int family);

/* Where the first pair with a distinct table lies. */
struct DistinctPairTable {
  uint64_t hash;
  int32_t family;
  int32_t item_i;
  int32_t item_j;
};

/* Tasks are the pairs of every family in order: pooled pairs first, then each
   group's, each family's pairs in pair-number order. */
struct DistinctPairTables {
  DistinctPairTable *tables; /* count of them, in order of first appearance */
  int32_t *of_task;          /* per task: its distinct table */
  int32_t *slots;            /* open-addressing index: distinct table + 1, or 0 */
  int64_t slot_count;        /* a power of two, at least twice count */
  int count;
};

/* Finds the distinct tables of the tasks of `families` families (1 + the group
   count of a multi-group model). Pooled and group tables never share an entry,
   as they are solved to different tolerances. False when memory ran out. */
bool find_distinct_pair_tables(EngineState *state, int families, DistinctPairTables *distinct);

/* Frees what find_distinct_pair_tables allocated. */
void release_distinct_pair_tables(EngineState *state, DistinctPairTables *distinct);

#endif
