/* read_proc_options: the PROC statement's options into the option block and the
   ModelBlock. */
#ifndef VEK_FRONT_STATEMENTS_PROC_OPTIONS_READER_H
#define VEK_FRONT_STATEMENTS_PROC_OPTIONS_READER_H

struct ProcState;

/* 0, or 1 when DATA= is missing, a curve range is invalid, or score-only mode
   has no OUT=. */
int read_proc_options(ProcState *state);

#endif
