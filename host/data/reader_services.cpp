// Services of tables 39 and 203 for variables, input readers, repositioning and
// BY groups, over the step's data sets.
#include <algorithm>
#include <cstring>

#include "host/data/by_groups.h"
#include "host/data/data_services.h"
#include "host/data/handles.h"
#include "host/data/service_guard.h"
#include "host/data/value_format.h"

namespace vekhost::data {

// Copies the input's current row and does not advance it, so repeated fetches give the same
// observation. Returns 1 when there is no current row.
int fetch_into(HostReader& reader, void* destination) {
  const Row* row = reader.input->current_row();
  if (row == nullptr) return 1;
  for (const HostReader::Binding& binding : reader.bindings) {
    // A destination overrides the bound address for all bindings of the call; the offset is added
    // in both cases.
    char* base = static_cast<char*>(destination != nullptr ? destination : binding.address);
    if (base == nullptr) continue;  // bound by offset only, fetched without a destination
    char* slot = base + binding.offset;
    // bind_variable has already checked the index, and the same index serves both the variable
    // list and the row's cells.
    const Variable& variable = reader.input->variables()[static_cast<std::size_t>(binding.index)];
    const Cell& cell = (*row)[static_cast<std::size_t>(binding.index)];
    if (binding.formatted) {
      const std::string text = formatted_field(variable, cell, binding.length);
      // The copy takes its size from the text and adds no padding, so formatted_field must return
      // no more than binding.length bytes and fill the field itself.
      std::memcpy(slot, text.data(), text.size());
    } else if (variable.numeric()) {
      // Copying bytes keeps the exact bit pattern, which is what tells one missing value from
      // another, and works for a slot that is not aligned for a double.
      std::memcpy(slot, &cell.number, sizeof cell.number);
    } else {
      // With length 5, "AB" is stored as AB and three blanks, and "ABCDEFG" as ABCDE. No
      // terminating null is written.
      const std::size_t length = static_cast<std::size_t>(binding.length);
      const std::size_t copied = std::min(length, cell.text.size());
      std::memcpy(slot, cell.text.data(), copied);
      std::memset(slot + copied, ' ', length - copied);
    }
  }
  return 0;
}

}  // namespace vekhost::data

