/* Item-pair tables counted exactly: the used rows of the pattern table as bit sets
   of their item categories, ordered by group and frequency, and each pair's cells
   as popcounts of their intersections (or, for pairs of many cells, a tally of the
   rows), in 64-bit integers. */
#ifndef VEK_ENGINE_PAIR_COUNTS_H
#define VEK_ENGINE_PAIR_COUNTS_H

struct EngineState;

/* Pair (i, j), 0 <= j < i < n, is number i(i-1)/2 + j. */
inline int pair_number(int i, int j) { return i * (i - 1) / 2 + j; }

/* Fills the laid-out pooled and group tables of build_pair_tables. 1 when they
   are counted; 0 when a used row's frequency is not a whole number or the
   frequencies add up to 2^53 or more (the row pass counts them then: its sums in
   doubles depend on their order); -1 when memory ran out. */
int count_pairs_exactly(EngineState *state);

#endif
