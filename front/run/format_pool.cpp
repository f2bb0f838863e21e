/* create_format_pool and free_format_pool: the valueform module, a formatter for
   the session locale and, per formatting context, one host format handle per
   formatted variable with the buffers the levels module formats into; all in the
   host pool "Format pool", released together. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/run/format_pool.h"

namespace {

constexpr char16_t kValueformModule[] = u"valueform";
// The lengths count UTF-16 units without the closing zero and are passed beside the text, so each
// must change with its name: 9 for this one, 21 for the option name.
constexpr int kValueformModuleLength = 9;
constexpr char16_t kSessionEncodingOption[] = u"QKNLS.PLX_SESSION_CEI";
constexpr int kSessionEncodingOptionLength = 21;
constexpr int kOptionIntegerKind = 3;
constexpr int kDefaultNumericWidth = 12;
const int kFormatPoolAttributes[3] = {0, 0, 0};

// Null when the vector or its task is missing. make_handles and free_format_pool both go through
// here, so handles are requested and given back under the same task.
void *task_handle(void) {
  HostVector *vector = module_host_vector();
  return vector != nullptr && vector->task != nullptr ? vector->task->task_handle : nullptr;
}

// The zeroing matters beyond tidiness: free_format_pool tells what was made from null pointers and
// zero variable numbers, and the widest-width maxima start from 0.
void *pool_block(HostPool *pool, size_t bytes) { return pool->pool_alloc(pool, bytes, ALLOC_ZEROED); }

// A format counts as present when it has a width or a name; then the host's formatted length is
// used. Without one, a character variable of length 20 gives 20 and a numeric variable gives 12
// whatever its storage length.
int formatted_width(const HostVarInfo *info) {
  if (info->format_width != 0 || info->format_name_length > 0) return info->formatted_length;
  return info->type == HOST_VAR_CHARACTER ? info->length : kDefaultNumericWidth;
}

/* Step 6: per entry, one format handle per variable; the first entry records the
   variables' widths. */
int make_handles(FormatPool *record, HostDataSet *data_set, const int *numbers) {
  HostPool *pool = record->pool;
  const int n = record->variable_count;
  for (int e = 0; e < record->entry_count; ++e) {
    FormatEntry &entry = record->entries[e];
    entry.pool = record;
    entry.handles = static_cast<ValueFormatHandle **>(pool_block(pool, sizeof(ValueFormatHandle *) * static_cast<size_t>(n)));
    if (entry.handles == nullptr) return FORMAT_POOL_UNAVAILABLE;
    for (int i = 0; i < n; ++i) {
      // Described again for every entry, because the handle made below is picked up from this
      // description.
      HostVarInfo *info = nullptr;
      if (host_describe_variable(data_set, numbers[i], &info) != 0 || info == nullptr) return FORMAT_POOL_UNAVAILABLE;
      // Widths and types do not depend on the entry, so one pass records them. The variable number
      // is stored only once its description succeeded, so after a failure the rest stay 0 and
      // cleanup skips them.
      if (e == 0) {
        record->types[i] = info->type;
        record->formatted_widths[i] = formatted_width(info);
        record->formatted_lengths[i] = info->formatted_length;
        record->format_decimals[i] = info->format_decimals;
        record->variable_numbers[i] = numbers[i];
        // The maxima over all variables size the buffers in make_buffers, so one set per entry
        // fits whichever variable is being formatted.
        if (record->formatted_widths[i] > record->widest_formatted_width)
          record->widest_formatted_width = record->formatted_widths[i];
        if (info->storage_length > record->widest_storage_length) record->widest_storage_length = info->storage_length;
      }
      int number = numbers[i];
      // The handle comes back in info->formatter, not through this call's result; a null pointer
      // there is what counts as failure.
      host_get_format_handle(task_handle(), host_session_locale(0), data_set, 'F', &number, 1, 0,
                             record->format_module);
      entry.handles[i] = static_cast<ValueFormatHandle *>(info->formatter);
      if (entry.handles[i] == nullptr) return FORMAT_POOL_UNAVAILABLE;
    }
  }
  return FORMAT_POOL_OK;
}

