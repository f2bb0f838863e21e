/* Per-BY-group model records of the front end: the items with their levels and
   response models, the groups of the GROUP variable and the group entry list the
   equality constraints use. Everything pointed to lives in the BY pool. */
#ifndef VEK_FRONT_GROUP_MODEL_H
#define VEK_FRONT_GROUP_MODEL_H

#include <cstdint>

#include "include/item_records.h"

struct ModelScope;

/* One group as the equality constraints name it. */
struct GroupEntry {
  int32_t value;       /* numeric GROUP variable: the value converted to int32 */
  const char *text;    /* character GROUP variable: a copy of the value text */
  int32_t length;
  ModelScope *scope;   /* left null here */
};

struct GroupModel {
  ItemRecord *items;               /* per item, VAR order */
  int32_t *category_counts;        /* per item: its number of levels */
  int64_t **category_frequencies;  /* per item, [category count]: observations of each level */
  int32_t category_total;
  GroupRecord *groups;             /* per level of the GROUP variable; null without one */
  int32_t group_count;             /* 1 without a GROUP variable */
  int32_t group_var_type;          /* 1 numeric, 2 character */
  int32_t *item_model_codes;       /* per item, after the response-model checks */
  int32_t *distinct_models;        /* the distinct response models in order of appearance */
  int32_t distinct_model_count;
  GroupEntry *entries;
  int32_t entry_count;
  GroupRecord *statistics;         /* item statistics of a model with one group (several keep theirs in groups) */
};

#endif
