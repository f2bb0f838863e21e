// The output data set: variables bound to memory or copied from an input's
// current observation, rows streamed to a temporary file, and the closing step
// that renames the file and its schema over the target.
#include <cstring>

#include "host/data/data_messages.h"
#include "host/data/data_set.h"
#include "host/data/numeric_text.h"
#include "host/data/schema.h"
#include "host/messages/messages.h"

namespace vekhost::data {

void OutputDataSet::fail_writing(const std::string& reason) {
  if (status() == HOST_DS_OK) log_message(kDataCatalogue, MSG_WRITE_FAILED, name().c_str(), reason.c_str());
  set_status(HOST_DS_IO_ERROR);
  file_.discard();
}

bool OutputDataSet::add_variable(Variable variable, OutputColumn column) {
  auto reject = [&](const std::string& why) {
    log_message(kDataCatalogue, MSG_OUTPUT_DEFINITION, name().c_str(), variable.name.c_str(), why.c_str());
    set_status(HOST_DS_DEFINITION);
    return false;
  };
  if (definitions_ended_) return reject("the definitions are already closed");
  if (!valid_name(variable.name, kMaxNameLength)) return reject("the name is not a valid variable name");
  if (variable.type != HOST_VAR_NUMERIC && variable.type != HOST_VAR_CHARACTER) {
    return reject("the type is neither numeric nor character");
  }
  if (variable.numeric() && variable.length != kNumericLength) return reject("a numeric variable has length 8");
  if (!variable.numeric() && (variable.length < 1 || variable.length > kMaxCharacterLength)) {
    return reject("a character length must lie between 1 and 32767");
  }
  if (column.address == nullptr && column.source == nullptr) return reject("no value is bound to it");
  if (find_variable(variable.name) != 0) {
    // Two columns of one name would read back as one; the output cannot be written.
    log_message(kDataCatalogue, MSG_OUTPUT_VARIABLE_TWICE, name().c_str(), variable.name.c_str());
    set_status(HOST_DS_DEFINITION);
    return false;
  }
  variables_.push_back(std::move(variable));
  variables_.back().refresh_info(static_cast<int>(variables_.size()));
  columns_.push_back(column);
  return true;
}

bool OutputDataSet::end_definitions() {
  if (status() != HOST_DS_OK) return false;
  if (definitions_ended_) return true;
  if (variables_.empty()) {
    // A file without columns has no header row and could not be read back.
    log_message(kDataCatalogue, MSG_WRITE_FAILED, name().c_str(), "it has no variables");
    set_status(HOST_DS_DEFINITION);
    return false;
  }
  std::string error;
  if (!file_.open(location_.csv, &error)) {
    fail_writing(error);
    return false;
  }
  definitions_ended_ = true;
  std::vector<std::string> names;
  for (const Variable& variable : variables_) names.push_back(variable.name);
  line_.clear();
  append_csv_record(line_, names);
  if (!file_.write(line_, &error)) {
    fail_writing(error);
    return false;
  }
  return true;
}

bool OutputDataSet::write_observation() {
  if (status() != HOST_DS_OK) return false;
  if (!definitions_ended_) {
    log_internal("host_write_observation", "data set " + name() + " is written before its definitions are closed");
    set_status(HOST_DS_MISUSE);
    return false;
  }
  std::vector<std::string> fields(variables_.size());
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    const Variable& variable = variables_[i];
    const OutputColumn& column = columns_[i];
    const Cell* copied = nullptr;
    if (column.source != nullptr) {
      const Row* row = column.source->current_row();
      if (row != nullptr) copied = &(*row)[static_cast<std::size_t>(column.source_index)];
    }
    if (variable.numeric()) {
      double value = missing_standard();
      if (column.address != nullptr) {
        std::memcpy(&value, column.address, sizeof value);
      } else if (copied != nullptr) {
        value = copied->number;
      }
      fields[i] = numeric_field_text(value);
      continue;
    }
    std::string text;
    if (column.address != nullptr) {
      text.assign(static_cast<const char*>(column.address), static_cast<std::size_t>(variable.length));
    } else if (copied != nullptr) {
      text = copied->text.substr(0, static_cast<std::size_t>(variable.length));
    }
    // Blank padding is how the value sits in memory, not part of it.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    fields[i] = std::move(text);
  }
  line_.clear();
  append_csv_record(line_, fields);
  std::string error;
  if (!file_.write(line_, &error)) {
    fail_writing(error);
    return false;
  }
  ++rows_;
  handle_.head.observation = static_cast<int>(rows_);
  return true;
}

bool OutputDataSet::close(bool discard) {
  if (!definitions_ended_) return false;  // nothing was written; the target stays
  if (discard || status() != HOST_DS_OK) {
    if (status() == HOST_DS_OK || discard) log_message(kDataCatalogue, MSG_OUTPUT_NOT_REPLACED, name().c_str());
    file_.discard();
    return false;
  }
  Schema schema;
  schema.label = label_;
  schema.variables.assign(variables_.begin(), variables_.end());
  AtomicFile sidecar;
  std::string error;
  if (!sidecar.open(location_.schema, &error) || !sidecar.write(schema_text(schema), &error)) {
    fail_writing(error);
    return false;
  }
  // Both or neither: a data file beside a sidecar that is not its own would be
  // read with the old variables' types.
  AtomicFile* const files[] = {&file_, &sidecar};
  if (!commit_together(files, &error)) {
    fail_writing(error);
    return false;
  }
  log_message(kDataCatalogue, MSG_OUTPUT_WRITTEN, name().c_str(), static_cast<int>(rows_),
              static_cast<int>(variables_.size()));
  return true;
}

}  // namespace vekhost::data
