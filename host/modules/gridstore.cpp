/* Host module gridstore: the table set of the engine's result tables. Tables keep
   UTF-8 copies of their names, titles and headers, lay their typed columns out in
   add order within a row, and append one row per commit from the values last set
   on the columns; the front end reads the rows as a linked list of row nodes or
   through a block iterator. */
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/modules/engine_modules.h"
#include "host/modules/utf8_text.h"
#include "platform/mod_gridstore.h"

namespace vekhost {
namespace {

// Builds result tables row by row and hands them to the engine as plain records with function
// pointers. A table set creates the tables. Columns are added before the first commit, and each
// gets an offset in one shared staging buffer. The column setters write into that buffer, and a
// commit copies it into a heap row of its own and links a node to it. Readers follow the nodes or
// have an iterator copy blocks of rows. Records carry a store or walker pointer back to their C++
// object, and destroying the set frees every table with its columns, rows and iterators.
constexpr int64_t ITERATOR_BLOCK_ROWS = 32;

class GridTable;

// The record is the base, so the engine's column handle converts back.
struct GridColumn : OutputColumn {
  // Zeroes the base record, so `next` is null until a following column is linked and the last
  // column ends the chain.
  GridColumn() : OutputColumn{} {}
  std::string name;
  std::string header;
  // Cells are reached through the owner, not by a kept address, because the staging buffer may
  // move while columns are being added.
  GridTable *owner = nullptr;
  // Bytes the cell takes in the row: 4 or 8 for numbers, the declared width for text.
  int32_t cell_bytes = 0;
};

// Owned by its table and held through a pointer, so `record.walker` and the handle given out stay
// valid until the table is destroyed.
struct GridIterator {
  GridRowIterator record{};
  GridTable *table = nullptr;
  std::vector<unsigned char> block;
};

// The record's `store` and the columns' `owner` hold this object's address, so a table must not be
// copied or moved; the set keeps it behind a unique_ptr.
class GridTable {
 public:
  OutputTable record{};
  std::u16string key;  // the UTF-16 name the engine looks the table up by
  int64_t generation = 0;
  int32_t ordinal = 0;

  GridTable() { record.store = this; }

  static GridTable *of(OutputTable *table) { return static_cast<GridTable *>(table->store); }

  // The record points into the member strings, so they must be assigned first and not changed
  // afterwards without setting the pointers again.
  void set_texts(std::string table_name, std::string table_title) {
    name_ = std::move(table_name);
    title_ = std::move(table_title);
    record.name = name_.c_str();
    record.name_length = static_cast<int32_t>(name_.size());
    record.title = title_.c_str();
  }

  int add_column(const ColumnDesc &desc);
  int commit_row();
  int query(int32_t code, void *out);
  int64_t fetch(GridIterator &iterator, int64_t first_row) const;

  // Computed afresh on each call, since add_column may reallocate the buffer. It can be null when
  // the row has no bytes, which fill_text_cell checks for.
  unsigned char *cell(const GridColumn &column) { return staging_.data() + column.value_offset; }
  int32_t row_size() const { return row_size_; }

