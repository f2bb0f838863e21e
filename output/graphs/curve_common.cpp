/* Panel layout, trait grid and item response functions of the item curves. */
#include "output/graphs/curve_common.h"

#include "front/host_calls/host_calls.h"
#include "output/graphs/curve_functions.h"

namespace {

struct LayoutRow {
  int largest_item_count; /* this row applies up to that many items */
  // per_panel, not rows times columns, sets the number of panels and the item range of each. The
  // one-item row has a single cell but a per_panel of 2, which does no harm because that row is
  // chosen only for at most one item.
  int rows, columns, per_panel;
};
/* One or two items sit side by side; up to six share one panel; seven and eight
   make panels of four so the last panel is not left nearly empty. */
const LayoutRow kLayouts[] = {
    {1, 1, 1, 2}, {2, 1, 2, 2}, {4, 2, 2, 4}, {6, 2, 3, 6}, {8, 2, 2, 4},
};
// The fallback for more than eight items; its zero item count is never compared.
const LayoutRow kManyItems = {0, 2, 3, 6};

}  // namespace

CurvePanelLayout curve_panel_layout(int items) {
  LayoutRow chosen = kManyItems;
  // The first row that fits wins, so kLayouts must stay in ascending order of item count.
  for (const LayoutRow &row : kLayouts) {
    if (items <= row.largest_item_count) {
      chosen = row;
      break;
    }
  }
  CurvePanelLayout layout{chosen.rows, chosen.columns, chosen.per_panel, 1};
  // Rounds up so that a partly filled last panel is counted: 7 items at 4 per panel give (7 + 3) /
  // 4 = 2, and 13 items at 6 give 18 / 6 = 3.
  if (items > chosen.per_panel) layout.panels = (items + chosen.per_panel - 1) / chosen.per_panel;
  return layout;
}

int curve_panel_first(const CurvePanelLayout &layout, int panel) { return panel * layout.per_panel; }

int curve_panel_end(const CurvePanelLayout &layout, int panel, int items) {
  // The last panel may be short: with 9 items at 6 per panel, panel 1 would end at 12 and is cut
  // to 9, so it holds items 6 to 8.
  const int end = (panel + 1) * layout.per_panel;
  return end < items ? end : items;
}

const char *curve_panel_height(const CurvePanelLayout &layout) {
  return layout.rows == 1 && layout.columns == 2 ? "360" : "defaultdesignheight";
}

const ItemWork *curve_item_work(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->get_info == nullptr) return nullptr;
  // Starts as null so that a get_info call that stores nothing yields null, which callers must
  // check for.
  const ItemWork *work = nullptr;
  instance->methods->get_info(instance, INFO_ITEM_WORK, &work, nullptr, 0);
  return work;
}

// work must be the entry of the same item i, since the category count comes from the block and the
// thresholds from work. Only the first slope enters. The partial credit branch takes no link and
// returns a missing value when an exponent would overflow.
double curve_category_probability(const ModelBlock &block, int i, const ItemWork &work, int k, double theta) {
  const ItemRecord &item = block.items[i];
  const double slope = work.slopes[0].value;
  if (block.partial_credit_family != 0)
    return curve_partial_credit_category_probability(k, item.category_count, slope, theta, work.thresholds,
                                                     work.ceiling.value, work.guessing.value);
  return curve_graded_category_probability(k, item.category_count, item.link, slope, theta, work.thresholds,
                                           work.ceiling.value, work.guessing.value);
}

// Chooses the model as the probability does; the partial credit result is also missing when the
// sum of its terms is too small or too large to divide by.
double curve_category_information(const ModelBlock &block, int i, const ItemWork &work, int k, double theta) {
  const ItemRecord &item = block.items[i];
  const double slope = work.slopes[0].value;
  if (block.partial_credit_family != 0)
    return curve_partial_credit_category_information(k, item.category_count, slope, theta, work.thresholds,
                                                     work.ceiling.value, work.guessing.value);
  return curve_graded_category_information(k, item.category_count, item.link, slope, theta, work.thresholds,
                                           work.ceiling.value, work.guessing.value);
}

void *curve_pool_block(ProcState *state, size_t count, size_t size) {
  HostPool *pool = state->by_pool;
  if (pool == nullptr) return nullptr;
  // A count of zero still asks for one element, so null is not the result of an empty request.
  return pool->pool_alloc(pool, (count > 0 ? count : 1) * size, ALLOC_ZEROED);
}

// The block must come from the BY pool that is current now; null is ignored, so cleanup can pass
// blocks that were never obtained.
void curve_pool_release(ProcState *state, void *block) {
  if (block != nullptr && state->by_pool != nullptr) state->by_pool->pool_free(state->by_pool, block);
}

HostString curve_item_name(const ModelBlock &block, int i) {
  return host_make_string(block.items[i].name, block.items[i].name_length);
}
