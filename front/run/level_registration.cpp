/* Registration of the FREQ, WEIGHT, item and GROUP variables with the levels
   instance (one LevelVariableDesc each, then the DATA= binding at the running
   offset), and the observation reader the instance calls to pull observations of
   the current BY group. */
#include "front/run/level_registration.h"

#include <cstdint>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/proc_state.h"

namespace {

// Registers each analysis variable with the levels instance, binds it to its place in the row that
// observations are read into, and then serves the instance's requests for rows. The caller's
// running offset ties the registrations together: the offset stored in a descriptor is also the
// one given to the DATA= reader. The two read callbacks take no state from their arguments. They
// find the run through current_proc_state and read through the reader that the bindings were made
// on.
constexpr int kFormatTextBytes = 200;
constexpr int kMaxFormatTextLength = 32;
constexpr int kDefaultNumericTextWidth = 12;
constexpr int kNumericStorage = 8;
constexpr int kBindStoredValue = 8;

bool has_format(const HostVarInfo *info) { return info->format_width != 0 || info->format_name_length > 0; }

/* "BEST12.", "8.2", "E.", "$20.": the name is counted, not terminated, so it is
   printed with a precision. */
int make_format_text(const HostVarInfo *info, char *buffer) {
  // The name length decides whether there is any text: a count of zero or less returns 0, and the
  // caller then leaves the text, width and decimals fields at zero.
  const int n = info->format_name_length;
  if (n <= 0) return 0;
  const int w = info->format_width;
  const int d = info->format_decimals;
  int length = 0;
  if (w != 0 && d != 0)
    length = host_format_text(buffer, kFormatTextBytes, "%.*s%i.%i", n, info->format_name, w, d);
  else if (w != 0)
    length = host_format_text(buffer, kFormatTextBytes, "%.*s%i.", n, info->format_name, w);
  else if (d != 0)
    length = host_format_text(buffer, kFormatTextBytes, "%.*s.%i", n, info->format_name, d);
  else
    length = host_format_text(buffer, kFormatTextBytes, "%.*s.", n, info->format_name);
  // Only the reported length is capped, not the buffer: a text of 40 characters is reported as 32.
  return length < kMaxFormatTextLength ? length : kMaxFormatTextLength;
}

}  // namespace

int register_level_variable(int variable_number, int role, LevelVariableDesc *descriptor, int *buffer_offset) {
  ProcState *state = current_proc_state();
  if (state == nullptr || descriptor == nullptr || buffer_offset == nullptr) return 1;
  HostVarInfo *info = nullptr;
  if (host_describe_variable(state->options.data, variable_number, &info) != 0 || info == nullptr) return 1;

  const bool level_role = role == ROLE_GROUP || role == ROLE_ITEM;
  const bool numeric = info->type == HOST_VAR_NUMERIC;
  const int storage = numeric ? kNumericStorage : info->length;
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->role = role;
  descriptor->response_order = state->response_order;
  descriptor->type = info->type;
  descriptor->info_word = info->storage_length;
  descriptor->storage_width = storage;
  // A name longer than the field is cut to the field size, and a name that fills it has no
  // terminator, so readers must go by name_length.
  const int name_length = info->name_length < static_cast<int>(sizeof descriptor->name)
                              ? info->name_length
                              : static_cast<int>(sizeof descriptor->name);
  descriptor->name_length = name_length;
  if (name_length > 0 && info->name != nullptr)
    std::memcpy(descriptor->name, info->name, static_cast<size_t>(name_length));
  descriptor->buffer_offset = *buffer_offset;
  descriptor->word23 = -1;
  descriptor->word24 = -1;

  char format_text[kFormatTextBytes];
  if (level_role) {
    descriptor->level_variable = 1;
    descriptor->has_format = has_format(info) ? 1 : 0;
    // Without a format a numeric level gets a text width of 12 and a character level its own
    // length.
    descriptor->formatted_width =
        descriptor->has_format ? info->formatted_length : (numeric ? kDefaultNumericTextWidth : info->length);
    // A variable number of -1 means that the role was not given.
    if (state->weight_variable != -1) descriptor->request_flags |= LEVEL_REQUEST_WEIGHT;
    if (state->freq_variable != -1) descriptor->request_flags |= LEVEL_REQUEST_FREQ;
    if (descriptor->has_format) {
      const int length = make_format_text(info, format_text);
      if (length > 0) {
        descriptor->format_text = format_text;
        descriptor->format_text_length = length;
        descriptor->format_width = info->format_width;
        descriptor->format_decimals = info->format_decimals;
      }
    }
  }
  if (role == ROLE_ITEM) {
    descriptor->descending = state->descending;
    if (state->group_variable != -1) descriptor->request_flags |= LEVEL_REQUEST_GROUP;
  }

  LevelsInstance *levels = state->levels_instance;
  const int status = levels != nullptr && levels->operations->register_variable != nullptr
                         ? levels->operations->register_variable(levels, descriptor)
                         : LEVELS_STATUS_NO_OPERATION;
  descriptor->format_text = nullptr;  // the buffer dies with this call
  // A refused variable returns before the binding, so the offset still points at the free place in
  // the row.
  if (status != 0) return status;

  // The offset advances in steps of 8 to keep numeric values aligned: a character variable of
  // length 10 takes (10 + 7) / 8 * 8 = 16 bytes. variable_storage_bytes in set-up uses the same
  // rounding, and the two must agree or the row size will not match the bindings.
  host_bind_variable(state->data_reader, variable_number, *buffer_offset, nullptr, storage, kBindStoredValue, 0, 0);
  *buffer_offset += numeric ? kNumericStorage : (info->length + 7) / 8 * 8;
  return 0;
}

