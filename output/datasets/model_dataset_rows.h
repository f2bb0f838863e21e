/* Rows of the OUTMODEL= model data set: the row buffer's fields set for one row
   kind and the row written through the host, the MODEL and PRIOR rows, and the
   parameter block of a BY group. */
#ifndef VEK_OUTPUT_MODEL_DATASET_ROWS_H
#define VEK_OUTPUT_MODEL_DATASET_ROWS_H

#include "front/proc_state.h"

/* The rotated solution of an exploratory model, group after group: slopes item
   by item (F each), means (F) and packed factor covariances; null when the factors
   were not rotated or the rotation failed. */
struct RotatedSolution {
  const double *slopes;
  const double *means;
  const double *covariances;
};

struct ModelRowWriter {
  ProcState *state;
  HostWriter *writer;
  bool several_groups; /* the model has more than one group */
  RotatedSolution rotated;
};

/* Starts a row of the kind: _TYPE_ set, the other character columns blank, the
   numeric ones missing (_GPNUM_ too). */
void begin_model_row(ModelRowWriter &out, const char *type);
/* A 32-character field: the text left-aligned, cut to 32 and blank-padded. */
void set_model_text(char *field, const char *text, int length);
/* Writes the row; a failed write goes to the host's status handling and the
   writer goes on. */
void write_model_row(ModelRowWriter &out);
void write_model_key(ModelRowWriter &out, const char *key, double number, const char *word);
/* PRIOR row of item i: _EST_ and _STDERR_ from the prior arrays first and first + 1. */
void write_prior_row(ModelRowWriter &out, int item, const char *subtype, int first);
/* Block 6: per group the item parameters, then the latent means and covariances;
   the slopes, means and covariances of the rotated solution when there is one. */
void write_parameter_rows(ModelRowWriter &out, ProcState *state, const double *estimates, const double *std_errors);

#endif
