// The common data-set record and the input data set: opening (schema, header,
// checking pass), converting records to rows and reading them one at a time.
#include "host/data/data_set.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/data/data_messages.h"
#include "host/modules/engine_modules.h"
#include "host/data/numeric_text.h"
#include "host/data/schema.h"
#include "host/messages/messages.h"

namespace vekhost::data {
namespace {

// A column with more distinct values than this within one chunk of the file (an
// identifier, a continuous measure) is not held in memory: the data set is then
// read from its file record by record.
constexpr std::size_t kDistinctTextsHeld = 4096;

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A valid name close to an invalid one: every other character an underscore, an
// underscore before a leading digit, cut to the longest name.
std::string suggested_name(std::string_view name, std::size_t field_number) {
  if (name.empty()) return "VAR" + std::to_string(field_number);
  std::string suggestion;
  if (name.front() >= '0' && name.front() <= '9') suggestion.push_back('_');
  for (const char c : name) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    suggestion.push_back(kept ? c : '_');
  }
  suggestion.resize(std::min<std::size_t>(suggestion.size(), kMaxNameLength));
  return suggestion;
}

std::size_t trimmed_length(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

}  // namespace

void log_internal(const char* routine, const std::string& what) {
  log_message(kDataCatalogue, MSG_DATA_INTERNAL, routine, what.c_str());
}

DataSet::DataSet(DataSetKind kind, DataSetLocation location) : kind_(kind), location_(std::move(location)) {
  handle_.owner = this;
  info_library_ = location_.libref;
  info_member_ = location_.member;
}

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

bool InputDataSet::open() {
  std::string error;
  std::optional<Schema> schema;
  std::error_code code;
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
  data_start_ = reader_.position();
  // Described before the scan too: a data set that fails there still has variables,
  // and each has its name.
  refresh_variable_info();
  if (!load_columns(schema ? &*schema : nullptr)) {
    // Checked record by record, which says where the first fault stands.
    in_memory_ = false;
    columns_ = CsvColumns{};
    if (!reader_.seek(data_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      set_status(HOST_DS_IO_ERROR);
      return false;
    }
    if (!scan_records(!schema)) return false;
  }
  refresh_variable_info();
  return reposition('F') == 0;
}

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

bool InputDataSet::load_columns(const Schema* schema) {
  struct stat status {};
  if (fstat(reader_.descriptor(), &status) != 0) return false;
  identity_ = {static_cast<long long>(status.st_size), static_cast<long long>(status.st_dev),
               static_cast<long long>(status.st_ino), static_cast<long long>(status.st_mtim.tv_sec),
               static_cast<long long>(status.st_mtim.tv_nsec)};
  std::vector<char> bytes;
  std::string error;
  if (!reader_.read_all(&bytes, &error)) return false;
  if (!parse_csv_columns(bytes.data(), bytes.size(), static_cast<std::size_t>(data_start_.offset), variables_.size(),
                         pass_threads(), kDistinctTextsHeld, &columns_))
    return false;
  std::vector<char>().swap(bytes);
  observation_count_ = static_cast<long>(columns_.rows);
  if (!type_columns(schema == nullptr)) return false;
  in_memory_ = columns_.coded;
  if (!in_memory_) columns_ = CsvColumns{};
  // The chunks' tables are gone; what they held goes back to the system rather than
  // staying with the process for the rest of the step.
  malloc_trim(0);
  return true;
}

// Each distinct text of a column is typed once: the column's type and length when
// inferred, else checked against the schema; any fault is left to the record-by-
// record check, which reports the first in the file.
bool InputDataSet::type_columns(bool infer) {
  const std::size_t count = variables_.size();
  code_numbers_.assign(count, {});
  code_texts_.assign(count, {});
  for (std::size_t i = 0; i < count; ++i) {
    Variable& variable = variables_[i];
    const TextTable& texts = columns_.columns[i].texts;
    const bool all_numeric = columns_.columns[i].all_numeric;
    const int longest = static_cast<int>(std::min<std::size_t>(
        std::max<std::size_t>(columns_.columns[i].longest, 1), static_cast<std::size_t>(kMaxCharacterLength) + 1));
    if (infer) {
      if (!all_numeric && longest > kMaxCharacterLength) return false;
      variable.type = all_numeric ? HOST_VAR_NUMERIC : HOST_VAR_CHARACTER;
      variable.length = all_numeric ? kNumericLength : longest;
    } else if (variable.numeric() ? !all_numeric : longest > variable.length) {
      return false;
    }
    if (!columns_.coded) continue;
    if (variable.numeric()) {
      std::vector<double>& numbers = code_numbers_[i];
      numbers.resize(texts.size());
      for (std::uint32_t code = 0; code < texts.size(); ++code) numbers[code] = *parse_numeric_field(texts.text(code));
      continue;
    }
    std::vector<std::string>& padded = code_texts_[i];
    padded.resize(texts.size());
    for (std::uint32_t code = 0; code < texts.size(); ++code) {
      const std::string_view text = texts.text(code);
      padded[code].assign(text, 0, trimmed_length(text));
      padded[code].resize(static_cast<std::size_t>(variable.length), ' ');
    }
  }
  return true;
}

void InputDataSet::fill_row(std::size_t record, Row& row) const {
  row.resize(variables_.size());
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const std::uint32_t code = columns_.columns[i].codes.at(record);
    if (variables_[i].numeric()) {
      row[i].number = code_numbers_[i][code];
    } else {
      row[i].text.assign(code_texts_[i][code]);
    }
  }
}

// The header gives the variables and their order; a schema gives their
// definitions, matched by name, and must list exactly the header's columns.
bool InputDataSet::read_header(const CsvRecord& header, const Schema* schema) {
  for (const CsvField& field : header.fields) {
    const std::string column_name(trim_blanks(field.text));
    if (!valid_name(column_name, kMaxNameLength)) {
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
      variable.name = column_name;
    }
    variables_.push_back(std::move(variable));
  }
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
      if (!convert(record_, scratch)) return false;
      continue;
    }
    for (std::size_t i = 0; i < variables_.size(); ++i) {
      const CsvField& field = record_.fields[i];
      if (all_numeric[i] && !parse_numeric_field(field.text)) all_numeric[i] = false;
      const int length = static_cast<int>(trimmed_length(field.text));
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
    cell.text.assign(field.text, 0, length);
    cell.text.resize(static_cast<std::size_t>(variable.length), ' ');
  }
  return true;
}

