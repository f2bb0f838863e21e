/* Item fit of a fitted model: the observed and expected proportions of each item's
   responses in score groups, with their chi-square statistics. */
#ifndef VEK_ENGINE_ITEM_FIT_H
#define VEK_ENGINE_ITEM_FIT_H

#include "include/engine_interface.h"

/* 0 when the item-fit table was built; 1 otherwise. */
int build_item_fit(EngineInstance *instance);

#endif
