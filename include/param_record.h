/* ParamRecord: one parameter of the model as the front end lays it out (name,
   free or fixed status, position in the engine's parameter vector, value), and
   the entries of the free latent covariance list. The engine keeps records of the
   same shape in its ItemWork for the item curves. */
#ifndef VEK_INCLUDE_PARAM_RECORD_H
#define VEK_INCLUDE_PARAM_RECORD_H

#include <cstdint>

#include "include/model_block.h"

enum {
  PARAM_FREE = 1,
  PARAM_NOT_IN_MODEL = 0, /* held at its value */
  PARAM_FIXED_ONE = -1,
  PARAM_FIXED_VALUE = -2,
  PARAM_NONE = -3 /* last category of a cumulative item; value missing */
};

struct ParamRecord {
  char name[NAME_FIELD_BYTES]; /* blank-padded label */
  int32_t name_length;         /* trimmed */
  int32_t status;              /* PARAM_ code */
  int32_t parameter_index;     /* position in the parameter vector */
  uint8_t numbered;            /* has its number, directly or through an equality class */
  uint8_t has_initial_value;
  double value; /* initial or fixed value; MISSING_STANDARD for none */
};
static_assert(sizeof(ParamRecord) == 56, "ParamRecord layout");

/* A free latent covariance: its parameter number and packed cell (row >= column). */
struct LatentEntry {
  int32_t parameter_index;
  int32_t row;
  int32_t column;
};
static_assert(sizeof(LatentEntry) == 12, "LatentEntry layout");

#endif
