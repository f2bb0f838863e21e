/* What the starting-value steps keep in the engine state besides the fields the
   state already names: worker counts of the passes, the per-group category maps of
   the pair-table pass and the per-pair outcomes of the polychoric pass. */
#ifndef VEK_ENGINE_STARTING_WORK_H
#define VEK_ENGINE_STARTING_WORK_H

#include <cstdint>

struct StartingWork {
  int pair_count;                 /* n(n-1)/2 */
  int pair_offset_copy_count;     /* copies in EngineState.pair_offset_copies: one per worker */
  int max_pair_cells;             /* largest pooled table, L_i L_j */
  int *category_start;            /* n + 1: first slot of each item in a category map */
  int **group_category_position;  /* per group: category -> position among the group's present ones, or -1 */
  /* The slice of pairs the pair-table pass counts now: the pairs (i, j) with i in
     [slice_first_item, slice_end_item), whose cells are contiguous in every family. */
  int slice_first_item;
  int slice_end_item;
  int *slice_first_cell;          /* per family (pooled, then each group): the slice's first cell */
};

#endif
