/* InputModel and ModelRowBuffer: the model read from an INMODEL= model data set,
   and the one row of a model data set that the reader and the OUTMODEL= writer
   bind their columns to. Both are embedded in the ProcState; addresses are
   pointer-sized on this 64-bit build. */
#ifndef VEK_FRONT_INPUT_MODEL_H
#define VEK_FRONT_INPUT_MODEL_H

#include <cstdint>

#include "include/item_records.h"
#include "include/model_block.h"
#include "include/param_record.h"

enum { MODEL_TYPE_BYTES = 8, MODEL_TEXT_BYTES = 32, MODEL_NAME_COLUMNS = 3 /* _NAME_, _VAR1_, _VAR2_ */ };

struct ModelRowBuffer {
  double group_number; /* _GPNUM_ */
  double number;       /* _NUM_ */
  double estimate;     /* _EST_ */
  double std_error;    /* _STDERR_ */
  char type[MODEL_TYPE_BYTES];
  char subtype[MODEL_TEXT_BYTES];
  char name[MODEL_TEXT_BYTES];
  char var1[MODEL_TEXT_BYTES];
  char var2[MODEL_TEXT_BYTES];
};

/* A blank-padded name and its trimmed length. */
struct ModelName {
  char text[NAME_FIELD_BYTES];
  int32_t length;
};

struct InputModel {
  uint8_t exploratory;
  uint8_t fixed_covariance_not_standard; /* an unlabelled COV row holds another value than 1 or 0 */
  uint8_t labelled_covariance;           /* some COV row carries a label */
  int32_t parameter_count;
  int32_t response_order; /* 'D', 'M', 'F' or 'I' */
  int32_t link;           /* 0 logit, 1 probit */
  int32_t descending;
  int32_t group_count;
  int32_t group_variable_length;
  char group_variable[NAME_FIELD_BYTES];
  uint8_t group_variable_numeric;
  GroupRecord *groups; /* several groups only */
  int32_t item_count;
  ItemRecord *items;
  int32_t *categories; /* per item */
  int32_t category_total;
  int32_t factor_count;
  ModelName *factor_names;
  /* The parameter table of the BY group (BY pool) and its six runs, in the KIND_
     order; with several groups each GroupRecord points at its own runs. */
  ParamRecord *parameters;
  ParamRecord *parameter_arrays[PARAMETER_KIND_COUNT];
  /* The first BY group's table, kept for a BY group that INMODEL= lacks (main pool). */
  ParamRecord *kept_parameters;
  ParamRecord *kept_arrays[PARAMETER_KIND_COUNT];
  /* Per-item priors in the order of ModelBlock.priors (main pool). */
  double *priors[PRIOR_ARRAY_COUNT];
  /* What the reader found out about the data set. */
  uint8_t has_group_number_column;
  uint8_t by_in_both;    /* the step's BY variables are in INMODEL= too */
  uint8_t table_checked; /* the BY group's table passed the parameter checks */
  uint8_t kept_valid;    /* the kept copy holds a checked table */
  int64_t parm_rows;     /* PARM rows of the whole data set */
  /* Columns before the first of the model's own are its BY variables. */
  int32_t first_model_column;
  /* _NAME_, _VAR1_ and _VAR2_ in full when the data set makes them wider than a
     name field, so that a value the field would cut is refused (main pool). */
  char *wide_values[MODEL_NAME_COLUMNS];
  int32_t wide_lengths[MODEL_NAME_COLUMNS];
};

#endif
