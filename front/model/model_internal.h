/* Helpers shared by the sources of the model structure: zeroed pool arrays, the
   run's error and memory outcomes, the names of a name list and the view of an
   entry statement (FACTOR, VARIANCE, MEAN, COV) in the parse tree. */
#ifndef VEK_FRONT_MODEL_INTERNAL_H
#define VEK_FRONT_MODEL_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "front/model_structure.h"
#include "platform/host_kernel.h"
#include "platform/statement_records.h"

struct ProcState;

template <typename T>
T *pool_array(HostPool *pool, long long count) {
  if (pool == nullptr || count < 0) return nullptr;
  const size_t bytes = sizeof(T) * static_cast<size_t>(count == 0 ? 1 : count);
  return static_cast<T *>(pool->pool_alloc(pool, bytes, ALLOC_ZEROED));
}

/* Message 100 and a return code of at least 1016. */
void model_out_of_memory(ProcState *state);
/* A return code of at least 2000. */
void model_error(ProcState *state);
/* host_set_rc when the return code has reached the abort level. */
void hand_over_model_return_code(ProcState *state);

/* Entry groups of one entry statement. Pools: left names (slot 1), specification
   names (slot 3), numbers (slot 4); run ends: left names per group (slot 2),
   specification items (slot 5, into the names or the numbers pool by kind),
   items per group (slot 6); kinds (slot 7). FACTOR keeps its factor names in slot
   8 with the left-name end of each entry in slot 9; COV its names after "*" in
   slot 8 with their run ends in slot 9. */
struct EntryStatementView {
  const StatementNode *node;
  const NameChunk *left_names;
  int left_count;
  const int32_t *left_ends;
  int group_count;
  const NameChunk *spec_names;
  int spec_name_count;
  const double *numbers;
  int number_count;
  const int32_t *item_ends;
  const int32_t *group_item_ends;
  const int32_t *kinds;
  int item_count;
  const HostParseList *factor_names; /* FACTOR */
  const int32_t *entry_left_ends;    /* FACTOR */
  int entry_count;                   /* FACTOR */
  const NameChunk *second_names;     /* COV */
  const int32_t *second_ends;        /* COV */
};
enum {
  ENTRY_LEFT_NAMES = 1,
  ENTRY_LEFT_ENDS = 2,
  ENTRY_SPEC_NAMES = 3,
  ENTRY_NUMBERS = 4,
  ENTRY_ITEM_ENDS = 5,
  ENTRY_GROUP_ITEM_ENDS = 6,
  ENTRY_KINDS = 7,
  ENTRY_FACTOR_NAMES = 8,
  ENTRY_SECOND_NAMES = 8,
  ENTRY_FACTOR_ENDS = 9,
  ENTRY_SECOND_ENDS = 9
};
void view_entry_statement(const StatementNode *node, bool factor_statement, EntryStatementView *view);
/* Name k of a name list (null text and length 0 when absent). */
const char *list_name(const NameChunk *list, int index, int *length);

/* Identifier matrix sizes of the BY group's layout. */
inline int packed_size(int factors) { return factors * (factors + 1) / 2; }

#endif
