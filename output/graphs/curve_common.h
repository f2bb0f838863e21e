/* What the item characteristic and information curves share: the panel layout
   by number of items, the trait points, the fitted item values from the engine
   and the item's response functions evaluated through the curve functions. */
#ifndef VEK_OUTPUT_CURVE_COMMON_H
#define VEK_OUTPUT_CURVE_COMMON_H

#include "front/proc_state.h"
#include "include/item_work.h"

enum {
  CURVE_POOL_FAILED = 1016,
  CURVE_NO_DATA = 1,
  CURVE_PANEL_SLOTS = 6 /* the most items a panel holds */
};

struct CurvePanelLayout {
  int rows;
  int columns;
  int per_panel;
  int panels;
};

CurvePanelLayout curve_panel_layout(int items);
/* First and one past the last item of panel p. */
int curve_panel_first(const CurvePanelLayout &layout, int panel);
int curve_panel_end(const CurvePanelLayout &layout, int panel, int items);
/* "_height" of a panel graph: a single row of two is drawn lower. */
const char *curve_panel_height(const CurvePanelLayout &layout);

/* The trait grid runs from the lower bound by repeated additions of this step
   while it does not pass the upper bound. */
inline constexpr double CURVE_TRAIT_STEP = 0.1;

/* The engine's ItemWork array, or null when there is no instance, no get_info or
   no array. */
const ItemWork *curve_item_work(ProcState *state);

/* Category k's probability and information contribution of item i at theta. */
double curve_category_probability(const ModelBlock &block, int i, const ItemWork &work, int k, double theta);
double curve_category_information(const ModelBlock &block, int i, const ItemWork &work, int k, double theta);

/* A block of count elements of size bytes from the BY pool; null when it has no memory. */
void *curve_pool_block(ProcState *state, size_t count, size_t size);
void curve_pool_release(ProcState *state, void *block);

/* Host string of an item's trimmed name. */
HostString curve_item_name(const ModelBlock &block, int i);

#endif
