// The common data-set record and the input data set: opening (schema, header,
// checking pass), converting records to rows and reading them one at a time.
#include "host/data/data_set.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cstring>

#include "host/data/data_library.h"
#include "host/data/data_messages.h"
#include "host/modules/engine_modules.h"
#include "host/modules/pool_tasks.h"
#include "host/data/numeric_text.h"
#include "host/data/schema.h"
#include "host/messages/messages.h"

namespace vekhost::data {
namespace {

// Blocks of the file are read and parsed this much per pass thread at a time,
// within these bounds: memory stays bounded whatever the file's size.
constexpr std::size_t kBlockBytesPerThread = std::size_t{1} << 20;
constexpr std::size_t kSmallestBlockBytes = std::size_t{4} << 20;
constexpr std::size_t kLargestBlockBytes = std::size_t{16} << 20;
// A block is kept from the check for reading when its coded columns take at most
// this share of its bytes (a column of identifiers or measurements is not coded,
// and its block is parsed again instead).
constexpr std::size_t kKeptShare = 4;
// Rows of read_rows filled per task on the pool.
constexpr std::size_t kRowsPerFillTask = 2048;

// Used for header names, where blanks on both sides are dropped. Values go through trimmed_length
// instead, which keeps their leading blanks.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A valid name close to an invalid one: every other character an underscore, an
// underscore before a leading digit, cut to the longest name.
std::string suggested_name(std::string_view name, std::size_t field_number) {
  // A name that is empty has nothing to build on, so the field's number is used: the third field
  // gives VAR3.
  if (name.empty()) return "VAR" + std::to_string(field_number);
  std::string suggestion;
  // For example, "2nd score" becomes "_2nd_score": the digit gets an underscore in front and the
  // blank turns into one.
  if (name.front() >= '0' && name.front() <= '9') suggestion.push_back('_');
  for (const char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    suggestion.push_back(kept ? c : '_');
  }
  suggestion.resize(std::min<std::size_t>(suggestion.size(), kMaxNameLength));
  return suggestion;
}

// The length without trailing blanks; 0 for an empty or all-blank text. Character values are
// measured by it before they are padded to the variable's length.
std::size_t trimmed_length(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

void log_internal(const char* routine, const std::string& what) {
  log_message(kDataCatalogue, MSG_DATA_INTERNAL, routine, what.c_str());
}

// The handle points back to this object, so the object must stay at its address while the handle
// is in use. The library and member names are kept as strings of the data set because info() hands
// out pointers into them.
DataSet::DataSet(DataSetKind kind, DataSetLocation location) : kind_(kind), location_(std::move(location)) {
  handle_.owner = this;
  info_library_ = location_.libref;
  info_member_ = location_.member;
}

// Returns the 1-based number and 0 for none, so callers subtract 1 to index variables_. While
// read_header runs, it searches just the columns added so far, which is how a repeated header name
// is found.
int DataSet::find_variable(std::string_view name) const {
  name = name.substr(0, trimmed_length(name));
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (names_equal(variables_[i].name, name)) return static_cast<int>(i) + 1;
  }
  return 0;
}

HostDataSetInfo DataSet::info() const {
  HostDataSetInfo result{};
  result.variable_count = static_cast<int>(variables_.size());
  // -1 says that the count is not known; an input data set replaces it with the number its
  // checking pass found.
  result.observation_count = -1;
  if (kind_ == DataSetKind::Input) {
    result.observation_count = static_cast<int>(static_cast<const InputDataSet*>(this)->observation_count());
  }
  result.library = info_library_.c_str();
  result.member = info_member_.c_str();
  result.member_length = static_cast<int>(info_member_.size());
  return result;
}

// ---- Opening ----------------------------------------------------------------

void InputDataSet::refresh_variable_info() {
  for (std::size_t i = 0; i < variables_.size(); ++i) variables_[i].refresh_info(static_cast<int>(i) + 1);
}

// Reads the schema if there is one, then the header, then checks all records, by blocks if
// possible and otherwise one by one. The failures found here are logged and set the status, so the
// caller can return the data set as unusable. On success reading stands before the first
// observation.
bool InputDataSet::open() {
  std::string error;
  std::optional<Schema> schema;
  std::error_code code;
  // The overload with an error code does not throw. A schema that is absent is no error: types and
  // lengths are then inferred from the values.
  if (std::filesystem::is_regular_file(location_.schema, code)) {
    schema = read_schema(location_.schema, &error);
    if (!schema) {
      log_message(kDataCatalogue, MSG_SCHEMA_INVALID, location_.schema.string().c_str(), name().c_str(),
                  error.c_str());
      set_status(HOST_DS_MALFORMED);
      return false;
    }
    label_ = schema->label;
  }
  if (!reader_.open(location_.csv.string(), &error)) {
    const std::string why = location_.csv.string() + ": " + error;
    log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), why.c_str());
    set_status(HOST_DS_IO_ERROR);
    return false;
  }
  CsvError csv_error;
  const CsvStatus got = reader_.next(record_, csv_error);
  if (got == CsvStatus::EndOfFile) {
    log_message(kDataCatalogue, MSG_NO_HEADER, name().c_str());
    set_status(HOST_DS_MALFORMED);
    return false;
  }
  if (got == CsvStatus::Error) {
    log_message(kDataCatalogue, MSG_CSV_SYNTAX, name().c_str(), static_cast<int>(csv_error.line),
                static_cast<int>(csv_error.column), csv_error.what.c_str());
    set_status(HOST_DS_MALFORMED);
    return false;
  }
  if (!read_header(record_, schema ? &*schema : nullptr)) return false;
  // The header has been consumed by now, so this is where the data begin. Block scanning starts
  // here, and the record reader seeks back here to start over.
  data_start_ = reader_.position();
  // Described before the scan too: a data set that fails there still has variables,
  // and each has its name.
  refresh_variable_info();
  // scan_blocks reports nothing itself. If the record-by-record check that follows finds no fault,
  // the data set stays usable and is read through reader_ from then on, since in_blocks_ is false.
  if (!scan_blocks(schema ? &*schema : nullptr)) {
    // Checked record by record, which says where the first fault stands.
    leave_blocks();
    if (!reader_.seek(data_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      set_status(HOST_DS_IO_ERROR);
      return false;
    }
    // Without a schema the types are inferred; with one the values are checked against it.
    if (!scan_records(!schema)) return false;
  }
  refresh_variable_info();
  return reposition('F') == 0;
}

// Compares the file now found under the name with the identity taken when the blocks were scanned,
// and with the file that is open. If either cannot be examined, the answer is true, which sends
// reading back to the record-by-record way with its full checks.
bool InputDataSet::file_changed() const {
  struct stat status {};
  if (fstat(reader_.descriptor(), &status) != 0) return true;
  struct stat named {};
  if (stat(location_.csv.c_str(), &named) != 0) return true;
  // A file replaced by another of the same name counts as changed too.
  const FileIdentity now{static_cast<long long>(named.st_size), static_cast<long long>(named.st_dev),
                         static_cast<long long>(named.st_ino), static_cast<long long>(named.st_mtim.tv_sec),
                         static_cast<long long>(named.st_mtim.tv_nsec)};
  return !(now == identity_) || named.st_ino != status.st_ino;
}

namespace {
// 0 selects the size that depends on the number of pass threads.
std::size_t g_block_bytes = 0;
}  // namespace

void set_input_block_bytes(std::size_t bytes) { g_block_bytes = bytes; }

std::size_t InputDataSet::block_bytes() const {
  if (g_block_bytes > 0) return g_block_bytes;
  // With 1 thread the wanted 1 MiB is raised to 4 MiB, 8 threads get 8 MiB, and 32 threads are
  // held at 16 MiB. A thread count below 1 is taken as 1.
  const std::size_t wanted = kBlockBytesPerThread * static_cast<std::size_t>(std::max(pass_threads(), 1));
  return std::clamp(wanted, kSmallestBlockBytes, kLargestBlockBytes);
}

namespace {

// Bytes a piece's coded columns take, roughly.
std::size_t coded_bytes(const CsvPiece& piece) {
  constexpr std::size_t kPerText = 48;  // the table's records and index per text
  std::size_t bytes = 0;
  // An estimate for the decision whether to keep a block; the arena and the typed values are not
  // counted.
  for (const CsvColumn& column : piece.columns) bytes += column.codes.bytes() + column.texts.size() * kPerText;
  return bytes;
}

}  // namespace

// Switches to reading through reader_. The caller must seek it, as its position is not touched
// here. cursor_piece_ may point into blocks_ or loaded_, so it must not outlive them.
void InputDataSet::leave_blocks() {
  in_blocks_ = false;
  blocks_.clear();
  loaded_ = CsvBlock{};
  loaded_index_ = SIZE_MAX;
  cursor_piece_ = nullptr;
  buffer_.release();
}

// Checks the whole file a block at a time, infers or verifies the types, and records where each
// block lies. Blocks with small codes stay in memory, while for the others just the byte range and
// record count remain. False carries no message: open() then checks record by record to name the
// fault.
bool InputDataSet::scan_blocks(const Schema* schema) {
  struct stat status {};
  if (fstat(reader_.descriptor(), &status) != 0) return false;
  // Taken before the first block is read, so that a change during the scan shows up later in
  // file_changed(). Its size also bounds the scan.
  identity_ = {static_cast<long long>(status.st_size), static_cast<long long>(status.st_dev),
               static_cast<long long>(status.st_ino), static_cast<long long>(status.st_mtim.tv_sec),
               static_cast<long long>(status.st_mtim.tv_nsec)};
  const std::size_t count = variables_.size();
  CsvParsing checking;
  checking.column_count = count;
  std::vector<bool> all_numeric(count, true);
  // Starts at 1 so that an inferred character variable never gets length 0.
  std::vector<std::size_t> longest(count, 1);
  std::size_t records = 0;
  std::string error;
  blocks_.clear();
  // The end test stands at the bottom, so at least one block is requested, even when the file has
  // nothing after its header.
  for (std::int64_t begin = data_start_.offset;;) {
    StoredBlock stored;
    if (!read_csv_block(reader_.descriptor(), identity_.size, begin, block_bytes(), checking, &buffer_, &stored.parsed,
                        &error))
      return false;
    stored.begin = stored.parsed.begin;
    stored.end = stored.parsed.end;
    // Records are numbered from 0 across the file. first_record never decreases from block to
    // block, which the binary search in piece_of relies on.
    stored.first_record = records;
    stored.rows = stored.parsed.rows;
    records += stored.rows;
    std::size_t bytes = 0;
    bool coded = true;
    // The summaries of the pieces are merged before the pieces may be dropped below. One text that
    // is not numeric in any piece makes the whole column character.
    for (const CsvPiece& piece : stored.parsed.pieces) {
      for (std::size_t i = 0; i < count; ++i) {
        all_numeric[i] = all_numeric[i] && piece.columns[i].all_numeric;
        longest[i] = std::max(longest[i], piece.columns[i].longest);
        coded = coded && piece.columns[i].coded;
      }
      bytes += coded_bytes(piece);
    }
    // A single column that is not coded rules the block out. Otherwise size decides: a block of 4
    // MiB is kept if its codes and texts take at most 1 MiB.
    stored.kept = coded && bytes <= static_cast<std::size_t>(stored.end - stored.begin) / kKeptShare;
    // Only the pieces go; begin, end and rows stay, and from these piece_of can parse the block
    // again.
    if (!stored.kept) stored.parsed.pieces.clear();
    begin = stored.end;
    blocks_.push_back(std::move(stored));
    if (begin >= identity_.size) break;
  }
  buffer_.release();
  observation_count_ = static_cast<long>(records);
  for (std::size_t i = 0; i < count; ++i) {
    Variable& variable = variables_[i];
    // Capped at one above the longest allowed length: the value then fits an int and still shows
    // that the column is too wide.
    const int widest = static_cast<int>(std::min<std::size_t>(longest[i], static_cast<std::size_t>(kMaxCharacterLength) + 1));
    // Any fault is left to the record-by-record check, which reports the first in the file.
    if (schema == nullptr) {
      // Width matters for a character column alone; a number written with very many digits is no
      // fault.
      if (!all_numeric[i] && widest > kMaxCharacterLength) return false;
      variable.type = all_numeric[i] ? HOST_VAR_NUMERIC : HOST_VAR_CHARACTER;
      variable.length = all_numeric[i] ? kNumericLength : widest;
    } else if (variable.numeric() ? !all_numeric[i] : widest > variable.length) {
      return false;
    }
  }
  // Set up once the types are final, because rereading a block parses each column by its type.
  reading_.column_count = count;
  reading_.reading = true;
  reading_.numeric.assign(count, false);
  for (std::size_t i = 0; i < count; ++i) reading_.numeric[i] = variables_[i].numeric();
  // Must come after the types are settled. Only kept blocks still have pieces, so the others are
  // typed when they are loaded.
  type_pieces();
  in_blocks_ = true;
  // The pieces' tables are gone; what they held goes back to the system rather
  // than staying with the process for the rest of the step.
  malloc_trim(0);
  return true;
}

namespace {

// Shared by the typing tasks. Each task writes to its own piece, and the flag is atomic because
// several tasks may set it at once.
struct TypingJob {
  const InputDataSet* data_set;
  std::vector<CsvPiece*> pieces;
  std::atomic<bool> out_of_memory{false};
};

}  // namespace

// One task on the pool: types the piece with this index. An exception is turned into the flag, and
// type_pieces throws bad_alloc on the calling thread after the tasks are done.
void InputDataSet::type_one(void* argument, int index) {
  auto* job = static_cast<TypingJob*>(argument);
  // Nothing may leave a task on the pool.
  try {
    job->data_set->type_piece(*job->pieces[static_cast<std::size_t>(index)]);
  } catch (...) {
    job->out_of_memory = true;
  }
}

// The pieces are typed on the pass threads, each by itself.
void InputDataSet::type_pieces() {
  TypingJob job{this, {}};
  for (StoredBlock& stored : blocks_)
    for (CsvPiece& piece : stored.parsed.pieces) job.pieces.push_back(&piece);
  // Without kept blocks there is nothing to type, and the pool is left alone.
  if (job.pieces.empty()) return;
  // When run_tasks returns false, the pieces are typed here one after another, and exceptions
  // reach the caller directly.
  if (!run_tasks(static_cast<int>(job.pieces.size()), type_one, &job)) {
    for (CsvPiece* piece : job.pieces) type_piece(*piece);
    return;
  }
  if (job.out_of_memory) throw std::bad_alloc();
}

// Each distinct text of a coded column is typed once.
void InputDataSet::type_piece(CsvPiece& piece) const {
  // Fills the table from code to value that later reads index. If a column's texts are "7", "12",
  // "7", the codes are 0, 1, 0, and just two numbers are parsed. Columns that are not coded are
  // skipped, as they hold their values per record.
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    CsvColumn& column = piece.columns[i];
    if (!column.coded) continue;
    const TextTable& texts = column.texts;
    if (variables_[i].numeric()) {
      column.code_numbers.resize(texts.size());
      for (std::uint32_t code = 0; code < texts.size(); ++code)
        column.code_numbers[code] = parse_numeric_field(texts.text(code)).value_or(missing_standard());
      continue;
    }
    column.code_texts.resize(texts.size());
    for (std::uint32_t code = 0; code < texts.size(); ++code) {
      const std::string_view text = texts.text(code);
      // Cut to the text without trailing blanks, then padded: with length 5, "ab" and "ab  " both
      // become "ab" and three blanks. Different codes can therefore have equal values, so
      // comparisons must look at values and not at codes.
      column.code_texts[code].assign(text, 0, trimmed_length(text));
      column.code_texts[code].resize(static_cast<std::size_t>(variables_[i].length), ' ');
    }
  }
}

