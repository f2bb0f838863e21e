/* Parameter names: the stems registered while the model statements are read, their
   numbered names, and the named free parameters collected into link tables. */
#ifndef VEK_FRONT_MODEL_PARAMETER_NAMES_H
#define VEK_FRONT_MODEL_PARAMETER_NAMES_H

#include <cstdint>

struct ProcState;

/* Registers one use of a stem; entry_code becomes its stem code. */
void intern_parameter_name(ProcState *state, const char *text, int length, int32_t *entry_code);
/* Names every stem use, in the order loadings, variances, covariances, means. */
void number_parameter_stems(ProcState *state);
/* Set-up (statements path), once per run. Errors raise return_code. */
void number_named_parameters(ProcState *state);

/* The generated stem "__" that unnamed free parameters take. */
const char *generated_stem(const ProcState *state, int *length);
/* A name of two or more characters ending in "__" is a stem. */
bool is_stem_name(const char *text, int length);

#endif
