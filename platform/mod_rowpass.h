/* Host module rowpass: tables of fixed-size rows (append, cursor, positional
   access, per-worker readers) and threaded passes over them, with the RowPassJob
   record as the engine fills it and the two header words in front of each
   worker's accumulator. */
#ifndef VEK_MOD_ROWPASS_H
#define VEK_MOD_ROWPASS_H

#include "platform/host_kernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RowTable RowTable;
typedef struct RowReader RowReader;
typedef struct RowPassJob RowPassJob;
typedef struct RowpassModule RowpassModule;

/* Status results of the table and pass operations (0 = success). */
enum {
  ROWPASS_OK = 0,
  ROWPASS_NO_MEMORY = 1,
  ROWPASS_BAD_ARGUMENT = 2,  /* null table or job, wrong row size, negative accumulator size */
  ROWPASS_CLOSED = 3,        /* append after close_table */
  ROWPASS_NESTED_PASS = 4    /* run_pass called from inside a worker or merge */
};

/* Descriptor given to create_row_table: zero except for the row size, given twice. */
typedef struct RowTableDesc {
  int32_t reserved0;
  int32_t row_bytes;         /* size of one row */
  int32_t reserved2;
  int32_t reserved3;
  int32_t reserved4;
  int32_t stored_row_bytes;  /* the same size again */
} RowTableDesc;
static_assert(sizeof(RowTableDesc) == 24, "six 32-bit words");

struct RowTable {
  /* The engine copies a row here, then calls append_row. Null after an append
     that ran out of memory. */
  void *row_buffer;
  int32_t row_size;   /* bytes per row; the "size word" passed twice to append_row */
  int32_t row_count;  /* rows appended; final after close_table */

  /* Appends the row in row_buffer; both sizes must equal row_size. */
  int (*append_row)(RowTable *table, int32_t row_bytes, int32_t stored_bytes);
  /* Ends writing. */
  int (*close_table)(RowTable *table);
  /* Sequential reading in append order: next_row gives the row's address in the
     table (rows may be written in place) or null after the last or when no cursor
     is open. */
  int (*open_cursor)(RowTable *table, int32_t mode);
  void *(*next_row)(RowTable *table, intptr_t reserved);
  int (*close_cursor)(RowTable *table, intptr_t reserved);
  /* Positional reading: fetch_row gives the row at a 0-based position in append
     order, or null outside the table or when access is not open. */
  int (*open_row_access)(RowTable *table, int32_t mode);
  void *(*fetch_row)(RowTable *table, int32_t row_number, intptr_t reserved);
  int (*close_row_access)(RowTable *table, intptr_t reserved);
  /* The reader of one worker of the pass that is running over this table; null
     for an index the pass has no worker for, and outside a pass. */
  RowReader *(*get_reader)(RowTable *table, int32_t worker_index);
  /* Frees the table and clears *holder; nothing for a null holder or table. */
  int (*destroy_table)(RowTable **holder);

  void *store; /* the module's own */

  /* Appends `count` rows of zeros, to be written in place through fetch_row. */
  int (*append_rows)(RowTable *table, int32_t count);
};

struct RowReader {
  /* Reads one worker's share of the rows, in row order; reader_next gives each
     row's address in the table, then null. */
  int (*reader_open)(RowReader *reader, int32_t mode);
  void *(*reader_next)(RowReader *reader, intptr_t reserved);
  int (*reader_close)(RowReader *reader, intptr_t reserved);
  RowTable *table;
  int32_t first_row;  /* this worker's block: rows first_row .. end_row - 1 */
  int32_t end_row;
  int32_t next;       /* position of the next row, or -1 when not open */
  int32_t reserved;
};

/* A threaded pass, filled by the engine (zero except for what it sets). The module
   runs over the table of the first holder when its flag word is nonzero, else over
   the table of the second holder. */
struct RowPassJob {
  int32_t accumulator_bytes;    /* per worker; may be 0 */
  void *context;                /* handed to each worker in front of its accumulator */
  RowpassModule *module;
  RowTable **table_holder_1;    /* used by the pair-table pass */
  int32_t table_holder_1_used;
  RowTable **table_holder_2;    /* used by every other pass */
  int32_t table_holder_2_used;
  /* Called once per worker, on the module's threads, with the worker's zeroed
     accumulator. */
  void (*worker)(void *accumulator);
  /* Adds source into destination; null when nothing is summed. */
  void (*merge)(void *destination, const void *source);
  /* Set by run_pass to the merged accumulator; valid until end_pass. */
  void *merged_result;
};
/* Ten words (40 bytes) on a 32-bit host; pointer-sized addresses and their
   alignment widen it to 80 bytes here. */
static_assert(sizeof(RowPassJob) == 80, "RowPassJob layout");

/* What a worker reaches through the second word in front of its accumulator. */
typedef struct RowPassWorkerInfo {
  RowPassJob *job;       /* the job record, for its table holders */
  int32_t worker_index;  /* 0-based, below the row count of the pass's table and below max_workers (a pass in parts: below the parts) */
  int32_t worker_count;
} RowPassWorkerInfo;

/* The two words in front of every accumulator. */
typedef struct RowPassAccumulatorHead {
  void *context;              /* the job's context */
  RowPassWorkerInfo *worker;  /* this worker's index and job */
} RowPassAccumulatorHead;
static_assert(sizeof(RowPassAccumulatorHead) == 2 * sizeof(void *), "two words before the accumulator");

static inline RowPassAccumulatorHead *rowpass_accumulator_head(void *accumulator) {
  return (RowPassAccumulatorHead *)accumulator - 1;
}

struct RowpassModule {
  ExtModuleHead head;
  /* Returns an empty table open for appending, or null when memory ran out or the
     row sizes are not positive and equal. */
  RowTable *(*create_row_table)(RowpassModule *module, const RowTableDesc *descriptor);
  /* Splits the table's rows into contiguous blocks in row order, one per worker,
     min(rows, max_workers) workers (a table without rows runs none): the split
     depends on the row count alone, not on the threads. Gives each worker a zeroed
     accumulator and runs the workers concurrently on the pass threads while the
     caller waits; then merges accumulators 1, 2, ... into accumulator 0 in worker
     order on the calling thread and stores it in merged_result (a zeroed block when
     no worker ran). Equal input gives bit-identical results at any thread count. */
  int (*run_pass)(RowPassJob *job);
  /* Releases what run_pass kept, the merged accumulator included, and clears
     merged_result. */
  int (*end_pass)(RowPassJob *job);
  /* A number that changes whenever the table's rows may have been written (appends,
     cursors, positional access, passes) and that no other table had; -1 for a null
     table. What a caller computed from the rows stays valid while it is unchanged. */
  int64_t (*table_serial)(RowTable *table);
  /* A pass in `parts` parts (at least 1): worker i of parts reads every row of the
     table, for work split by something else than rows; accumulators and merge as
     in run_pass. Equal input and parts give bit-identical results. */
  int (*run_parts_pass)(RowPassJob *job, int32_t parts);
  /* The most workers run_pass splits a table into: a fixed number, whatever the
     threads. */
  int32_t (*max_workers)(void);
  /* The threads the workers of a pass run on (may be null): for choices of how
     memory is written, never of what is computed. */
  int32_t (*pass_threads)(void);
};

#ifdef __cplusplus
}
#endif
#endif
