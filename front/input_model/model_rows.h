/* Reading a model data set row by row: the row reader bound to the ModelRowBuffer,
   the loop over the rows the host delivers after repositioning, keyword and name
   matching as a model data set spells them (byte for byte, case matters), and
   the checked conversions of its numbers. Shared by the INMODEL= readers. */
#ifndef VEK_FRONT_MODEL_ROWS_H
#define VEK_FRONT_MODEL_ROWS_H

#include <cstddef>
#include <cstdint>

#include "front/proc_state.h"
#include "platform/host_kernel.h"

/* Creates the INMODEL= row reader with its nine columns bound to the state's
   ModelRowBuffer (and the name columns in full when they are wider than their
   fields); 0, or 1 after message 1330 or 1331. */
int open_model_row_reader(ProcState *state);

struct ModelRowLoop {
  ProcState *state;
  HostReadFrame frame;
  bool blank_subtype;
  bool failed; /* the host could not deliver a row, or a row holds a name too long
                  for its field (either has been said) */
};
/* Repositions INMODEL= to the start of the current BY group (the whole data set
   outside BY groups). */
void begin_model_rows(ProcState *state, ModelRowLoop *loop, bool blank_subtype);
/* The next row into the ModelRowBuffer, its character columns blanked first; false
   at the end of the rows, or with loop->failed set. */
bool next_model_row(ModelRowLoop *loop);
/* 1-based observation number of the current row, for message 1480. */
int current_model_row(const ProcState *state);
/* Message 1480, naming the current row. */
void name_current_model_row(const ProcState *state);

/* _TYPE_ over its 8 blank-padded characters. */
bool model_row_type_is(const ModelRowBuffer &row, const char *kind);
/* A field that begins with the keyword, compared over the keyword's length. */
bool field_begins_with(const char *field, const char *keyword);
/* A _SUBTYP_ of exactly "LEVINFO" (over 8 characters). */
bool subtype_is_levinfo(const ModelRowBuffer &row);
int field_length(const char *field); /* trimmed length of a 32-character field */
bool field_blank(const char *field);

/* Missing as the front end sees it: every exponent bit set. */
bool model_value_missing(double value);
/* Integer part (toward zero) of a value that is not missing, limited to the int32
   range so that a huge value stays huge rather than wrapping. */
int32_t model_integer_part(double value);

/* Index of the item or factor with this name (trimmed length, then bytes), or -1. */
int find_input_item(const InputModel &model, const char *name, int length);
int find_input_factor(const InputModel &model, const char *name, int length);

/* The group prefix of a message about group g: the text of message 196 and one
   blank with several groups, nothing with one. Returns its length. */
enum { GROUP_PREFIX_BYTES = 512 };
int model_group_prefix(const InputModel &model, int group, char (&prefix)[GROUP_PREFIX_BYTES]);

/* Number of ParamRecords of the input model: ((F + 2) I + F + F(F + 1)/2) G + C. */
int64_t input_model_parameter_count(const InputModel &model);

/* Zeroed pool block of count elements of size bytes, or null: count is checked
   and the size computed without overflow. */
void *checked_pool_block(HostPool *pool, int64_t count, size_t size);
template <typename T>
T *checked_pool_array(HostPool *pool, int64_t count) {
  return static_cast<T *>(checked_pool_block(pool, count, sizeof(T)));
}
/* Returns a block to its pool and clears the pointer. */
void release_pool_block(HostPool *pool, void **block);
template <typename T>
void release_pool_array(HostPool *pool, T *&block) {
  void *untyped = block;
  release_pool_block(pool, &untyped);
  block = nullptr;
}

#endif
