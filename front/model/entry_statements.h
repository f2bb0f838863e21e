/* Readers of the FACTOR, VARIANCE, MEAN and COV statements into the entry arrays
   of the factor structure. */
#ifndef VEK_FRONT_MODEL_ENTRY_STATEMENTS_H
#define VEK_FRONT_MODEL_ENTRY_STATEMENTS_H

#include <cstdint>

#include "front/model_structure.h"

struct ProcState;

/* 0, or 1 after a reported error. */
int read_factor_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                  int32_t *count, EntryArrays *arrays);
int read_variance_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                    int32_t *count, EntryArrays *arrays);
int read_mean_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                int32_t *count, EntryArrays *arrays);
int read_cov_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                               int32_t *count, EntryArrays *arrays);

#endif
