// The common data-set record and the input data set: opening (schema, header,
// checking pass), converting records to rows and reading them one at a time.
#include "host/data/data_set.h"

#include <algorithm>

#include "host/data/data_messages.h"
#include "host/data/numeric_text.h"
#include "host/data/schema.h"
#include "host/messages/messages.h"

namespace vekhost::data {
namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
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
  if (!scan_records(!schema)) return false;
  refresh_variable_info();
  return reposition('F') == 0;
}

// The header gives the variables and their order; a schema gives their
// definitions, matched by name, and must list exactly the header's columns.
bool InputDataSet::read_header(const CsvRecord& header, const Schema* schema) {
  for (const CsvField& field : header.fields) {
    const std::string column_name(trim_blanks(field.text));
    if (!valid_name(column_name, kMaxNameLength)) {
      log_message(kDataCatalogue, MSG_BAD_HEADER_NAME, name().c_str(), static_cast<int>(field.column),
                  column_name.c_str());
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
  pending_.reset();
  in_group_ = false;
}

InputDataSet::Fetch InputDataSet::fetch_pending() {
  if (pending_) return Fetch::Record;
  if (status() != HOST_DS_OK) return Fetch::Failed;
  CsvError error;
  const CsvStatus got = reader_.next(record_, error);
  if (got == CsvStatus::EndOfFile) return Fetch::End;
  if (got == CsvStatus::Error) {
    log_message(kDataCatalogue, MSG_CSV_SYNTAX, name().c_str(), static_cast<int>(error.line),
                static_cast<int>(error.column), error.what.c_str());
    fail_reading(HOST_DS_MALFORMED);
    return Fetch::Failed;
  }
  Row row;
  if (!convert(record_, row)) {
    fail_reading(HOST_DS_MALFORMED);
    return Fetch::Failed;
  }
  pending_position_ = record_.start;
  ++records_read_;
  pending_observation_ = records_read_;
  pending_ = std::move(row);
  return Fetch::Record;
}

int InputDataSet::read_next() {
  if (status() != HOST_DS_OK) return HOST_READ_FAILED;
  if (finished_) return HOST_READ_END_OF_GROUP;
  const Fetch got = fetch_pending();
  if (got == Fetch::Failed) return HOST_READ_FAILED;
  if (got == Fetch::End) return HOST_READ_END_OF_GROUP;
  if (in_group_ && has_by_variables() && !equal_keys(key_of(*pending_), group_key_)) {
    return check_order_of_pending() ? HOST_READ_END_OF_GROUP : HOST_READ_FAILED;
  }
  current_ = std::move(*pending_);
  pending_.reset();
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
    if (!reader_.seek(group_start_)) {
      log_message(kDataCatalogue, MSG_READ_FAILED, name().c_str(), "the file cannot be repositioned");
      fail_reading(HOST_DS_IO_ERROR);
      return 1;
    }
    records_read_ = group_start_records_;
  } else {
    // 'F', and 'B' outside BY groups: back to the first observation, no group started.
    if (!reader_.seek(data_start_)) {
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
  pending_.reset();
  handle_.head.observation = static_cast<int>(records_read_);
  return 0;
}

}  // namespace vekhost::data