// ---- Reading ----------------------------------------------------------------

void InputDataSet::fail_reading(int status) {
  set_status(status);
  has_pending_ = false;
  in_group_ = false;
}

InputDataSet::Fetch InputDataSet::fetch_pending() {
  if (has_pending_) return Fetch::Record;
  if (status() != HOST_DS_OK) return Fetch::Failed;
  if (in_memory_ && records_read_ == 0 && file_changed()) {
    in_memory_ = false;
    columns_ = CsvColumns{};
    code_numbers_.clear();
    code_texts_.clear();
    if (!reader_.seek(data_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return Fetch::Failed;
    }
  }
  if (in_memory_) {
    if (records_read_ >= observation_count_) return Fetch::End;
    fill_row(static_cast<std::size_t>(records_read_), pending_);
    ++records_read_;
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
  pending_position_ = record_.start;
  ++records_read_;
  pending_observation_ = records_read_;
  has_pending_ = true;
  return Fetch::Record;
}

int InputDataSet::read_next() {
  if (status() != HOST_DS_OK) return HOST_READ_FAILED;
  if (finished_) return HOST_READ_END_OF_GROUP;
  const Fetch got = fetch_pending();
  if (got == Fetch::Failed) return HOST_READ_FAILED;
  if (got == Fetch::End) return HOST_READ_END_OF_GROUP;
  if (in_group_ && has_by_variables() && !row_in_key(pending_, group_key_)) {
    return check_order_of_pending() ? HOST_READ_END_OF_GROUP : HOST_READ_FAILED;
  }
  current_.swap(pending_);
  has_pending_ = false;
  has_current_ = true;
  handle_.head.observation = static_cast<int>(pending_observation_);
  return HOST_READ_OBSERVATION;
}

int InputDataSet::reposition(int mode) {
  if (mode != 'F' && mode != 'B') {
    log_internal("host_reposition", "mode " + std::to_string(mode) + " is neither 'F' nor 'B'");
    return 1;
  }
  if (status() != HOST_DS_OK) return 1;
  if (mode == 'B' && in_group_) {
    if (!in_memory_ && !reader_.seek(group_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return 1;
    }
    records_read_ = group_start_records_;
  } else {
    // 'F', and 'B' outside BY groups: back to the first observation, no group started.
    if (!in_memory_ && !reader_.seek(data_start_)) {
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
  has_pending_ = false;
  handle_.head.observation = static_cast<int>(records_read_);
  return 0;
}

}  // namespace vekhost::data
