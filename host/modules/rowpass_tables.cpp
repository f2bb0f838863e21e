/* Row tables of the rowpass module: appends through the staging row buffer or of
   rows of zeros in bulk, sequential and positional reading in append order, and
   the readers that give each worker of a pass its contiguous block of rows. */
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "host/modules/engine_modules.h"
#include "host/modules/row_store.h"

namespace vekhost {
namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr std::size_t MOST_REGION_CHUNKS = 32;
constexpr std::size_t HUGE_PAGE_REGION_BYTES = std::size_t{4} << 20;

// Shared by the tables of the process. Relaxed order is enough because callers need distinct
// numbers, not ordering of other memory.
std::atomic<uint64_t> last_serial{0};

}  // namespace

uint64_t next_table_serial() { return last_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

// row_size must be positive, since the stride divides the chunk size. A row of 20 bytes gets a
// stride of 24 and 65536 / 24 = 2730 rows per chunk; a row larger than a chunk's budget gets a
// chunk of its own.
RowStore::RowStore(int32_t row_size)
    : stride_((static_cast<std::size_t>(row_size) + 7) & ~std::size_t{7}),  // rows of doubles stay aligned
      rows_per_chunk_(std::max<std::size_t>(1, CHUNK_BYTES / stride_)),
      staging_(new (std::nothrow) unsigned char[static_cast<std::size_t>(row_size)]()) {
  record.row_buffer = staging_.get();
  record.row_size = row_size;
  record.store = this;
}

int RowStore::append(int32_t row_bytes, int32_t stored_bytes) {
  if (closed_) return ROWPASS_CLOSED;
  if (!record.row_buffer || row_bytes != record.row_size || stored_bytes != record.row_size)
    return ROWPASS_BAD_ARGUMENT;
  const auto count = static_cast<std::size_t>(record.row_count);
  if (count == static_cast<std::size_t>(INT32_MAX)) {
    record.row_buffer = nullptr;
    return ROWPASS_NO_MEMORY;
  }
  if (count == chunks_.size() * rows_per_chunk_ && !add_chunks(1)) {
    record.row_buffer = nullptr;  // the engine reads a null buffer as memory exhausted
    return ROWPASS_NO_MEMORY;
  }
  touch();
  unsigned char *slot = chunks_[count / rows_per_chunk_] + (count % rows_per_chunk_) * stride_;
  std::memcpy(slot, staging_.get(), static_cast<std::size_t>(record.row_size));
  ++record.row_count;
  return ROWPASS_OK;
}

RowStore::~RowStore() {
  for (const Region &region : regions_) munmap(region.base, region.bytes);
}

bool RowStore::add_chunks(std::size_t count) {
  const std::size_t chunk_bytes = rows_per_chunk_ * stride_;
  // A table that grows row by row maps ever larger regions, up to MOST_REGION_CHUNKS chunks.
  count = std::max(count, std::min(chunks_.size(), MOST_REGION_CHUNKS));
  const std::size_t bytes = count * chunk_bytes;
  try {
    chunks_.reserve(chunks_.size() + count);
    regions_.reserve(regions_.size() + 1);
  } catch (const std::bad_alloc &) {
    return false;
  }
  void *base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  // A large region is written through and dropped whole: in huge pages it costs a
  // few faults and a quick unmapping instead of one fault per page. The advice is
  // only a hint; a kernel without it keeps small pages.
  if (bytes >= HUGE_PAGE_REGION_BYTES) madvise(base, bytes, MADV_HUGEPAGE);
  regions_.push_back({base, bytes});
  for (std::size_t k = 0; k < count; ++k) chunks_.push_back(static_cast<unsigned char *>(base) + k * chunk_bytes);
  return true;
}

int RowStore::append_zeros(int32_t count) {
  if (closed_) return ROWPASS_CLOSED;
  if (count < 0) return ROWPASS_BAD_ARGUMENT;
  const auto rows = static_cast<std::size_t>(record.row_count) + static_cast<std::size_t>(count);
  if (rows > static_cast<std::size_t>(INT32_MAX)) return ROWPASS_NO_MEMORY;
  const std::size_t chunks = (rows + rows_per_chunk_ - 1) / rows_per_chunk_;
  if (chunks > chunks_.size() && !add_chunks(chunks - chunks_.size())) return ROWPASS_NO_MEMORY;
  touch();
  record.row_count = static_cast<int32_t>(rows);
  return ROWPASS_OK;
}

void *RowStore::row(int64_t position) const {
  if (position < 0 || position >= record.row_count) return nullptr;
  const auto p = static_cast<std::size_t>(position);
  return chunks_[p / rows_per_chunk_] + (p % rows_per_chunk_) * stride_;
}

int RowStore::open_cursor() {
  touch();
  cursor_ = 0;
  return ROWPASS_OK;
}

// At the end the cursor stays where it is, so a row appended afterwards is returned by the next
// call.
void *RowStore::next_row() {
  if (cursor_ < 0) return nullptr;
  void *r = row(cursor_);
  if (r) ++cursor_;
  return r;
}

void *RowStore::fetch_row(int32_t position) const { return row_access_open_ ? row(position) : nullptr; }

namespace {

// open_readers leaves next at -1, so a reader yields nothing until it is opened here. Opening it
// again restarts its block.
int reader_open(RowReader *reader, int32_t) {
  if (!reader) return ROWPASS_BAD_ARGUMENT;
  reader->next = reader->first_row;
  return ROWPASS_OK;
}

void *reader_next(RowReader *reader, intptr_t) {
  if (!reader || reader->next < 0 || reader->next >= reader->end_row) return nullptr;
  return RowStore::of(reader->table)->row(reader->next++);
}

int reader_close(RowReader *reader, intptr_t) {
  if (!reader) return ROWPASS_BAD_ARGUMENT;
  reader->next = -1;
  return ROWPASS_OK;
}

}  // namespace

void RowStore::open_readers(int32_t worker_count, bool whole) {
  touch();
  readers_.assign(static_cast<std::size_t>(worker_count), RowReader{});
  // 64 bits keep rows * w from overflowing. Ten rows over four workers split at 0, 2, 5, 7 and 10;
  // each block ends where the next begins, so no row is skipped or read twice.
  const int64_t rows = record.row_count;
  for (int32_t w = 0; w < worker_count; ++w) {
    RowReader &r = readers_[static_cast<std::size_t>(w)];
    r.reader_open = reader_open;
    r.reader_next = reader_next;
    r.reader_close = reader_close;
    r.table = &record;
    // Balanced contiguous blocks; every block is non-empty while workers <= rows.
    r.first_row = whole ? 0 : static_cast<int32_t>(rows * w / worker_count);
    r.end_row = whole ? static_cast<int32_t>(rows) : static_cast<int32_t>(rows * (w + 1) / worker_count);
    r.next = -1;
  }
}

// The address points into readers_, so it is valid only until the readers are closed or opened
// anew.
RowReader *RowStore::reader(int32_t worker_index) {
  if (worker_index < 0 || static_cast<std::size_t>(worker_index) >= readers_.size()) return nullptr;
  return &readers_[static_cast<std::size_t>(worker_index)];
}

namespace {

RowStore *store_of(RowTable *table) { return table ? RowStore::of(table) : nullptr; }

int append_row(RowTable *table, int32_t row_bytes, int32_t stored_bytes) {
  RowStore *s = store_of(table);
  return s ? s->append(row_bytes, stored_bytes) : ROWPASS_BAD_ARGUMENT;
}

int append_rows(RowTable *table, int32_t count) {
  RowStore *s = store_of(table);
  return s ? s->append_zeros(count) : ROWPASS_BAD_ARGUMENT;
}

// Closing only stops appends; the rows stay readable and the memory is kept until destroy_table.
int close_table(RowTable *table) {
  RowStore *s = store_of(table);
  if (!s) return ROWPASS_BAD_ARGUMENT;
  s->close();
  return ROWPASS_OK;
}

int open_cursor(RowTable *table, int32_t) {
  RowStore *s = store_of(table);
  return s ? s->open_cursor() : ROWPASS_BAD_ARGUMENT;
}

void *next_row(RowTable *table, intptr_t) {
  RowStore *s = store_of(table);
  return s ? s->next_row() : nullptr;
}

int close_cursor(RowTable *table, intptr_t) {
  RowStore *s = store_of(table);
  if (!s) return ROWPASS_BAD_ARGUMENT;
  s->close_cursor();
  return ROWPASS_OK;
}

int open_row_access(RowTable *table, int32_t) {
  RowStore *s = store_of(table);
  if (!s) return ROWPASS_BAD_ARGUMENT;
  s->touch();
  s->open_row_access();
  return ROWPASS_OK;
}

void *fetch_row(RowTable *table, int32_t row_number, intptr_t) {
  RowStore *s = store_of(table);
  return s ? s->fetch_row(row_number) : nullptr;
}

int close_row_access(RowTable *table, intptr_t) {
  RowStore *s = store_of(table);
  if (!s) return ROWPASS_BAD_ARGUMENT;
  s->close_row_access();
  return ROWPASS_OK;
}

RowReader *get_reader(RowTable *table, int32_t worker_index) {
  RowStore *s = store_of(table);
  return s ? s->reader(worker_index) : nullptr;
}

int64_t table_serial(RowTable *table) {
  RowStore *s = store_of(table);
  return s ? static_cast<int64_t>(s->serial()) : -1;
}

// An empty holder counts as success, and clearing it after the delete makes a second call through
// the same holder harmless.
int destroy_table(RowTable **holder) {
  if (!holder || !*holder) return ROWPASS_OK;
  delete RowStore::of(*holder);
  *holder = nullptr;
  return ROWPASS_OK;
}

}  // namespace

int64_t rowpass_table_serial(RowTable *table) { return table_serial(table); }

RowTable *create_row_table(RowpassModule *, const RowTableDesc *descriptor) {
  if (!descriptor || descriptor->row_bytes <= 0 || descriptor->stored_row_bytes != descriptor->row_bytes)
    return nullptr;
  auto *s = new (std::nothrow) RowStore(descriptor->row_bytes);
  if (!s) return nullptr;
  if (!s->ready()) {
    delete s;
    return nullptr;
  }
  RowTable &t = s->record;
  t.append_row = append_row;
  t.close_table = close_table;
  t.open_cursor = open_cursor;
  t.next_row = next_row;
  t.close_cursor = close_cursor;
  t.open_row_access = open_row_access;
  t.fetch_row = fetch_row;
  t.close_row_access = close_row_access;
  t.get_reader = get_reader;
  t.destroy_table = destroy_table;
  t.append_rows = append_rows;
  return &t;
}

}  // namespace vekhost