 private:
  std::string name_;
  std::string title_;
  // Columns are allocated one by one, so the engine's handles and the `next` links survive growth
  // of the vector.
  std::vector<std::unique_ptr<GridColumn>> columns_;
  std::vector<unsigned char> staging_;  // the row being built
  int32_t row_size_ = 0;
  std::deque<GridRowNode> nodes_;       // deque: node addresses stay put as rows are added
  // The buffers behind the nodes' data pointers; moving a unique_ptr within the vector leaves the
  // buffer where it is.
  std::vector<std::unique_ptr<unsigned char[]>> rows_;
  std::vector<std::unique_ptr<GridIterator>> iterators_;
};

GridColumn *column_of(OutputColumn *column) { return static_cast<GridColumn *>(column); }

bool is_double_kind(int32_t kind) { return kind == COLUMN_DOUBLE || kind == COLUMN_DOUBLE_2; }

// Writes the whole cell in either case: a longer text is cut at the cell's width, a shorter one is
// padded with blanks. In a cell of 5 bytes "abc" becomes "abc" and two blanks, so nothing of the
// previous row's text remains.
void fill_text_cell(GridColumn &column, const char *bytes, std::size_t length) {
  unsigned char *cell = column.owner->cell(column);
  const std::size_t width = static_cast<std::size_t>(column.cell_bytes);
  const std::size_t n = std::min(length, width);
  if (cell == nullptr) return;  // a column of width 0 has no bytes
  if (n > 0) std::memcpy(cell, bytes, n);
  if (width > n) std::memset(cell + n, ' ', width - n);
}

// The value is copied as raw bytes, so the caller's data must already have the column's own type:
// a double for both double kinds, an int32 for the integer kind. Nothing is converted here;
// set_integer does that.
int set_value(OutputColumn *column, const void *value, int32_t count) {
  GridColumn *c = column_of(column);
  if (!c || !value || count != 1) return GRID_BAD_ARGUMENT;
  unsigned char *cell = c->owner->cell(*c);
  if (is_double_kind(c->kind))
    std::memcpy(cell, value, sizeof(double));
  else if (c->kind == COLUMN_INT32)
    std::memcpy(cell, value, sizeof(int32_t));
  else
    return GRID_WRONG_KIND;
  return GRID_OK;
}

// A null text blanks the cell, whatever the length says.
int set_text8(OutputColumn *column, const char *text, int32_t length) {
  GridColumn *c = column_of(column);
  if (!c) return GRID_BAD_ARGUMENT;
  if (c->kind != COLUMN_TEXT) return GRID_WRONG_KIND;
  // A negative length marks a zero-terminated text, as in the levels' text areas.
  const std::size_t n = !text ? 0 : length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  fill_text_cell(*c, text, n);
  return GRID_OK;
}

int set_text16(OutputColumn *column, const char16_t *text, int32_t length) {
  GridColumn *c = column_of(column);
  if (!c) return GRID_BAD_ARGUMENT;
  if (c->kind != COLUMN_TEXT) return GRID_WRONG_KIND;
  // The conversion allocates, and running out of memory is reported as a status. The cell is
  // written only after the conversion succeeded, so on failure it keeps its old value.
  try {
    const std::size_t units = !text ? 0 : length < 0 ? utf16_length(text) : static_cast<std::size_t>(length);
    const std::string bytes = utf16_to_utf8(text, units);
    // Never leave half a character at the end of the cell.
    fill_text_cell(*c, bytes.data(), utf8_cut(bytes, static_cast<std::size_t>(c->cell_bytes)));
  } catch (const std::bad_alloc &) {
    return GRID_NO_MEMORY;
  }
  return GRID_OK;
}

// Takes an integer of either size and converts it to the column's kind: decimal digits for text, a
// double, or an int32. The input is read with memcpy, so it need not be aligned.
int set_integer(OutputColumn *column, int32_t size_code, const void *value) {
  GridColumn *c = column_of(column);
  if (!c || !value) return GRID_BAD_ARGUMENT;
  int64_t n = 0;
  if (size_code == INTEGER_SIZE_32) {
    int32_t v;
    std::memcpy(&v, value, sizeof v);
    n = v;
  } else if (size_code == INTEGER_SIZE_64) {
    std::memcpy(&n, value, sizeof n);
  } else {
    return GRID_BAD_ARGUMENT;
  }
  const int32_t kind = c->kind;
  if (kind == COLUMN_TEXT) {
    const std::string digits = std::to_string(n);
    fill_text_cell(*c, digits.data(), digits.size());
  } else if (is_double_kind(kind)) {
    const double d = static_cast<double>(n);
    std::memcpy(c->owner->cell(*c), &d, sizeof d);
  } else if (kind == COLUMN_INT32) {
    // A 64-bit value that does not fit is refused before the cell is touched: 2147483648 gives
    // GRID_OUT_OF_RANGE and the cell keeps what it had.
    if (n < INT32_MIN || n > INT32_MAX) return GRID_OUT_OF_RANGE;
    const auto v = static_cast<int32_t>(n);
    std::memcpy(c->owner->cell(*c), &v, sizeof v);
  } else {
    return GRID_WRONG_KIND;
  }
  return GRID_OK;
}

// Returns 1 when the column was added and 0 when it was refused, unlike the setters, which return
// GRID_ status codes.
int GridTable::add_column(const ColumnDesc &desc) {
  // Rows already committed have the old layout.
  if (record.row_count > 0) return 0;
  int32_t bytes = 0;
  int32_t alignment = 1;
  if (desc.kind == COLUMN_INT32) {
    bytes = alignment = sizeof(int32_t);
  } else if (is_double_kind(desc.kind)) {
    bytes = alignment = sizeof(double);
  } else if (desc.kind == COLUMN_TEXT) {
    if (desc.width < 0) return 0;
    bytes = desc.width;
  } else {
    return 0;
  }
  auto column = std::make_unique<GridColumn>();
  column->name = utf16_to_utf8(desc.name, utf16_length(desc.name));
  column->header = utf16_to_utf8(desc.label, utf16_length(desc.label));
  column->owner = this;
  column->cell_bytes = bytes;

  // Rounds up to the cell's alignment. The row size is kept at a multiple of 8, so after one int32
  // column the size is 8, not 4, and a double added next goes to offset 8.
  const int32_t offset = (row_size_ + alignment - 1) / alignment * alignment;
  OutputColumn &r = *column;
  r.name = column->name.c_str();
  // A missing label leaves the header pointer null, which readers can tell from an empty header.
  r.header = desc.label ? column->header.c_str() : nullptr;
  r.header_length = static_cast<int32_t>(column->header.size());
  r.kind = desc.kind;
  r.text_width = desc.width;
  r.value_offset = offset;
  r.group_flag = desc.key_flag;
  r.set_value = set_value;
  r.set_text8 = set_text8;
  r.set_text16 = set_text16;
  r.set_integer = set_integer;
  r.table = &record;

  // Whole rows are a multiple of 8 bytes so that doubles stay aligned row after row.
  const int32_t new_size = (offset + bytes + 7) / 8 * 8;
  // New bytes are zero, so a number column that is never set commits as 0. Cells of earlier
  // columns keep their offsets and values.
  staging_.resize(static_cast<std::size_t>(new_size), 0);
  // Reserved before any link is made: the push_back below then cannot throw and leave the chain
  // pointing at a freed column.
  columns_.reserve(columns_.size() + 1);
  if (!columns_.empty()) columns_.back()->next = column.get();
  if (!record.first_column) record.first_column = column.get();
  row_size_ = new_size;
  GridColumn *added = column.get();
  columns_.push_back(std::move(column));
  // A text cell starts blank, as an empty text leaves it.
  if (desc.kind == COLUMN_TEXT) fill_text_cell(*added, nullptr, 0);
  return 1;
}

// The staging buffer is copied, not cleared, so a column that is not set again repeats its value
// in the next row.
int GridTable::commit_row() {
  if (record.row_count == INT32_MAX) return GRID_NO_MEMORY;
  // At least one byte is allocated, so a table without row bytes still gives each row a distinct
  // address.
  std::unique_ptr<unsigned char[]> data(new unsigned char[std::max<std::size_t>(1, staging_.size())]);
  std::memcpy(data.get(), staging_.data(), staging_.size());
  // With the room made here the later push_back cannot fail. If adding the node throws, `data`
  // still owns the copy and frees it, and the row count is unchanged.
  rows_.reserve(rows_.size() + 1);
  nodes_.push_back(GridRowNode{data.get(), nullptr});
  // The former last node is linked only now that its successor exists; the newest node's `next`
  // stays null and ends the list.
  if (nodes_.size() > 1) nodes_[nodes_.size() - 2].next = &nodes_.back();
  record.first_row = &nodes_.front();
  rows_.push_back(std::move(data));
  ++record.row_count;
  return GRID_OK;
}

// Hands out the address of the iterator's block and the distance between rows in it. Both are
// copied as bytes into `out`, which must have room for a pointer or an int32 as the code asks.
int iterator_query(GridRowIterator *iterator, int32_t code, void *out, intptr_t) {
  if (!iterator || !out) return GRID_BAD_ARGUMENT;
  auto *it = static_cast<GridIterator *>(iterator->walker);
  if (code == GRID_QUERY_BLOCK) {
    void *block = it->block.data();
    std::memcpy(out, &block, sizeof block);
  } else if (code == GRID_QUERY_STRIDE) {
    const int32_t stride = it->table->row_size();
    std::memcpy(out, &stride, sizeof stride);
  } else {
    return GRID_BAD_ARGUMENT;
  }
  return GRID_OK;
}

// Copies up to 32 rows side by side into the iterator's block, overwriting the previous fetch, and
// returns how many. Of 70 rows, a fetch at 64 yields 6 and one at 70 yields 0, which ends the
// walk.
int64_t GridTable::fetch(GridIterator &iterator, int64_t first_row) const {
  const int64_t rows = static_cast<int64_t>(rows_.size());
  if (first_row < 0 || first_row >= rows) return 0;
  const int64_t n = std::min(ITERATOR_BLOCK_ROWS, rows - first_row);
  const auto stride = static_cast<std::size_t>(row_size_);
  for (int64_t k = 0; k < n; ++k)
    std::memcpy(iterator.block.data() + stride * static_cast<std::size_t>(k),
                rows_[static_cast<std::size_t>(first_row + k)].get(), stride);
  return n;
}

int64_t iterator_fetch(GridRowIterator *iterator, int64_t first_row) {
  if (!iterator) return 0;
  auto *it = static_cast<GridIterator *>(iterator->walker);
  return it->table->fetch(*it, first_row);
}

int GridTable::query(int32_t code, void *out) {
  if (!out) return GRID_BAD_ARGUMENT;
  if (code == GRID_QUERY_ROW_SIZE) {
    std::memcpy(out, &row_size_, sizeof row_size_);
    return GRID_OK;
  }
  if (code != GRID_QUERY_ITERATOR) return GRID_BAD_ARGUMENT;
  auto it = std::make_unique<GridIterator>();
  it->table = this;
  // The extra byte keeps the block's address non-null when rows have no bytes.
  it->block.assign(static_cast<std::size_t>(row_size_) * ITERATOR_BLOCK_ROWS + 1, 0);
  it->record.query = iterator_query;
  it->record.fetch = iterator_fetch;
  it->record.walker = it.get();
  GridRowIterator *handle = &it->record;
  // Stored before `out` is written, so when memory runs out the caller's pointer is left alone.
  // Each such query adds an iterator that lives as long as the table.
  iterators_.push_back(std::move(it));
  std::memcpy(out, &handle, sizeof handle);
  return GRID_OK;
}

// The record's function pointers lead to free functions like this one, which check for null, find
// the object and turn bad_alloc into a return value.
int table_query(OutputTable *table, int32_t code, void *out, intptr_t) {
  if (!table) return GRID_BAD_ARGUMENT;
  try {
    return GridTable::of(table)->query(code, out);
  } catch (const std::bad_alloc &) {
    return GRID_NO_MEMORY;
  }
}

int table_add_column(OutputTable *table, const ColumnDesc *column, intptr_t) {
  if (!table || !column) return 0;
  try {
    return GridTable::of(table)->add_column(*column);
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

int table_commit_row(OutputTable *table) {
  if (!table) return GRID_BAD_ARGUMENT;
  try {
    return GridTable::of(table)->commit_row();
  } catch (const std::bad_alloc &) {
    return GRID_NO_MEMORY;
  }
}

// Numbering of the tables of one name (see find_table in the header).
struct NameNumbering {
  int64_t generation = 0;
  int32_t next_ordinal = 0;
  bool restart = false;
};

class GridSet {
 public:
  TableSet record{};
  explicit GridSet(void *owner) : owner_(owner) { record.store = this; }

  static GridSet *of(TableSet *set) { return static_cast<GridSet *>(set->store); }

  OutputTable *create(const TableDesc &desc);
  OutputTable *find(const std::u16string &name, int32_t index);
  int discard(OutputTable *table);

 private:
  void *owner_;
  std::vector<std::unique_ptr<GridTable>> tables_;
  std::map<std::u16string, NameNumbering> numbering_;
};

OutputTable *GridSet::create(const TableDesc &desc) {
  if (!desc.name || desc.name_length < 0 || desc.title_length < 0) return nullptr;
  auto table = std::make_unique<GridTable>();
  table->key.assign(desc.name, static_cast<std::size_t>(desc.name_length));
  table->set_texts(utf16_to_utf8(desc.name, static_cast<std::size_t>(desc.name_length)),
                   utf16_to_utf8(desc.title, desc.title ? static_cast<std::size_t>(desc.title_length) : 0));
  OutputTable &r = table->record;
  r.row_source_kind = ROW_SOURCE_LIST;
  r.query = table_query;
  r.add_column = table_add_column;
  r.commit_row = table_commit_row;

  // Done ahead of the numbering, so a failed allocation does not use up an ordinal.
  tables_.reserve(tables_.size() + 1);
  NameNumbering &n = numbering_[table->key];
  if (n.restart) {
    ++n.generation;
    n.next_ordinal = 0;
    n.restart = false;
  }
  table->generation = n.generation;
  table->ordinal = n.next_ordinal++;
  // Moves the pointer only; the table stays in place and `r` remains valid.
  tables_.push_back(std::move(table));
  return &r;
}

OutputTable *GridSet::find(const std::u16string &name, int32_t index) {
  auto n = numbering_.find(name);
  if (n == numbering_.end()) return nullptr;
  // Set even when no table has the wanted index. Only the current generation is searched, so older
  // tables of the name can no longer be found, though their handles still work.
  n->second.restart = true;
  for (const auto &t : tables_)
    if (t->key == name && t->generation == n->second.generation && t->ordinal == index) return &t->record;
  return nullptr;
}

int GridSet::discard(OutputTable *table) {
  // Compares addresses without reading through `table`, so a pointer that is not one of this set's
  // tables is refused.
  auto at = std::find_if(tables_.begin(), tables_.end(), [&](const auto &t) { return &t->record == table; });
  if (at == tables_.end()) return GRID_BAD_ARGUMENT;
  // Must come before the erase, which destroys the key along with the table.
  numbering_[(*at)->key].restart = true;
  tables_.erase(at);
  return GRID_OK;
}

int destroy_table_set(TableSet **holder) {
  if (!holder || !*holder) return GRID_OK;
  delete GridSet::of(*holder);
  *holder = nullptr;
  return GRID_OK;
}

OutputTable *find_table(TableSet *set, const char16_t *name, int32_t name_length, int32_t index) {
  if (!set || !name || name_length < 0) return nullptr;
  try {
    // Length 0 means a zero-terminated name here, so its units are counted.
    const std::size_t units = name_length == 0 ? utf16_length(name) : static_cast<std::size_t>(name_length);
    return GridSet::of(set)->find(std::u16string(name, units), index);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

OutputTable *create_table(TableSet *set, const TableDesc *description, intptr_t) {
  if (!set || !description) return nullptr;
  try {
    return GridSet::of(set)->create(*description);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

int discard_table(TableSet *set, intptr_t, intptr_t, OutputTable **holder) {
  if (!set || !holder || !*holder) return GRID_BAD_ARGUMENT;
  const int status = GridSet::of(set)->discard(*holder);
  // The caller's pointer is cleared only when the table is really gone; a refused one stays as it
  // was.
  if (status == GRID_OK) *holder = nullptr;
  return status;
}

TableSet *create_table_set(GridstoreModule *, const TableSetAttributes *attributes, intptr_t) {
  auto *set = new (std::nothrow) GridSet(attributes ? attributes->owner : nullptr);
  if (!set) return nullptr;
  TableSet &r = set->record;
  r.destroy_table_set = destroy_table_set;
  r.find_table = find_table;
  r.create_table = create_table;
  r.discard_table = discard_table;
  return &r;
}

}  // namespace

ExtModule *create_gridstore_module(HostKernel *) {
  // Allocated without exceptions, so a lack of memory shows as a null result.
  auto *module = new (std::nothrow) GridstoreModule{};
  if (!module) return nullptr;
  module->create_table_set = create_table_set;
  return reinterpret_cast<ExtModule *>(module);
}

// Cast back to the type it was created as, which delete needs.
void destroy_gridstore_module(ExtModule *module) { delete reinterpret_cast<GridstoreModule *>(module); }

}  // namespace vekhost