int read_observations_callback(LevelsInstance *, void *destination, int64_t *count, int64_t wanted, int stride) {
  if (count == nullptr) return 1;
  ProcState *state = current_proc_state();
  HostDataSet *data = state != nullptr ? state->options.data : nullptr;
  // A negative count on entry asks for a rewind before reading. It has to be tested before the
  // count is cleared, because the same word carries the result back.
  if (*count < 0 && data != nullptr) host_reposition(data, 'B');
  *count = 0;
  // Nothing asked for: nothing is read and nothing written.
  if (wanted <= 0) return 0;
  if (data == nullptr || destination == nullptr) return 1;

  HostReadFrame frame{data, state->data_reader};
  int read_count = 0;
  // The host takes an int, so a request for 3000000000 rows is cut to 2147483647 and the caller
  // must go by the returned count.
  const int asked = wanted < INT32_MAX ? static_cast<int>(wanted) : INT32_MAX;
  const int read = host_read_observations(&frame, destination, stride, asked, &read_count);
  *count = read_count;
  if (data->status != 0) {
    host_io_status(&frame, data->status, HOST_IO_READ);
    return 1;
  }
  return read == HOST_READ_OBSERVATION ? 0 : 1;
}

// Returns 0 for rows read, 2 when coded reading does not apply or the arguments rule it out, and 1
// otherwise. Unlike the plain reader it never rewinds, and after an I/O error the count stays 0.
int read_coded_callback(LevelsInstance *, HostCodedColumn *columns, int column_count, int64_t *count, int64_t wanted) {
  if (count == nullptr) return 1;
  *count = 0;
  ProcState *state = current_proc_state();
  HostDataSet *data = state != nullptr ? state->options.data : nullptr;
  if (data == nullptr || columns == nullptr || wanted <= 0) return 2;
  HostReadFrame frame{data, state->data_reader};
  int read_count = 0;
  const int asked = wanted < INT32_MAX ? static_cast<int>(wanted) : INT32_MAX;
  const int read = host_read_coded(&frame, columns, column_count, asked, &read_count);
  if (data->status != 0) {
    host_io_status(&frame, data->status, HOST_IO_READ);
    return 1;
  }
  *count = read_count;
  return read == HOST_READ_OBSERVATION ? 0 : read == HOST_READ_NOT_CODED ? 2 : 1;
}