namespace vekhost::data::services {
namespace {
// These are the two accepted values of bind_variable's width argument. They select the form of the
// value; the slot's size in bytes comes from length.
constexpr int kStoredValue = 8;
constexpr int kFormattedValue = 4;
}  // namespace

// The pointer handed out refers to the data set's own variable record. It must not outlive the
// data set, and adding variables to an output can move the records.
int describe_variable(HostDataSet* data_set, int variable_number, HostVarInfo** info) {
  return guarded("host_describe_variable", 1, [&] {
    DataSet* found = data_set_of(data_set);
    HostVarInfo* result = nullptr;
    if (found != nullptr && variable_number >= 1 && variable_number <= static_cast<int>(found->variables().size())) {
      result = &found->variables()[static_cast<std::size_t>(variable_number - 1)].info;
    }
    // Also written on failure, so a bad handle or number leaves null rather than an old pointer.
    if (info != nullptr) *info = result;
    return result != nullptr ? 0 : 1;
  });
}

// The failure has been reported where it happened (with data set, line and
// column); the status goes back so the caller stops.
int io_status(void* frame, int status, int direction) { return status; }

// The name is taken by its length and needs no terminating null. The return value is a status; the
// variable's number comes back through variable_number, as 0 when nothing is found.
int find_variable(HostDataSet* data_set, const char* name, int name_length, int* variable_number, int zero) {
  return guarded("host_find_variable", 1, [&] {
    int number = 0;
    const DataSet* found = data_set_of(data_set);
    if (found != nullptr && name != nullptr && name_length > 0) {
      number = found->find_variable(std::string_view(name, static_cast<std::size_t>(name_length)));
    }
    if (variable_number != nullptr) *variable_number = number;
    return number != 0 ? 0 : 1;
  });
}

int reposition(HostDataSet* data_set, int mode) {
  return guarded("host_reposition", 1, [&] {
    InputDataSet* input = input_of(data_set);
    if (input == nullptr) {
      log_internal("host_reposition", "the handle is not an input data set of the step");
      return 1;
    }
    return input->reposition(mode);
  });
}

// A handle that is not an input gives 0 without a message, unlike reposition, which logs it.
int next_by_group(HostDataSet* data_set) {
  return guarded("host_next_by_group", 0, [&] {
    InputDataSet* input = input_of(data_set);
    return input != nullptr ? input->next_by_group() : 0;
  });
}

// Both handles are resolved before either input is touched, so one bad handle moves neither of
// them.
int by_sync(HostDataSet* first, HostDataSet* second) {
  return guarded("xbysync", static_cast<int>(BY_SYNC_FATAL), [&] {
    InputDataSet* a = input_of(first);
    InputDataSet* b = input_of(second);
    if (a == nullptr || b == nullptr) {
      log_internal("xbysync", "a handle is not an input data set of the step");
      return static_cast<int>(BY_SYNC_FATAL);
    }
    return synchronise_by_groups(*a, *b);
  });
}

// Handles that are not both inputs count as unrelated lists, not as an error, and nothing is
// logged.
int dataset_pair_query(HostDataSet* data, HostDataSet* model) {
  return guarded("host_dataset_pair_query", static_cast<int>(BY_LISTS_PARTIAL), [&] {
    InputDataSet* a = input_of(data);
    InputDataSet* b = input_of(model);
    if (a == nullptr || b == nullptr) return static_cast<int>(BY_LISTS_UNRELATED);
    return by_list_relation(*a, *b);
  });
}

int create_reader(HostDataSet* data_set, int variable_count, HostReader** reader) {
  return guarded("host_create_reader", 1, [&] {
    // Cleared before the checks, so a caller that ignores the status holds null and not a stale
    // handle.
    if (reader != nullptr) *reader = nullptr;
    InputDataSet* input = input_of(data_set);
    if (input == nullptr || reader == nullptr) {
      log_internal("host_create_reader", "the handle is not an input data set of the step");
      return 1;
    }
    auto created = std::make_unique<HostReader>();
    created->input = input;
    // The count only sizes the reservation; more variables may be bound than announced. A negative
    // count is raised to 0, since the cast would turn it into a huge size.
    created->bindings.reserve(static_cast<std::size_t>(std::max(variable_count, 0)));
    *reader = created.get();
    // The registry owns the reader from here on. The handle stays valid as the vector grows,
    // because only the owning pointers move, not the record they point to.
    step_registry().readers.push_back(std::move(created));
    return 0;
  });
}

// Takes a 1-based variable number and stores it 0-based. The checks here are what let fetch_into
// index the row and write the slot without testing again.
int bind_variable(HostReader* reader, int variable_number, int offset, void* value, int length, int width,
                  int zero1, int zero2) {
  return guarded("host_bind_variable", 1, [&] {
    HostReader* live = live_reader(reader);
    if (live == nullptr) {
      log_internal("host_bind_variable", "the reader is not open");
      return 1;
    }
    const auto& variables = live->input->variables();
    if (variable_number < 1 || variable_number > static_cast<int>(variables.size())) {
      log_internal("host_bind_variable", "variable number " + std::to_string(variable_number) + " is not in data set " +
                                             live->input->name());
      return 1;
    }
    const Variable& variable = variables[static_cast<std::size_t>(variable_number - 1)];
    // A stored numeric value needs length 8 exactly, because fetch_into copies a whole double
    // whatever the length says. A formatted numeric or a character variable may have any positive
    // length. A negative offset would wrap in the cast below.
    if ((width != kStoredValue && width != kFormattedValue) || length <= 0 || offset < 0 ||
        (width == kStoredValue && variable.numeric() && length != kNumericLength)) {
      log_internal("host_bind_variable", "variable " + variable.name + " cannot be bound with length " +
                                             std::to_string(length) + " and width " + std::to_string(width));
      return 1;
    }
    // Nothing stops a variable from being bound twice, for example once stored and once formatted;
    // each binding fills its own slot.
    live->bindings.push_back({variable_number - 1, static_cast<std::size_t>(offset), value, length,
                              width == kFormattedValue});
    return 0;
  });
}

int ds_end_setup(HostDataSet* data_set) { return data_set_of(data_set) != nullptr ? 0 : 1; }

int ds_info(HostDataSet* data_set, HostDataSetInfo* info) {
  return guarded("host_ds_info", 1, [&] {
    const DataSet* found = data_set_of(data_set);
    if (found == nullptr || info == nullptr) return 1;
    *info = found->info();
    return 0;
  });
}

int reader_end_setup(HostReader* reader) {
  HostReader* live = live_reader(reader);
  if (live == nullptr) return 1;
  live->ready = true;
  return 0;
}

// Moves the input on but copies nothing; the values reach the caller through fetch_observation.
// The position belongs to the input, so readers sharing one input see the same row.
int read_next(HostReadFrame* frame) {
  return guarded("host_read_next", static_cast<int>(HOST_READ_FAILED), [&] {
    InputDataSet* input = frame != nullptr ? input_of(frame->data_set) : nullptr;
    if (input == nullptr) {
      log_internal("host_read_next", "the frame holds no input data set of the step");
      return static_cast<int>(HOST_READ_FAILED);
    }
    return input->read_next();
  });
}

int fetch_observation(HostReader* reader, void* destination) {
  return guarded("host_fetch_observation", 1, [&] {
    HostReader* live = live_reader(reader);
    return live != nullptr ? fetch_into(*live, destination) : 1;
  });
}

// Fills up to wanted rows, each stride bytes after the last. The caller must use *count rows
// whatever the status is: an end or failure after some rows returns that status with those rows
// already stored.
int read_observations(HostReadFrame* frame, void* destination, int stride, int wanted, int* count) {
  return guarded("host_read_observations", static_cast<int>(HOST_READ_FAILED), [&] {
    if (count != nullptr) *count = 0;
    InputDataSet* input = frame != nullptr ? input_of(frame->data_set) : nullptr;
    HostReader* live = frame != nullptr ? live_reader(frame->reader) : nullptr;
    // The reader must belong to the frame's input, because its bindings are indexes into that
    // input's variables.
    if (input == nullptr || live == nullptr || live->input != input || count == nullptr || destination == nullptr ||
        stride <= 0) {
      log_internal("host_read_observations", "the frame holds no input data set and reader of the step");
      return static_cast<int>(HOST_READ_FAILED);
    }
    // Stored values go straight from the blocks; a formatted one takes the way of
    // one observation at a time.
    std::vector<BoundColumn> columns;
    // One formatted binding sends the whole reader the slow way, since the columns passed to
    // read_rows carry no format flag.
    bool direct = true;
    for (const HostReader::Binding& binding : live->bindings) {
      direct = direct && !binding.formatted;
      columns.push_back({binding.index, binding.offset, binding.length});
    }
    char* rows = static_cast<char*>(destination);
    const auto row_bytes = static_cast<std::size_t>(stride);
    // With 100 wanted and 60 delivered by read_rows, count is 60, read_next and fetch_into place
    // row 61 at offset 60 * stride, and the loop tries read_rows again for the other 39.
    while (*count < wanted) {
      if (direct) {
        *count += static_cast<int>(input->read_rows(columns, rows + static_cast<std::size_t>(*count) * row_bytes,
                                                    row_bytes, static_cast<std::size_t>(wanted - *count)));
        // Without this exit read_next would consume one observation too many and the fetch would
        // write past the last wanted row.
        if (*count == wanted) break;
      }
      // read_rows reports only how many rows it stored, so a short result is settled here:
      // read_next either supplies the next row or tells why there is none.
      const int read = input->read_next();
      if (read != HOST_READ_OBSERVATION) return read;
      if (fetch_into(*live, rows + static_cast<std::size_t>(*count) * row_bytes) != 0) return static_cast<int>(HOST_READ_FAILED);
      ++*count;
    }
    return static_cast<int>(HOST_READ_OBSERVATION);
  });
}

int read_coded(HostReadFrame* frame, HostCodedColumn* columns, int column_count, int wanted, int* count) {
  return guarded("host_read_coded", static_cast<int>(HOST_READ_FAILED), [&] {
    if (count != nullptr) *count = 0;
    InputDataSet* input = frame != nullptr ? input_of(frame->data_set) : nullptr;
    HostReader* live = frame != nullptr ? live_reader(frame->reader) : nullptr;
    if (input == nullptr || live == nullptr || live->input != input || count == nullptr || columns == nullptr) {
      log_internal("host_read_coded", "the frame holds no input data set and reader of the step");
      return static_cast<int>(HOST_READ_FAILED);
    }
    std::vector<BoundColumn> bound;
    for (int k = 0; k < column_count; ++k) {
      // A coded column names its binding by offset and length, not by variable number, so both
      // must equal what bind_variable was given. Formatted bindings do not qualify.
      const auto named = std::find_if(live->bindings.begin(), live->bindings.end(), [&](const HostReader::Binding& b) {
        return !b.formatted && b.offset == static_cast<std::size_t>(columns[k].offset) && b.length == columns[k].value_bytes;
      });
      // Returned before the input is read, so its position is unchanged and the caller can still
      // take the rows through read_observations.
      if (named == live->bindings.end()) return static_cast<int>(HOST_READ_NOT_CODED);
      bound.push_back({named->index, named->offset, named->length});
    }
    // A result of 0 rows is reported as not coded, whatever stopped it, and so is a wanted count
    // of 0 or less; the end of the data is not told apart here.
    const std::size_t read = wanted > 0 ? input->read_coded(bound, static_cast<std::size_t>(wanted), columns) : 0;
    *count = static_cast<int>(read);
    return read > 0 ? static_cast<int>(HOST_READ_OBSERVATION) : static_cast<int>(HOST_READ_NOT_CODED);
  });
}

void release_reader(HostReader* reader) {
  // A reader already released with its step is ignored: cleanup may run after it.
  auto& readers = step_registry().readers;
  // Only the addresses are compared and the handle is never dereferenced, so a null or already
  // released one matches nothing. Erasing the entry destroys the reader and its bindings.
  readers.erase(std::remove_if(readers.begin(), readers.end(), [&](const auto& live) { return live.get() == reader; }),
                readers.end());
}

// The code decides what result must point to: 8 characters for the library, a HostCountedText for
// member and name, a HostDataSetInfo for the info. The pointer's type cannot be checked.
int ds_attribute(HostDataSet* data_set, int code, void* result) {
  return guarded("host_ds_attribute", 1, [&] {
    const DataSet* found = data_set_of(data_set);
    if (found == nullptr || result == nullptr) return 1;
    // Text longer than the limit is cut, and length gives the bytes copied: CLASS is stored with
    // length 5 and no terminating null.
    auto counted = [&](const std::string& text, std::size_t limit) {
      auto* out = static_cast<HostCountedText*>(result);
      const std::size_t n = std::min(text.size(), limit);
      out->length = static_cast<int16_t>(n);
      std::memcpy(out->text, text.data(), n);
    };
    switch (code) {
      case DS_ATTR_LIBRARY: {
        char library[8];
        // Blanks go in first, so WORK comes out with four blanks after it. A data set named by a
        // quoted path has no libref and gives eight blanks.
        std::memset(library, ' ', sizeof library);
        std::memcpy(library, found->location().libref.data(), std::min<std::size_t>(8, found->location().libref.size()));
        std::memcpy(result, library, sizeof library);
        return 0;
      }
      case DS_ATTR_MEMBER:
        // The member of a quoted path is a file name that was not checked against the name rules,
        // so it can be longer than 32 and is cut here.
        counted(found->location().member, 32);
        return 0;
      case DS_ATTR_NAME:
        counted(found->name(), sizeof(HostCountedText::text));
        return 0;
      case DS_ATTR_INFO:
        *static_cast<HostDataSetInfo*>(result) = found->info();
        return 0;
      default:
        // An unknown code leaves the caller's result untouched.
        return 1;
    }
  });
}

}  // namespace vekhost::data::services
