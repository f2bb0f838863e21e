/* The engine's result tables in the gridstore table set: message texts through the
   engine journal, table and column creation with the discard-on-failure rule, the
   row cursor that sets cells column by column, the two-column description/value
   tables, and the group and item prefix shared by the per-item tables. */
#ifndef VEK_ENGINE_RESULT_TABLES_H
#define VEK_ENGINE_RESULT_TABLES_H

#include <cstdarg>
#include <cstdint>

#include "platform/mod_gridstore.h"

struct EngineState;
struct ItemWork;
struct ParamRecord;

/* Texts shared by several tables. */
constexpr uint32_t MSG_LABEL_DESCRIPTION = 0x863ff82cu;
constexpr uint32_t MSG_LABEL_VALUE = 0x863ff82du;
constexpr uint32_t MSG_LABEL_ITEM = 0x863ff83eu;
constexpr uint32_t MSG_LABEL_RESMODEL = 0x863ff84bu;
constexpr uint32_t MSG_LABEL_LABEL = 0x863ff84eu;
constexpr uint32_t MSG_GROUP_COLUMN = 0x863ff856u; /* GROUP variable name length, name */

/* Formats an engine message into the state's scratch text (through the engine
   journal, or the kernel's default journal when the state has none), ends it with
   a NUL and returns it, its length in *length. Null with length 0 when formatting
   fails or the text is empty. The text lives until the next message is
   formatted. */
char16_t *format_message_text(EngineState *state, uint32_t message_id, int *length, ...);
char16_t *format_message_text_v(EngineState *state, uint32_t message_id, int *length, va_list args);

/* Length of a message's text (0 when it cannot be formatted); overwrites the
   scratch text. */
int message_length(EngineState *state, uint32_t message_id, ...);

/* create_table with the name, the title text and the layout flag; null when there
   is no table set or it gives no table. */
OutputTable *begin_result_table(EngineState *state, const char16_t *name, const char16_t *title,
                                int title_length, uint8_t layout_flag);

/* Adds one column; on failure (or without the operation) the table is discarded,
   *table cleared and false returned. */
bool add_result_column(EngineState *state, OutputTable **table, const char16_t *name, const char16_t *label,
                       int32_t kind, int32_t width, uint8_t key_flag);

/* The same with the label formatted from a message without arguments. */
bool add_labelled_column(EngineState *state, OutputTable **table, const char16_t *name, uint32_t label_message,
                         int32_t kind, int32_t width);

/* Sets the cells of one row, first column to last; each call fills the current
   column (skipped when the column or its operation is missing) and moves on. A
   null or empty text blanks the cell, so nothing of the row before stays in it. */
struct RowCursor {
  OutputColumn *column;
};
RowCursor first_cell(OutputTable *table);
void put_text8(RowCursor *row, const char *text, int32_t length);
void put_text16(RowCursor *row, const char16_t *text, int32_t length);
void put_message(RowCursor *row, EngineState *state, uint32_t message_id); /* no arguments */
void put_double(RowCursor *row, double value);
void put_int32(RowCursor *row, int32_t value);
void put_count(RowCursor *row, int32_t size_code, const void *value); /* digits into a text column */
void commit_result_row(OutputTable *table);

/* Decimal digits of a count (with its sign). */
int count_digits(int64_t value);

/* One row of a two-column description/value table. */
enum InfoValueKind { INFO_VALUE_EMPTY, INFO_VALUE_TEXT8, INFO_VALUE_MESSAGE, INFO_VALUE_COUNT32, INFO_VALUE_COUNT64 };
struct InfoRow {
  uint32_t description; /* message of the Description cell */
  InfoValueKind kind;
  const char *text; /* INFO_VALUE_TEXT8 */
  int32_t length;
  uint32_t message; /* INFO_VALUE_MESSAGE */
  int32_t count32;
  int64_t count64;
};
enum { INFO_ROWS_MAX = 16 };

/* Widths of the Description and Value columns: the longest text each receives. */
int info_description_width(EngineState *state, const InfoRow *rows, int count);
int info_value_width(EngineState *state, const InfoRow *rows, int count);

/* Builds a description/value table (layout flag 1): 0, or -1 on failure. */
int build_info_table(EngineState *state, const char16_t *name, uint32_t title_message, const InfoRow *rows,
                     int count);

/* One group's sources for the per-item tables: the ModelBlock and the state's own
   arrays for a single group, the GroupRecord and GroupWork otherwise. */
struct TableGroup {
  int index;
  const int32_t *levels;            /* categories of each item in the group */
  ParamRecord *const *parameters;   /* KIND_ arrays */
  /* Parameter numbers: single group flat (intercepts item after item, slopes of
     item i at i * F); several groups per item. Null where the model has none. */
  const int32_t *flat_intercepts;
  const int32_t *flat_slopes;
  int32_t *const *intercept_rows;
  int32_t *const *slope_rows;
  const int32_t *guessing;
  const int32_t *ceiling;
  ItemWork *items;
  const double *slopes;             /* estimate plane, items x factors, item-major */
  int32_t *const *present;          /* several groups: per item, the group's categories as levels */
  const char *value_text;           /* several groups: the group's value */
  int32_t value_length;
};

/* Groups the per-item tables walk: 1 for a single-group model. */
int table_group_count(const EngineState *state);

/* False when the model lacks what the per-item tables read (items, levels,
   parameter numbers; for several groups the group records and work). */
bool table_group(EngineState *state, int g, TableGroup *group);

/* Parameter numbers of item i in group: ceiling, guessing, intercept c, slope f;
   -1 when the model gives none. */
int ceiling_number(const TableGroup &group, int i);
int guessing_number(const TableGroup &group, int i);
int intercept_number(const EngineState *state, const TableGroup &group, int i, int c);
int slope_number(const EngineState *state, const TableGroup &group, int i, int f);

/* Walks the items model by model (the model-code list), each model's items in
   item order. Start with position {0, -1}; false at the end. */
struct ItemWalk {
  int model;
  int item;
};
bool next_listed_item(const EngineState *state, ItemWalk *walk);

/* Title of a per-group table: one_group without arguments, or groups with the
   GROUP variable name and the group's value. */
char16_t *format_group_title(EngineState *state, const TableGroup &group, uint32_t one_group, uint32_t groups,
                             int *length);

/* The group column of a per-group table: name and label both the formatted GROUP
   variable name, key flag 1; false after the table was discarded. */
bool add_group_column(EngineState *state, OutputTable **table);

/* The group, ResModel, Item and Label columns that each present; false after the
   table was discarded. */
bool add_item_prefix_columns(EngineState *state, OutputTable **table);

/* The prefix cells of item i in group. */
void put_item_prefix(RowCursor *row, EngineState *state, const TableGroup &group, int item);

#endif
