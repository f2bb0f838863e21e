/* read_parameter_entry: one entry group's specification items read into the
   group's parameter entries and values. */
#ifndef VEK_FRONT_MODEL_PARAMETER_ENTRY_READER_H
#define VEK_FRONT_MODEL_PARAMETER_ENTRY_READER_H

#include "front/model_structure.h"

struct EntryStatementView;
struct ProcState;

/* Statement kinds that read_parameter_entry reports. */
enum { STATEMENT_COV = 0, STATEMENT_VARIANCE = 1, STATEMENT_MEAN = 2, STATEMENT_FACTOR = 8 };

/* One entry group's specification, read into its entries. */
struct SpecReading {
  ProcState *state;
  ModelScope *scope;
  const char *keyword; /* 8 blank-padded bytes */
  int keyword_length;
  EntryArrays *arrays;
  const char *factor_name; /* FACTOR: the group's factor */
  int factor_name_length;
  int first;
  int count;
  const EntryStatementView *view;
  int *name_cursor;
  int *number_cursor;
  int *item_cursor;
  int item_end;
  int statement_kind;
};
int read_parameter_entry(SpecReading *reading);

#endif
