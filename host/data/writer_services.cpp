// Services of table 203 for output data sets: writers, variable definitions
// (copied from an input or bound to memory) and writing observations.
#include <algorithm>
#include <cstring>
#include <optional>

#include "host/data/data_services.h"
#include "host/data/handles.h"
#include "host/data/data_messages.h"
#include "host/data/service_guard.h"
#include "host/messages/messages.h"

namespace vekhost::data::services {
namespace {

// A counted text of a description; a length beyond its field cannot be a text
// the caller meant, so it is refused rather than cut.
std::optional<std::string> counted_text(const char* text, int length, std::size_t capacity) {
  // An absent text is not an error: null or a length of zero or less gives an empty string.
  // Nullopt is kept for a length beyond the field, and callers must tell the two apart.
  if (text == nullptr || length <= 0) return std::string();
  if (static_cast<std::size_t>(length) > capacity) return std::nullopt;
  std::string result(text, static_cast<std::size_t>(length));
  // Names and formats may come blank- or NUL-padded.
  while (!result.empty() && (result.back() == ' ' || result.back() == '\0')) result.pop_back();
  return result;
}

// Turns a caller's handle into its output data set through live_writer() and logs a refusal under
// the calling routine's name. A null result from a dead handle is therefore already reported, and
// callers just return 1.
OutputDataSet* writer_output(HostWriter* writer, const char* routine) {
  HostWriter* live = live_writer(writer);
  if (live == nullptr) {
    log_internal(routine, "the writer is not open");
    return nullptr;
  }
  return live->output;
}

}  // namespace

int create_writer(HostDataSet* output, int variable_count, int flags, HostWriter** writer) {
  return guarded("host_create_writer", 1, [&] {
    // Cleared before any check, so that after a refusal the caller holds null and not an old
    // handle.
    if (writer != nullptr) *writer = nullptr;
    OutputDataSet* target = output_of(output);
    if (target == nullptr || writer == nullptr) {
      log_internal("host_create_writer", "the handle is not an output data set of the step");
      return 1;
    }
    // A data set takes one writer: the flag set below makes a second call for the same output end
    // here.
    if (target->has_writer) {
      log_internal("host_create_writer", "data set " + target->name() + " has a writer already");
      return 1;
    }
    auto created = std::make_unique<HostWriter>();
    created->output = target;
    target->has_writer = true;
    *writer = created.get();
    // The raw pointer had to be handed out before this move, which leaves created empty. From here
    // the registry owns the writer and the caller only borrows it.
    step_registry().writers.push_back(std::move(created));
    return 0;
  });
}

int copy_variable_defs(HostWriter* writer, HostDataSet* input, const int* numbers, int count, int zero) {
  return guarded("host_copy_variable_defs", 1, [&] {
    OutputDataSet* output = writer_output(writer, "host_copy_variable_defs");
    InputDataSet* source = input_of(input);
    if (output == nullptr) return 1;
    if (source == nullptr) {
      log_internal("host_copy_variable_defs", "the source is not an input data set of the step");
      return 1;
    }
    const int available = static_cast<int>(source->variables().size());
    // Without a list the whole input is taken in order and count is ignored: three variables give
    // the numbers 1, 2 and 3.
    const int total = numbers != nullptr ? count : available;
    for (int i = 0; i < total; ++i) {
      const int number = numbers != nullptr ? numbers[i] : i + 1;
      // Numbers count from 1 but the vector from 0, so number 3 reads index 2. Variables ahead of
      // a bad number have already gone to add_variable() when this returns.
      if (number < 1 || number > available) {
        log_internal("host_copy_variable_defs", "variable number " + std::to_string(number) + " is not in data set " +
                                                    source->name());
        return 1;
      }
      // The definition is copied, while the column remembers the input and the zero-based index
      // that it came from.
      Variable copy = source->variables()[static_cast<std::size_t>(number - 1)];
      OutputColumn column;
      column.source = source;
      column.source_index = number - 1;
      if (!output->add_variable(std::move(copy), column)) return 1;
    }
    return 0;
  });
}

void init_variable_desc(HostVarDesc* desc) {
  if (desc == nullptr) return;
  // Zeroed lengths make counted_text() read the name, label and format as empty until the caller
  // fills them in.
  std::memset(desc, 0, sizeof *desc);
  desc->type = HOST_VAR_NUMERIC;
  desc->length = kNumericLength;
}

int define_variable(HostWriter* writer, const HostVarDesc* desc, int zero, void* value, int character_length,
                    int zero1, int zero2) {
  return guarded("host_define_variable", 1, [&] {
    OutputDataSet* output = writer_output(writer, "host_define_variable");
    if (output == nullptr || desc == nullptr) return 1;
    const auto name = counted_text(desc->name, desc->name_length, sizeof desc->name);
    const auto label = counted_text(desc->label, desc->label_length, sizeof desc->label);
    const auto format = counted_text(desc->format, desc->format_length, sizeof desc->format);
    if (!name || !label || !format) {
      // An oversized name length cannot be used to read the name, so the whole field is taken;
      // c_str() then ends the shown text at the first NUL.
      const std::string shown = name ? *name : std::string(desc->name, sizeof desc->name);
      log_message(kDataCatalogue, MSG_OUTPUT_DEFINITION, output->name().c_str(), shown.c_str(),
                  "a name, label or format length exceeds its field");
      output->set_status(HOST_DS_DEFINITION);
      return 1;
    }
    Variable variable;
    variable.name = *name;
    // A type of 0 is derived from character_length: 20 makes a character variable of length 20,
    // while 0 makes a numeric one, of length 8 if the description gives no length.
    variable.type = desc->type != 0 ? desc->type : (character_length > 0 ? HOST_VAR_CHARACTER : HOST_VAR_NUMERIC);
    if (variable.type == HOST_VAR_CHARACTER) {
      variable.length = character_length > 0 ? character_length : desc->length;
    } else {
      variable.length = desc->length != 0 ? desc->length : kNumericLength;
    }
    variable.label = *label;
    variable.format.name = *format;
    variable.format.width = desc->format_width;
    variable.format.decimals = desc->format_decimals;
    OutputColumn column;
    // A defined column carries the caller's address where a copied one carries an input and an
    // index.
    column.address = value;
    return output->add_variable(std::move(variable), column) ? 0 : 1;
  });
}

int end_variable_defs(HostWriter* writer) {
  return guarded("host_end_variable_defs", 1, [&] {
    OutputDataSet* output = writer_output(writer, "host_end_variable_defs");
    // The && binds tighter than the ?:, so a dead writer and a failed end_definitions() both give
    // 1.
    return output != nullptr && output->end_definitions() ? 0 : 1;
  });
}

int write_observation(HostWriter* writer, int zero) {
  return guarded("host_write_observation", 1, [&] {
    OutputDataSet* output = writer_output(writer, "host_write_observation");
    return output != nullptr && output->write_observation() ? 0 : 1;
  });
}

}  // namespace vekhost::data::services
