/* Ascending sort of doubles that moves a companion integer array along. */
#ifndef VEK_ENGINE_SORT_WITH_INDEX_H
#define VEK_ENGINE_SORT_WITH_INDEX_H

#include <cstdint>

/* Sorts keys[lo..hi] ascending and moves companion (when not null) along: 0, or 1
   when its stack of pending ranges is full. */
int sort_with_index(double *keys, int32_t *companion, int lo, int hi);

#endif
