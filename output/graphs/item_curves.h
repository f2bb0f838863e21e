/* Item characteristic, item information and test information curves of a model
   with one factor and one group; each returns 0, 1 or 1016 (no BY-pool memory). */
#ifndef VEK_OUTPUT_ITEM_CURVES_H
#define VEK_OUTPUT_ITEM_CURVES_H

#include "front/proc_state.h"

int plot_item_characteristic_curves(ProcState *state);
int plot_item_information_curves(ProcState *state);
int plot_test_information_curve(ProcState *state);

#endif