// Finds the piece that holds a record, counted from 0, and parses its block again if that was not
// kept. The cursor fields describe the piece found, so callers get the row as record -
// cursor_first_. Loading another block replaces loaded_ and invalidates pointers to its pieces.
// Null means either a logged read failure with the status set, or a record outside the blocks with
// the status unchanged.
const CsvPiece* InputDataSet::piece_of(std::size_t record) {
  // Reading in order mostly stays inside one piece, so the search below is needed only when a
  // piece is left.
  if (cursor_piece_ != nullptr && record >= cursor_first_ && record < cursor_end_) return cursor_piece_;
  // Finds the first block that starts after the record; the block before it is the one wanted.
  // With blocks starting at 0, 100 and 250, record 120 leads to the third, and one step back gives
  // index 1.
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), record,
                                [](std::size_t r, const StoredBlock& block) { return r < block.first_record; });
  if (after == blocks_.begin()) return nullptr;
  const std::size_t index = static_cast<std::size_t>(after - blocks_.begin()) - 1;
  StoredBlock& stored = blocks_[index];
  const CsvBlock* block = &stored.parsed;
  if (!stored.kept) {
    if (loaded_index_ != index) {
      // Both are reset before loaded_ is overwritten, so a failed read leaves no pointer to old
      // pieces and no block that seems loaded.
      cursor_piece_ = nullptr;
      loaded_index_ = SIZE_MAX;
      std::string error;
      const bool read = reread_csv_block(reader_.descriptor(), identity_.size, stored.begin, stored.end, reading_,
                                         &buffer_, &loaded_, &error);
      // The record count must match the scan, or the record numbers of the following blocks would
      // no longer fit.
      if (!read || loaded_.rows != stored.rows) {
        log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(),
                    error.empty() ? "the file changed while it was read" : error.c_str());
        loaded_ = CsvBlock{};
        fail_reading(HOST_DS_IO_ERROR);
        return nullptr;
      }
      // Rereading gives texts and codes only, so the values per code must be made again for each
      // loaded block.
      for (CsvPiece& piece : loaded_.pieces) type_piece(piece);
      loaded_index_ = index;
    }
    block = &loaded_;
  }
  std::size_t first = stored.first_record;
  for (const CsvPiece& piece : block->pieces) {
    // A piece without rows never satisfies this and is passed over.
    if (record < first + piece.rows) {
      cursor_piece_ = &piece;
      cursor_block_ = index;
      cursor_first_ = first;
      cursor_end_ = first + piece.rows;
      return &piece;
    }
    first += piece.rows;
  }
  return nullptr;
}

