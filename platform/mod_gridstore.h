/* Host module gridstore: the store of the engine's result tables. The engine
   describes tables and columns with UTF-16 names (TableDesc, ColumnDesc), sets
   typed values and commits rows one at a time; the front end reads names, titles
   and headers as 8-bit (UTF-8) copies and the rows through the fields below. */
#ifndef VEK_MOD_GRIDSTORE_H
#define VEK_MOD_GRIDSTORE_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TableSet TableSet;
typedef struct OutputTable OutputTable;
typedef struct OutputColumn OutputColumn;
typedef struct GridRowIterator GridRowIterator;

/* Column kinds. */
enum { COLUMN_INT32 = 0, COLUMN_DOUBLE_2 = 2, COLUMN_DOUBLE = 3, COLUMN_TEXT = 4 };

/* Row source kinds of an OutputTable. */
enum { ROW_SOURCE_LIST = 0, ROW_SOURCE_ITERATOR = 1 };

/* Query codes: on a table 0 gives the row size (int), 3 an iterator
   (GridRowIterator *); on an iterator 3 gives its block buffer (void *), 0 the row
   stride (int). */
enum { GRID_QUERY_ROW_SIZE = 0, GRID_QUERY_ITERATOR = 3, GRID_QUERY_BLOCK = 3, GRID_QUERY_STRIDE = 0 };

/* Size codes of set_integer. */
enum { INTEGER_SIZE_32 = 0, INTEGER_SIZE_64 = 2 };

/* Status results (0 = success), except add_column, which returns nonzero on success. */
enum { GRID_OK = 0, GRID_NO_MEMORY = 1, GRID_BAD_ARGUMENT = 2, GRID_WRONG_KIND = 3, GRID_OUT_OF_RANGE = 4 };

/* Given to create_table_set: {1, 0, 1, EngineState, 0}. */
typedef struct TableSetAttributes {
  int32_t word0;
  int32_t word1;
  int32_t word2;
  void *owner;  /* the engine state; kept, never read */
  int32_t word4;
} TableSetAttributes;
/* Five words (20 bytes) on a 32-bit host; the owner address widens it here. */
static_assert(sizeof(TableSetAttributes) == 32, "TableSetAttributes layout");

/* Read during create_table; the store copies what it keeps. */
typedef struct TableDesc {
  int32_t reserved0;
  int32_t name_length;       /* UTF-16 units of name */
  int32_t title_length;      /* UTF-16 units of title */
  const char16_t *name;
  const char16_t *title;     /* null for no title */
  int32_t reserved1;
  int32_t reserved2;
  uint8_t layout_flag;       /* 1 for two-column description/value tables; kept, never read */
  uint8_t layout_flag_pad[3];
  int32_t reserved3;
  void *owner;               /* the engine state */
  int32_t reserved4;
} TableDesc;
/* 44 bytes on a 32-bit host; the addresses and their alignment widen it to 64 here. */
static_assert(sizeof(TableDesc) == 64, "TableDesc layout");

/* Read during add_column; the store copies what it keeps. */
typedef struct ColumnDesc {
  const char16_t *name;      /* NUL-terminated */
  int32_t reserved0;
  const char16_t *label;     /* NUL-terminated header text, or null */
  int32_t reserved1;
  int32_t kind;              /* COLUMN_INT32, COLUMN_DOUBLE(_2) or COLUMN_TEXT */
  int32_t width;             /* 4, 8, or the characters of a text column */
  int32_t reserved2;
  uint8_t key_flag;          /* 1 for the group column of a per-group table */
  uint8_t key_flag_pad[3];
  int32_t reserved3;
} ColumnDesc;
/* 36 bytes on a 32-bit host; the addresses and their alignment widen it to 48 here. */
static_assert(sizeof(ColumnDesc) == 48, "ColumnDesc layout");

/* One committed row of a list-kind table. */
typedef struct GridRowNode {
  void *row_data;            /* row_size bytes, values at the columns' offsets */
  struct GridRowNode *next;
} GridRowNode;
static_assert(sizeof(GridRowNode) == 2 * sizeof(void *), "two words");

struct OutputColumn {
  const char *name;          /* NUL-terminated UTF-8 */
  const char *header;        /* UTF-8 label, or null when the column has none */
  int32_t header_length;     /* bytes of header */
  int32_t kind;
  int32_t text_width;        /* bytes of a text cell: the declared width */
  int32_t value_offset;      /* of the value within a row */
  uint8_t group_flag;        /* the key flag */
  OutputColumn *next;        /* in add order */

  /* Each sets the column's value in the row being built; it stays until set again.
     set_value takes one value of the column's own kind (double or 32-bit integer);
     the text setters fill a text cell, blank-padded and cut at the cell's width;
     set_integer writes a 32- or 64-bit integer as decimal digits into a text cell,
     or as its value into a numeric one. */
  int (*set_value)(OutputColumn *column, const void *value, int32_t count);
  int (*set_text8)(OutputColumn *column, const char *text, int32_t length);
  int (*set_text16)(OutputColumn *column, const char16_t *text, int32_t length);
  int (*set_integer)(OutputColumn *column, int32_t size_code, const void *value);

  OutputTable *table;
};

struct OutputTable {
  int32_t row_source_kind;   /* ROW_SOURCE_LIST */
  const char *name;          /* UTF-8, NUL-terminated too */
  int32_t name_length;       /* bytes */
  const char *title;         /* NUL-terminated UTF-8; empty when none was given */
  int32_t row_count;
  OutputColumn *first_column;
  GridRowNode *first_row;
  int (*query)(OutputTable *table, int32_t code, void *out, intptr_t reserved);

  /* Returns nonzero on success; columns cannot be added after the first row. */
  int (*add_column)(OutputTable *table, const ColumnDesc *column, intptr_t reserved);
  /* Appends one row holding the values last set on the columns. */
  int (*commit_row)(OutputTable *table);

  void *store; /* the module's own */
};

/* Reads a table's rows in blocks; owned by its table. */
struct GridRowIterator {
  int (*query)(GridRowIterator *iterator, int32_t code, void *out, intptr_t reserved);
  /* Fills the block buffer with rows from first_row on; returns how many (0 past the end). */
  int64_t (*fetch)(GridRowIterator *iterator, int64_t first_row);
  void *walker; /* the module's own */
};

struct TableSet {
  /* Frees the set with every table in it and clears *holder. */
  int (*destroy_table_set)(TableSet **holder);
  /* The table of that name created for that index, or null. A name_length of 0
     means the name is NUL-terminated. Tables of one name are numbered 0, 1, ... in
     creation order (a builder makes one per group, in group order); a table created
     after a lookup or a discard of its name starts the numbering afresh, so a
     rebuild followed by a lookup finds the rebuilt tables. Older tables stay in the
     set until it is destroyed. */
  OutputTable *(*find_table)(TableSet *set, const char16_t *name, int32_t name_length, int32_t index);
  /* Returns the new, empty table or null. */
  OutputTable *(*create_table)(TableSet *set, const TableDesc *description, intptr_t reserved);
  /* Removes the table from the set, frees it and clears *holder. */
  int (*discard_table)(TableSet *set, intptr_t reserved1, intptr_t reserved2, OutputTable **holder);
  void *store; /* the module's own */
};

typedef struct GridstoreModule {
  ExtModuleHead head;
  TableSet *(*create_table_set)(struct GridstoreModule *module, const TableSetAttributes *attributes,
                                intptr_t reserved);
} GridstoreModule;

#ifdef __cplusplus
}
#endif
#endif
