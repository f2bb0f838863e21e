/* One group's items as the item kernels take them, and its latent distribution and
   latent parameter numbers: the single-group arrays of the ModelBlock and the state,
   or a group's GroupRecord and GroupWork. */
#ifndef VEK_ENGINE_GROUP_ITEMS_H
#define VEK_ENGINE_GROUP_ITEMS_H

#include <cstdint>

#include "engine/kernels/item_kernels.h"

struct EngineState;
struct LatentDistribution;

struct GroupItems {
  int item_count;
  int factor_count;
  const int32_t *levels;                /* categories of each item in this group */
  const int *links;                     /* per item; null: default_link */
  int default_link;
  /* Single group: every item's intercept numbers one after the other (one per
     category) and the slopes of item i at i * F. */
  const int32_t *flat_intercepts;
  const int32_t *flat_slopes;
  /* Several groups: per item. */
  int32_t *const *intercept_rows;
  int32_t *const *slope_rows;
  int32_t *const *code_maps;            /* the pooled category of each group category */
  const int32_t *guessing;
  const int32_t *ceiling;
  const int32_t *mean_numbers;          /* F */
  const int32_t *cov_numbers;           /* F(F+1)/2, packed by rows */
  LatentDistribution *latent;
  LatentDistribution *estep_latent;
};

/* Groups the passes see: 1 unless the model has several groups. */
int likelihood_group_count(const EngineState *state);
void group_items(EngineState *state, int g, GroupItems *out);

/* The kernel view of item i; flat_offset is the first intercept of the item in
   the single-group array (the sum of the categories of the items before it). */
inline KernelItem kernel_item(const GroupItems &group, int i, int flat_offset) {
  KernelItem item;
  item.categories = group.levels[i];
  item.link = group.links != nullptr ? group.links[i] : group.default_link;
  item.guessing = group.guessing[i];
  item.ceiling = group.ceiling[i];
  if (group.intercept_rows != nullptr) {
    item.intercepts = group.intercept_rows[i];
    item.slopes = group.slope_rows[i];
    item.recode = 1;
    item.code_map = group.code_maps[i];
  } else {
    item.intercepts = group.flat_intercepts + flat_offset;
    item.slopes = group.flat_slopes + static_cast<long>(i) * group.factor_count;
    item.recode = 0;
    item.code_map = nullptr;
  }
  return item;
}

#endif
