/* Category probabilities and category information of one item at one trait value,
   for the item curves of a one-factor model: graded and two-category items
   (logit or probit link, lower and upper asymptotes) and items of the partial
   credit family (divide-by-total form). */
#ifndef VEK_OUTPUT_CURVE_FUNCTIONS_H
#define VEK_OUTPUT_CURVE_FUNCTIONS_H

#include "include/param_record.h"

/* k is the 0-based category, K the number of categories; thresholds are the
   item's threshold records (K - 1 used by graded items, K step values by partial
   credit items); ceiling u and guessing g are the asymptotes. */
double curve_graded_category_probability(int k, int K, int link, double slope, double trait,
                                         const ParamRecord *thresholds, double ceiling, double guessing);
double curve_graded_category_information(int k, int K, int link, double slope, double trait,
                                         const ParamRecord *thresholds, double ceiling, double guessing);
double curve_partial_credit_category_probability(int k, int K, double slope, double trait,
                                                 const ParamRecord *thresholds, double ceiling, double guessing);
double curve_partial_credit_category_information(int k, int K, double slope, double trait,
                                                 const ParamRecord *thresholds, double ceiling, double guessing);

#endif