/* Step 7: the text block and the UTF-16 buffers of each entry. */
int make_buffers(FormatPool *record) {
  // Needs the types and maxima from make_handles. With a widest formatted width of 12 and a widest
  // storage length of 8, text_block gets 20 bytes, text starts at byte 8 behind the storage area,
  // and wide_buffer gets 24 bytes for 12 UTF-16 units.
  HostPool *pool = record->pool;
  bool character = false;
  for (int i = 0; i < record->variable_count; ++i) character = character || record->types[i] == HOST_VAR_CHARACTER;
  const int formatted = record->widest_formatted_width;
  const int storage = record->widest_storage_length;
  const int larger = formatted > storage ? formatted : storage;
  for (int e = 0; e < record->entry_count; ++e) {
    FormatEntry &entry = record->entries[e];
    if (formatted + storage > 0) {
      entry.text_block = static_cast<char *>(pool_block(pool, static_cast<size_t>(formatted + storage)));
      if (entry.text_block == nullptr) return FORMAT_POOL_UNAVAILABLE;
      entry.text = entry.text_block + storage;
    }
    if (formatted > 0) {
      entry.wide_buffer = static_cast<char16_t *>(pool_block(pool, 2 * static_cast<size_t>(formatted)));
      if (entry.wide_buffer == nullptr) return FORMAT_POOL_UNAVAILABLE;
    }
    // Only character variables call for the second wide buffer. It takes the larger of the two
    // maxima, so it holds a stored value as well as a formatted one at one unit per byte.
    if (character && larger > 0) {
      entry.wide_buffer_2 = static_cast<char16_t *>(pool_block(pool, 2 * static_cast<size_t>(larger)));
      if (entry.wide_buffer_2 == nullptr) return FORMAT_POOL_UNAVAILABLE;
    }
  }
  return FORMAT_POOL_OK;
}

int fill_format_pool(FormatPool *record, HostKernel *kernel, HostDataSet *data_set, const int *numbers) {
  HostPool *pool = record->pool;
  const size_t n = static_cast<size_t>(record->variable_count);
  record->entries = static_cast<FormatEntry *>(pool_block(pool, sizeof(FormatEntry) * static_cast<size_t>(record->entry_count)));
  record->types = static_cast<int *>(pool_block(pool, sizeof(int) * n));
  record->formatted_widths = static_cast<int *>(pool_block(pool, sizeof(int) * n));
  record->formatted_lengths = static_cast<int *>(pool_block(pool, sizeof(int) * n));
  record->format_decimals = static_cast<int *>(pool_block(pool, sizeof(int) * n));
  record->variable_numbers = static_cast<int *>(pool_block(pool, sizeof(int) * n));
  record->nls = kernel->nls;
  // One test covers the six allocations, since a null among them does no harm until the arrays are
  // used.
  if (record->entries == nullptr || record->types == nullptr || record->formatted_widths == nullptr ||
      record->formatted_lengths == nullptr || record->format_decimals == nullptr || record->variable_numbers == nullptr)
    return FORMAT_POOL_UNAVAILABLE;
  int size = sizeof record->session_encoding;
  if (kernel->get_option(kernel, kSessionEncodingOption, kSessionEncodingOptionLength, kOptionIntegerKind,
                         &record->session_encoding, &size) != 0)
    return FORMAT_POOL_NO_ENCODING;
  record->format_module = kernel->load_extension(kernel, kValueformModule, kValueformModuleLength, 0);
  if (record->format_module == nullptr) return FORMAT_POOL_UNAVAILABLE;
  auto *module = reinterpret_cast<ValueformModule *>(record->format_module);
  // A module that offers no create_formatter ends like one whose call returned null.
  record->formatter = module->create_formatter != nullptr ? module->create_formatter(module) : nullptr;
  if (record->formatter == nullptr) return FORMAT_POOL_UNAVAILABLE;
  record->formatter->set_formatter_locale(record->formatter, host_session_locale(0), 0);
  // Must precede make_buffers, which would otherwise see zero widths and allocate nothing.
  if (const int status = make_handles(record, data_set, numbers); status != FORMAT_POOL_OK) return status;
  return make_buffers(record);
}

}  // namespace

