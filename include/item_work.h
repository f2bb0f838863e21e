/* ItemWork: the engine's per-item results that the front end reads through
   INFO_ITEM_WORK for its item curves: the ceiling and guessing values, the
   intercept or threshold records and the slope records of one item. */
#ifndef VEK_INCLUDE_ITEM_WORK_H
#define VEK_INCLUDE_ITEM_WORK_H

#include "include/param_record.h"

struct ItemWork {
  ParamRecord ceiling;      /* upper asymptote */
  ParamRecord guessing;     /* lower asymptote */
  ParamRecord *thresholds;  /* one per category */
  ParamRecord *slopes;      /* one per factor */
  double *threshold_estimates;  /* one per category each */
  double *threshold_std_errors;
  double *threshold_p_values;
};
static_assert(sizeof(ItemWork) == 2 * sizeof(ParamRecord) + 5 * sizeof(void *), "ItemWork layout");

#endif
