/* ItemRecord and GroupRecord: the items of a BY group with their categories, and
   each level of the GROUP variable with the categories present in it. The front end
   builds them in the BY pool; the engine and the output read them through the
   ModelBlock. Addresses are pointer-sized on this 64-bit build. */
#ifndef VEK_INCLUDE_ITEM_RECORDS_H
#define VEK_INCLUDE_ITEM_RECORDS_H

#include <cstdint>

#include "include/model_block.h"

struct ParamRecord;

/* One category label of an item read from a model data set. */
struct CategoryLabel {
  char text[NAME_FIELD_BYTES]; /* the formatted value, blank-padded */
  int32_t length;
};

struct ItemRecord {
  uint8_t numeric;                 /* the DATA= variable is numeric */
  uint8_t default_model;           /* neither MODEL nor RESFUNC= chose the response model */
  char name[NAME_FIELD_BYTES];     /* as the levels module reports it, blank-padded */
  int32_t name_length;
  char label[LABEL_FIELD_BYTES];
  int32_t label_length;
  int32_t variable_number;         /* in DATA= */
  int32_t category_count;          /* levels of the item in the BY group (in a group's copy: present in the group) */
  int64_t *category_frequencies;   /* [category_count], observations of each level (FREQ values add up: 64-bit) */
  int32_t response_model;          /* ResponseModel code */
  CategoryLabel *category_labels;  /* model data set reader only */
  int32_t link;                    /* 0 logit, 1 probit */
  /* item statistics */
  double item_mean;
  double rest_mean;
  double item_total_correlation;
  double adjusted_item_total_correlation;
  double *partition_means;
  double *row_values;
  double *row_rest_scores;
};

struct GroupRecord {
  uint8_t all_binary;               /* every item has exactly two categories present here */
  uint8_t all_polytomous;           /* every item has more than two */
  const char *value_text;           /* formatted level text, trailing blanks removed */
  int32_t value_length;
  double numeric_value;             /* numeric GROUP variable */
  int64_t frequency_total;          /* sum of the usable observations' frequencies */
  ItemRecord *items;                /* per item; only category_count is set: present categories */
  uint8_t some_category_absent;
  uint8_t **present_flags;          /* per item, byte[category count]: 1 = occurs in the group */
  int32_t **present_categories;     /* per item, the present category indexes in increasing order */
  int32_t *present_counts;          /* [item count] */
  int64_t **category_frequencies;   /* per item, int64[category count] in this group */
  int32_t category_total;           /* sum of the present counts */
  /* parameters of the group (several groups): records and parameter numbers per kind */
  ParamRecord *parameter_arrays[PARAMETER_KIND_COUNT];
  int32_t **slope_numbers;          /* per item, [factor count] */
  int32_t **intercept_numbers;      /* per item, [present categories] */
  int32_t *guessing_numbers;
  int32_t *ceiling_numbers;
  int32_t *mean_numbers;
  int32_t *cov_numbers;
  int32_t *free_cov_list;           /* (parameter index, row, column) per free latent covariance */
  int32_t free_cov_count;
  /* model data set reader: the group's text as read and the kept copies of its parameters */
  char model_value_text[NAME_FIELD_BYTES];
  int32_t model_value_length;
  ParamRecord *kept_parameter_arrays[PARAMETER_KIND_COUNT];
  /* item statistics */
  int64_t stat_row_count;
  int64_t stat_distinct_totals;
  int64_t stat_frequency_sum;
  int32_t stat_partition_count;
  double alpha;
  double *partition_frequency_sums;
  double *partition_weight_sums;
  uint8_t stat_skip;
  void *stat_work[5];               /* row order, ranks, totals, weights, frequencies */
};

#endif