FormatPool *create_format_pool(HostDataSet *data_set, int *numbers, int count, int entries, int *status) {
  int ignored = 0;
  // Lets the code below set the result unconditionally when the caller passes no status.
  int &result = status != nullptr ? *status : ignored;
  if (numbers == nullptr || count <= 0 || entries <= 0) {
    result = FORMAT_POOL_BAD_ARGUMENTS;
    return nullptr;
  }
  result = FORMAT_POOL_OK;
  HostKernel *kernel = module_kernel();
  HostPool *pool = kernel != nullptr ? kernel->create_pool(kernel, kFormatPoolAttributes, nullptr, "Format pool") : nullptr;
  if (pool == nullptr) {
    result = FORMAT_POOL_UNAVAILABLE;
    return nullptr;
  }
  auto *record = static_cast<FormatPool *>(pool_block(pool, sizeof(FormatPool)));
  if (record == nullptr) {
    // The pool is destroyed directly here because free_format_pool finds it through the record,
    // which does not exist yet.
    pool->pool_destroy(pool);
    result = FORMAT_POOL_UNAVAILABLE;
    return nullptr;
  }
  // The counts, data set and pool are set before filling starts, since free_format_pool needs them
  // if filling stops halfway.
  record->entry_count = entries;
  record->variable_count = count;
  record->data_set = data_set;
  record->pool = pool;
  result = fill_format_pool(record, kernel, data_set, numbers);
  if (result != FORMAT_POOL_OK) {
    /* What was made before the failure (handles, formatter, module) goes back
       the way free_format_pool returns it. */
    free_format_pool(&record);
    return nullptr;
  }
  return record;
}

// Also takes a half-filled record, hence the null tests on each array. The caller's pointer is
// cleared, so a second call through it does nothing.
void free_format_pool(FormatPool **pool) {
  if (pool == nullptr || *pool == nullptr) return;
  FormatPool *record = *pool;
  // Copied out because the record itself lives in this pool and is gone once the pool is
  // destroyed.
  HostPool *host_pool = record->pool;
  for (int e = 0; record->entries != nullptr && e < record->entry_count; ++e) {
    FormatEntry &entry = record->entries[e];
    for (int i = 0; entry.handles != nullptr && i < record->variable_count; ++i) {
      if (entry.handles[i] != nullptr) entry.handles[i]->release(entry.handles[i]);
      entry.handles[i] = nullptr;
    }
    if (entry.handles != nullptr) host_pool->pool_free(host_pool, entry.handles);
    entry.handles = nullptr;
    // create_format_pool leaves these slots null; objects placed in them later are released with
    // the entry.
    for (FormatObject *&object : entry.objects) {
      if (object != nullptr) object->release(object);
      object = nullptr;
    }
  }
  if (record->formatter != nullptr) record->formatter->destroy_formatter(record->formatter);
  record->formatter = nullptr;
  if (record->format_module != nullptr) {
    for (int i = 0; record->variable_numbers != nullptr && i < record->variable_count; ++i) {
      int number = record->variable_numbers[i];
      HostVarInfo *info = nullptr;
      // A number of 0 marks a variable that make_handles never reached. One that can no longer be
      // described is passed over so the others are still given back.
      if (number <= 0 || host_describe_variable(record->data_set, number, &info) != 0 || info == nullptr) continue;
      host_release_format_handle(task_handle(), info->format_release);
      // The description belongs to the data set, not to this pool, so it must not keep pointers to
      // what was just released.
      info->format_release = nullptr;
      info->formatter = nullptr;
      host_variable_list_op(record->data_set, 'F', &number, 1);
    }
    // Comes after the formatter and the format handles, which were obtained through this module.
    record->format_module->head.release_module(record->format_module);
    record->format_module = nullptr;
  }
  *pool = nullptr;
  // Last of all, as every array read above is in this pool.
  host_pool->pool_destroy(host_pool);
}

// The array stays owned by the pool and is valid only until free_format_pool; a null pool gives
// null.
void *format_pool_entries(FormatPool *pool) { return pool != nullptr ? pool->entries : nullptr; }