// Builds one row from a typed piece; row counts from the piece's first record. Character cells
// come out padded to the variable's length, the same form that convert() gives.
void InputDataSet::fill_row(const CsvPiece& piece, std::size_t row, Row& row_out) const {
  row_out.resize(variables_.size());
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const CsvColumn& column = piece.columns[i];
    if (variables_[i].numeric()) {
      row_out[i].number = column.coded ? column.code_numbers[column.codes.at(row)] : column.numbers[row];
    } else if (column.coded) {
      row_out[i].text.assign(column.code_texts[column.codes.at(row)]);
    } else {
      // The text begins where the one before it ended. With ends 3, 3 and 8, row 0 takes bytes 0
      // to 2, row 1 is empty and row 2 takes bytes 3 to 7.
      const std::uint32_t start = row == 0 ? 0 : column.text_ends[row - 1];
      row_out[i].text.assign(piece.arena, start, column.text_ends[row] - start);
      row_out[i].text.resize(static_cast<std::size_t>(variables_[i].length), ' ');
    }
  }
}

// The header gives the variables and their order; a schema gives their
// definitions, matched by name, and must list exactly the header's columns.
bool InputDataSet::read_header(const CsvRecord& header, const Schema* schema) {
  for (const CsvField& field : header.fields) {
    const std::string column_name(trim_blanks(field.text));
    if (!valid_name(column_name, kMaxNameLength)) {
      // variables_ holds the columns accepted so far, so its size plus one is this field's number.
      const std::string suggestion = suggested_name(column_name, variables_.size() + 1);
      log_message(kDataCatalogue, MSG_BAD_HEADER_NAME, name().c_str(), static_cast<int>(field.column),
                  column_name.c_str(), kMaxNameLength, suggestion.c_str());
      set_status(HOST_DS_MALFORMED);
      return false;
    }
    if (find_variable(column_name) != 0) {
      log_message(kDataCatalogue, MSG_DUPLICATE_HEADER_NAME, name().c_str(), static_cast<int>(field.column),
                  column_name.c_str());
      set_status(HOST_DS_MALFORMED);
      return false;
    }
    Variable variable;
    variable.name = column_name;
    if (schema != nullptr) {
      const auto it = std::find_if(schema->variables.begin(), schema->variables.end(),
                                   [&](const Variable& v) { return names_equal(v.name, column_name); });
      if (it == schema->variables.end()) {
        const std::string why = "the file has column " + column_name + ", which the schema does not list";
        log_message(kDataCatalogue, MSG_SCHEMA_MISMATCH, location_.schema.string().c_str(), name().c_str(),
                    why.c_str());
        set_status(HOST_DS_MALFORMED);
        return false;
      }
      variable = *it;
      // The schema's definition is taken over, but the name keeps the spelling of the header,
      // which may differ in case.
      variable.name = column_name;
    }
    variables_.push_back(std::move(variable));
  }
  // Every header column was matched above, so a difference in number points to a variable that the
  // schema lists and the file lacks. The loop finds the first such one for the message.
  if (schema != nullptr && schema->variables.size() != variables_.size()) {
    for (const Variable& listed : schema->variables) {
      if (find_variable(listed.name) == 0) {
        const std::string why = "the schema lists variable " + listed.name + ", which the file has no column for";
        log_message(kDataCatalogue, MSG_SCHEMA_MISMATCH, location_.schema.string().c_str(), name().c_str(),
                    why.c_str());
        set_status(HOST_DS_MALFORMED);
        return false;
      }
    }
  }
  return true;
}

