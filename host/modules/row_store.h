// The row store behind a rowpass RowTable: rows of one size in chunks that never
// move (rows are handed out by address and written in place), the staging row
// buffer of appends, the cursor and positional-access state, and the per-worker
// readers of the pass that is running over the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/mod_rowpass.h"

namespace vekhost {

// A number no table had before, for the serial of a table that changed.
uint64_t next_table_serial();

class RowStore {
 public:
  explicit RowStore(int32_t row_size);
  ~RowStore();
  RowStore(const RowStore &) = delete;
  RowStore &operator=(const RowStore &) = delete;

  RowTable record{};  // handed to the engine; record.store points back here

  bool ready() const { return staging_ != nullptr; }
  int append(int32_t row_bytes, int32_t stored_bytes);
  int append_zeros(int32_t count);
  void close() { closed_ = true; }
  void *row(int64_t position) const;  // null outside the table

  int open_cursor();
  void *next_row();
  void close_cursor() { cursor_ = -1; }
  void open_row_access() { row_access_open_ = true; }
  void *fetch_row(int32_t position) const;
  void close_row_access() { row_access_open_ = false; }

  // Splits the rows into worker_count contiguous blocks in row order, one reader
  // each (worker_count must not exceed the row count), or gives each reader every
  // row when whole.
  void open_readers(int32_t worker_count, bool whole = false);
  void close_readers() { readers_.clear(); }
  RowReader *reader(int32_t worker_index);

  static RowStore *of(RowTable *table) { return static_cast<RowStore *>(table->store); }

  // Changes whenever the rows may have been written: appends, cursors, positional
  // access and passes; unique over all tables of the process.
  uint64_t serial() const { return serial_; }
  void touch() { serial_ = next_table_serial(); }

 private:
  std::size_t stride_;
  std::size_t rows_per_chunk_;
  // Chunks are carved from regions mapped from the system: their pages are zero
  // until written, and first touched by whoever writes the rows (the threads of a
  // pass, for rows appended in bulk).
  struct Region {
    void *base;
    std::size_t bytes;
  };
  bool add_chunks(std::size_t count);
  std::vector<unsigned char *> chunks_;
  std::vector<Region> regions_;
  std::unique_ptr<unsigned char[]> staging_;
  bool closed_ = false;
  int64_t cursor_ = -1;  // next row of the cursor, -1 when closed
  bool row_access_open_ = false;
  std::vector<RowReader> readers_;
  uint64_t serial_ = next_table_serial();
};

// The module operations: an empty table open for appending, or null; a table's
// serial (-1 without a table).
RowTable *create_row_table(RowpassModule *module, const RowTableDesc *descriptor);
int64_t rowpass_table_serial(RowTable *table);

}  // namespace vekhost
