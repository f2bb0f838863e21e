/* Return codes of a procedure run. The run's code only rises. */
#ifndef VEK_FRONT_RETURN_CODES_H
#define VEK_FRONT_RETURN_CODES_H

enum {
  RC_WARNING = 4, /* something asked for was not done */
  RC_POOL_FAILED = 116,
  RC_METHOD_FAILED = 120,
  RC_ABORT = 1000,
  RC_BY_MISMATCH = 1008,
  RC_PARSER_SETUP = 1012,
  RC_OUT_OF_MEMORY = 1016,
  RC_ERROR = 2000,
  RC_INTERNAL_ERROR = 9999
};

struct ProcState;
/* return_code = max(return_code, code). */
void raise_return_code(ProcState *state, int code);

#endif