bool InputDataSet::check_field_count(const CsvRecord& record) {
  const std::size_t expected = variables_.size();
  if (record.fields.size() == expected) return true;
  // The message points at the fault: the first surplus field, or the record's end when fields are
  // missing. With 3 variables and 5 fields that is fields[3], the fourth.
  long line = record.end_line, column = record.end_column;
  if (record.fields.size() > expected) {
    line = record.fields[expected].line;
    column = record.fields[expected].column;
  }
  log_message(kDataCatalogue, MSG_RAGGED_ROW, name().c_str(), static_cast<int>(line), static_cast<int>(column),
              static_cast<int>(record.fields.size()), static_cast<int>(expected));
  set_status(HOST_DS_MALFORMED);
  return false;
}

// One pass over every record: the field counts, and either the types and
// lengths inferred from the values or the values checked against the schema.
bool InputDataSet::scan_records(bool infer) {
  std::vector<bool> all_numeric(variables_.size(), true);
  std::vector<int> longest(variables_.size(), 1);
  // Remembers the first value too long for each column. It is no fault while the column still
  // looks numeric, and a later record may decide that, so the message has to wait for the end of
  // the pass.
  std::vector<std::optional<CsvField>> overlong(variables_.size());
  Row scratch;
  CsvError error;
  observation_count_ = 0;
  for (;;) {
    const CsvStatus got = reader_.next(record_, error);
    if (got == CsvStatus::EndOfFile) break;
    if (got == CsvStatus::Error) {
      log_message(kDataCatalogue, MSG_CSV_SYNTAX, name().c_str(), static_cast<int>(error.line),
                  static_cast<int>(error.column), error.what.c_str());
      set_status(HOST_DS_MALFORMED);
      return false;
    }
    if (!check_field_count(record_)) return false;
    ++observation_count_;
    if (!infer) {
      // The row is thrown away; convert() is called for its checks, and it logs the fault and sets
      // the status itself.
      if (!convert(record_, scratch)) return false;
      continue;
    }
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      const CsvField& field = record_.fields[i];
      // Once a text is not a number the column stays character, and no further value of it is
      // parsed.
      if (all_numeric[i] && !parse_numeric_field(field.text)) all_numeric[i] = false;
      const int length = static_cast<int>(trimmed_length(field.text));
      // Just the position is stored; the text itself is left empty, as the message needs only the
      // length.
      if (length > kMaxCharacterLength && !overlong[i]) overlong[i] = CsvField{{}, field.line, field.column, false};
      longest[i] = std::max(longest[i], length);
    }
  }
  if (infer) {
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      // A value longer than any character variable can hold; a number never is.
      if (!all_numeric[i] && overlong[i]) {
        log_message(kDataCatalogue, MSG_VALUE_TOO_LONG, name().c_str(), static_cast<int>(overlong[i]->line),
                    static_cast<int>(overlong[i]->column), variables_[i].name.c_str(), longest[i],
                    kMaxCharacterLength);
        set_status(HOST_DS_MALFORMED);
        return false;
      }
      variables_[i].type = all_numeric[i] ? HOST_VAR_NUMERIC : HOST_VAR_CHARACTER;
      variables_[i].length = all_numeric[i] ? kNumericLength : longest[i];
    }
  }
  return true;
}

// Turns a record into a typed row, or logs the first fault, sets the status and returns false. The
// row may then be partly filled and must not be used. The field count is checked first because the
// loop indexes the fields by variable.
bool InputDataSet::convert(const CsvRecord& record, Row& row) {
  if (!check_field_count(record)) return false;
  row.resize(variables_.size());
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const Variable& variable = variables_[i];
    const CsvField& field = record.fields[i];
    Cell& cell = row[i];
    if (variable.numeric()) {
      const auto value = parse_numeric_field(field.text);
      if (!value) {
        log_message(kDataCatalogue, MSG_NOT_A_NUMBER, name().c_str(), static_cast<int>(field.line),
                    static_cast<int>(field.column), variable.name.c_str(), field.text.c_str());
        set_status(HOST_DS_MALFORMED);
        return false;
      }
      cell.number = *value;
      continue;
    }
    const std::size_t length = trimmed_length(field.text);
    if (length > static_cast<std::size_t>(variable.length)) {
      log_message(kDataCatalogue, MSG_VALUE_TOO_LONG, name().c_str(), static_cast<int>(field.line),
                  static_cast<int>(field.column), variable.name.c_str(), static_cast<int>(length), variable.length);
      set_status(HOST_DS_MALFORMED);
      return false;
    }
    // Trailing blanks in the file do not count toward the length, and the cell is then padded, so
    // texts differing only in such blanks compare equal.
    cell.text.assign(field.text, 0, length);
    cell.text.resize(static_cast<std::size_t>(variable.length), ' ');
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------

void InputDataSet::fail_reading(int status) {
  // After this the status is no longer OK, so read_next, read_rows, read_coded and reposition all
  // refuse to go on. The pending row is dropped so that fetch_pending cannot return it.
  set_status(status);
  has_pending_ = false;
  in_group_ = false;
}

// Makes sure that the next record lies in pending_ without handing it out. Calling it again
// changes nothing until the row is taken, which lets a row that begins the next BY group wait
// there.
InputDataSet::Fetch InputDataSet::fetch_pending() {
  if (has_pending_) return Fetch::Record;
  if (status() != HOST_DS_OK) return Fetch::Failed;
  // Checked before the first record of a pass, also after going back to the start. If the file is
  // no longer the one scanned, its blocks are useless, and the records are read and converted one
  // by one with the types already settled.
  if (in_blocks_ && records_read_ == 0 && file_changed()) {
    leave_blocks();
    if (!reader_.seek(data_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return Fetch::Failed;
    }
  }
  if (in_blocks_) {
    if (records_read_ >= observation_count_) {
      // A block parsed again for reading is not kept past the end.
      if (loaded_index_ != SIZE_MAX) {
        // Cleared first, since it may point into the block that is dropped next. A later pass
        // loads the block again.
        cursor_piece_ = nullptr;
        loaded_ = CsvBlock{};
        loaded_index_ = SIZE_MAX;
        buffer_.release();
        malloc_trim(0);
      }
      return Fetch::End;
    }
    const auto record = static_cast<std::size_t>(records_read_);
    const CsvPiece* piece = piece_of(record);
    if (piece == nullptr) {
      // With the status still OK, piece_of has reported nothing, so the message is made here.
      if (status() == HOST_DS_OK) {
        log_internal("host_read_next", "record " + std::to_string(record + 1) + " is in no block");
        fail_reading(HOST_DS_IO_ERROR);
      }
      return Fetch::Failed;
    }
    fill_row(*piece, record - cursor_first_, pending_);
    ++records_read_;
    // Observation numbers count from 1, so the count after the increment is the number of this
    // row.
    pending_observation_ = records_read_;
    has_pending_ = true;
    return Fetch::Record;
  }
  CsvError error;
  const CsvStatus got = reader_.next(record_, error);
  if (got == CsvStatus::EndOfFile) return Fetch::End;
  if (got == CsvStatus::Error) {
    log_message(kDataCatalogue, MSG_CSV_SYNTAX, name().c_str(), static_cast<int>(error.line),
                static_cast<int>(error.column), error.what.c_str());
    fail_reading(HOST_DS_MALFORMED);
    return Fetch::Failed;
  }
  if (!convert(record_, pending_)) {
    fail_reading(HOST_DS_MALFORMED);
    return Fetch::Failed;
  }
  // The byte position is needed only when streaming, where going back means a seek; in blocks the
  // record's number is enough.
  pending_position_ = record_.start;
  ++records_read_;
  pending_observation_ = records_read_;
  has_pending_ = true;
  return Fetch::Record;
}

// Moves the next record into current_ unless it belongs to another BY group. The end of the data
// and the end of a group give the same result.
int InputDataSet::read_next() {
  if (status() != HOST_DS_OK) return HOST_READ_FAILED;
  if (finished_) return HOST_READ_END_OF_GROUP;
  const Fetch got = fetch_pending();
  if (got == Fetch::Failed) return HOST_READ_FAILED;
  if (got == Fetch::End) return HOST_READ_END_OF_GROUP;
  if (in_group_ && has_by_variables() && !row_in_key(pending_, group_key_)) {
    // The row stays pending and opens the next group. Its order against the present group is
    // checked first, so a file out of order gives a failure instead of a group end.
    return check_order_of_pending() ? HOST_READ_END_OF_GROUP : HOST_READ_FAILED;
  }
  // Swapping lets the two rows reuse each other's string memory from record to record.
  current_.swap(pending_);
  has_pending_ = false;
  has_current_ = true;
  handle_.head.observation = static_cast<int>(pending_observation_);
  return HOST_READ_OBSERVATION;
}

// Tells whether a record has the BY values of the key, straight from the columns and without
// building a row, so that read_rows can find the group's end cheaply.
bool InputDataSet::record_in_key(const CsvPiece& piece, std::size_t row, const ByKey& key) const {
  for (std::size_t k = 0; k < by_index_.size(); ++k) {
    const auto i = static_cast<std::size_t>(by_index_[k]);
    const CsvColumn& column = piece.columns[i];
    if (variables_[i].numeric()) {
      const double value = column.coded ? column.code_numbers[column.codes.at(row)] : column.numbers[row];
      if (compare_numeric(value, key.values[k].number) != 0) return false;
      continue;
    }
    std::string_view text;
    if (column.coded) {
      text = column.code_texts[column.codes.at(row)];
    } else {
      const std::uint32_t start = row == 0 ? 0 : column.text_ends[row - 1];
      text = std::string_view(piece.arena).substr(start, column.text_ends[row] - start);
    }
    // The key's text is blank-padded to the length; a text not coded is kept without its blanks.
    const std::string_view padded = key.values[k].text;
    // With the key "ab" padded to five characters, the text "ab" matches, because its characters
    // agree and only blanks follow. "a" fails, as the key still has a "b" after it.
    if (padded.substr(0, text.size()) != text || padded.find_first_not_of(' ', text.size()) != std::string_view::npos)
      return false;
  }
  return true;
}

namespace {

// One stretch of read_rows: rows first .. first + count - 1 of a piece, written
// from destination row `to` on.
struct FillRun {
  const CsvPiece* piece;
  std::size_t first;
  std::size_t count;
  std::size_t to;
};

// Read by all tasks at once and changed by none. The tasks write to separate destination rows, so
// no lock is needed; the columns, runs and pieces must live until the last task is done.
struct FillJob {
  std::span<const BoundColumn> columns;
  const std::deque<Variable>* variables;
  const std::vector<FillRun>* runs;
  char* destination;
  std::size_t stride;
  std::size_t rows;
};

// Rows of one task, column by column within each run.
void fill_rows(void* argument, int index) {
  const auto* job = static_cast<const FillJob*>(argument);
  const std::size_t begin = static_cast<std::size_t>(index) * kRowsPerFillTask;
  const std::size_t end = std::min(job->rows, begin + kRowsPerFillTask);
  // Large enough because the rows handled at once are clipped to this task's range, at most
  // kRowsPerFillTask.
  std::uint32_t codes[kRowsPerFillTask];
  for (const FillRun& run : *job->runs) {
    // The part of the run that falls into this task. Task 1 covers rows 2048 to 4095; a run of
    // 1000 rows written from row 1500 on gives it rows 2048 to 2499, which start 548 rows into the
    // run.
    const std::size_t from = std::max(begin, run.to);
    const std::size_t to = std::min(end, run.to + run.count);
    if (from >= to) continue;
    const std::size_t n = to - from;
    const std::size_t first = run.first + (from - run.to);
    char* base = job->destination + from * job->stride;
    for (const BoundColumn& bound : job->columns) {
      const CsvColumn& column = run.piece->columns[static_cast<std::size_t>(bound.index)];
      const Variable& variable = (*job->variables)[static_cast<std::size_t>(bound.index)];
      char* slot = base + bound.offset;
      if (column.coded) column.codes.decode(first, n, codes);
      if (variable.numeric()) {
        const double* values = column.coded ? column.code_numbers.data() : nullptr;
        for (std::size_t r = 0; r < n; ++r, slot += job->stride) {
          const double value = values != nullptr ? values[codes[r]] : column.numbers[first + r];
          // Copied as bytes because the slot's address depends on the caller's offset and stride
          // and need not be aligned for a double.
          std::memcpy(slot, &value, sizeof value);
        }
        continue;
      }
      const auto length = static_cast<std::size_t>(bound.length);
      for (std::size_t r = 0; r < n; ++r, slot += job->stride) {
        std::string_view text;
        if (column.coded) {
          text = column.code_texts[codes[r]];
        } else {
          const std::size_t row = first + r;
          const std::uint32_t start = row == 0 ? 0 : column.text_ends[row - 1];
          text = std::string_view(run.piece->arena).substr(start, column.text_ends[row] - start);
        }
        // The bound length may differ from the variable's: a longer text is cut, a shorter one is
        // filled with blanks.
        const std::size_t copied = std::min(length, text.size());
        std::memcpy(slot, text.data(), copied);
        std::memset(slot + copied, ' ', length - copied);
      }
    }
  }
}

}  // namespace

// Reads many observations of the current group at once. It may give fewer than wanted, and 0 when
// the next one has to go through read_next, which checks the file, handles group changes and
// reports errors.
std::size_t InputDataSet::read_rows(std::span<const BoundColumn> columns, char* destination, std::size_t stride,
                                    std::size_t wanted) {
  // The first read checks that the file is still the one checked; read_next does that.
  if (!in_blocks_ || status() != HOST_DS_OK || finished_ || has_pending_ || records_read_ == 0) return 0;
  const bool keyed = in_group_ && has_by_variables();
  std::vector<FillRun> runs;
  std::size_t filled = 0;
  while (filled < wanted && records_read_ < observation_count_) {
    const auto record = static_cast<std::size_t>(records_read_);
    const CsvPiece* piece = piece_of(record);
    if (piece == nullptr) break;
    const std::size_t first = record - cursor_first_;
    // A run never crosses a piece, since its rows are addressed within that piece.
    std::size_t count = std::min(wanted - filled, cursor_end_ - record);
    bool group_ends = false;
    if (keyed) {
      std::size_t in_key = 0;
      while (in_key < count && record_in_key(*piece, first + in_key, group_key_)) ++in_key;
      // The first record with other BY values is left unread, so read_next meets it next, checks
      // its order and ends the group.
      group_ends = in_key < count;
      count = in_key;
    }
    if (count > 0) {
      runs.push_back({piece, first, count, filled});
      filled += count;
      records_read_ += static_cast<long>(count);
    }
    // A block not kept is replaced by the next one read: what it gives is filled first.
    const StoredBlock& block = blocks_[cursor_block_];
    // The runs hold pointers into loaded_, which the next piece_of call could overwrite. Stopping
    // at the end of such a block keeps them valid until the rows are filled.
    if (group_ends || (!block.kept && static_cast<std::size_t>(records_read_) == block.first_record + block.rows))
      break;
  }
  if (filled == 0) return 0;
  FillJob job{columns, &variables_, &runs, destination, stride, filled};
  // Rounded up: 5000 rows make 3 tasks, the last with 904 rows.
  const int tasks = static_cast<int>((filled + kRowsPerFillTask - 1) / kRowsPerFillTask);
  if (!run_tasks(tasks, fill_rows, &job))
    for (int t = 0; t < tasks; ++t) fill_rows(&job, t);
  const FillRun& last = runs.back();
  // Leaves the state as if the rows had been read singly: the last one is the current row and the
  // handle shows its number.
  fill_row(*last.piece, last.first + last.count - 1, current_);
  has_current_ = true;
  pending_observation_ = records_read_;
  handle_.head.observation = static_cast<int>(records_read_);
  return filled;
}

// Hands out codes and value tables in place of rows, for a stretch within one piece. Returns 0
// when that cannot be done, with BY groups for instance, and has then consumed no record.
std::size_t InputDataSet::read_coded(std::span<const BoundColumn> columns, std::size_t wanted, HostCodedColumn* out) {
  if (!in_blocks_ || status() != HOST_DS_OK || finished_ || has_pending_ || records_read_ == 0 || wanted == 0 ||
      (in_group_ && has_by_variables()) || records_read_ >= observation_count_)
    return 0;
  const auto record = static_cast<std::size_t>(records_read_);
  const CsvPiece* piece = piece_of(record);
  if (piece == nullptr) return 0;
  // All columns are tested before anything is written to out, so a refusal leaves it untouched.
  for (const BoundColumn& bound : columns)
    if (!piece->columns[static_cast<std::size_t>(bound.index)].coded) return 0;
  const std::size_t first = record - cursor_first_;
  const std::size_t count = std::min(wanted, cursor_end_ - record);
  // Owns the padded texts that out points to; they last until the next call fills them anew.
  coded_texts_.resize(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const BoundColumn& bound = columns[k];
    const CsvColumn& column = piece->columns[static_cast<std::size_t>(bound.index)];
    HostCodedColumn& coded = out[k];
    coded.offset = static_cast<std::int32_t>(bound.offset);
    coded.code_bits = column.codes.bits();
    coded.code_words = column.codes.words();
    // The code words are those of the whole piece, so the reader of them starts at this row and
    // not at 0.
    coded.first_code = static_cast<std::int64_t>(first);
    if (variables_[static_cast<std::size_t>(bound.index)].numeric()) {
      // Points into the piece itself. For a block that was not kept it holds only until another
      // block is loaded or the loaded one is released.
      coded.values = column.code_numbers.data();
      coded.value_bytes = sizeof(double);
      coded.value_count = static_cast<std::int32_t>(column.code_numbers.size());
      continue;
    }
    const auto length = static_cast<std::size_t>(bound.length);
    std::vector<char>& texts = coded_texts_[k];
    // One flat table with the text of code c at c * length. With length 4, code 3 starts at byte
    // 12. Longer texts are cut and shorter ones keep the blanks set here.
    texts.assign(column.code_texts.size() * length, ' ');
    for (std::size_t code = 0; code < column.code_texts.size(); ++code) {
      const std::string& text = column.code_texts[code];
      std::memcpy(texts.data() + code * length, text.data(), std::min(length, text.size()));
    }
    coded.values = texts.data();
    coded.value_bytes = bound.length;
    coded.value_count = static_cast<std::int32_t>(column.code_texts.size());
  }
  records_read_ += static_cast<long>(count);
  fill_row(*piece, first + count - 1, current_);
  has_current_ = true;
  pending_observation_ = records_read_;
  handle_.head.observation = static_cast<int>(records_read_);
  return count;
}

// Goes back to the start of the data ('F') or of the current BY group ('B'). Returns 0 on success
// and 1 on failure, and an unknown mode leaves the position and the status as they were.
int InputDataSet::reposition(int mode) {
  if (mode != 'F' && mode != 'B') {
    log_internal("host_reposition", "mode " + std::to_string(mode) + " is neither 'F' nor 'B'");
    return 1;
  }
  if (status() != HOST_DS_OK) return 1;
  if (mode == 'B' && in_group_) {
    // In blocks no seek is needed, because piece_of finds any record by number; setting
    // records_read_ is enough.
    if (!in_blocks_ && !reader_.seek(group_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return 1;
    }
    records_read_ = group_start_records_;
  } else {
    // 'F', and 'B' outside BY groups: back to the first observation, no group started.
    if (!in_blocks_ && !reader_.seek(data_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return 1;
    }
    records_read_ = 0;
    started_ = false;
    in_group_ = false;
    finished_ = false;
    matched_serial = -1;
  }
  // The pending row belongs to the old position, and fetch_pending would otherwise return it
  // before the first row of the new one.
  has_pending_ = false;
  handle_.head.observation = static_cast<int>(records_read_);
  return 0;
}

}  // namespace vekhost::data
