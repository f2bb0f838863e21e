/* The INMODEL= row reader and the matching rules of a model data set: columns
   found by name and bound to the ModelRowBuffer, rows read through the host,
   keywords compared byte for byte, numbers converted with their range checked. */
#include "front/input_model/model_rows.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "include/missing_values.h"

namespace {

enum {
  MSG_GROUP_PREFIX = 196,
  MSG_COLUMN_TYPE = 1330,
  MSG_COLUMN_MISSING = 1331,
  MSG_ROW_IN_QUESTION = 1480,
  MSG_MODEL_NAME_TOO_LONG = 1493
};
enum { STORED_VALUE = 8, NUMERIC_BYTES = 8 };

// One row of the binding table. open_model_row_reader adds offset to the start of the state's
// ModelRowBuffer and has the host write length bytes there, so offset, type and length must all
// describe the same buffer field. A column marked optional may be absent from the data set; the
// lack of another one ends the opening with a message.
struct ModelColumn {
  const char *name;
  int type;
  bool optional;
  size_t offset; /* into the ModelRowBuffer */
  int length;
  int name_slot; /* in InputModel.wide_values for the columns of names and values, else -1 */
};

const ModelColumn kColumns[] = {
    {"_GPNUM_", HOST_VAR_NUMERIC, true, offsetof(ModelRowBuffer, group_number), NUMERIC_BYTES, -1},
    {"_TYPE_", HOST_VAR_CHARACTER, false, offsetof(ModelRowBuffer, type), MODEL_TYPE_BYTES, -1},
    {"_SUBTYP_", HOST_VAR_CHARACTER, false, offsetof(ModelRowBuffer, subtype), MODEL_TEXT_BYTES, -1},
    {"_NAME_", HOST_VAR_CHARACTER, false, offsetof(ModelRowBuffer, name), MODEL_TEXT_BYTES, 0},
    {"_NUM_", HOST_VAR_NUMERIC, false, offsetof(ModelRowBuffer, number), NUMERIC_BYTES, -1},
    {"_VAR1_", HOST_VAR_CHARACTER, false, offsetof(ModelRowBuffer, var1), MODEL_TEXT_BYTES, 1},
    {"_VAR2_", HOST_VAR_CHARACTER, false, offsetof(ModelRowBuffer, var2), MODEL_TEXT_BYTES, 2},
    {"_EST_", HOST_VAR_NUMERIC, false, offsetof(ModelRowBuffer, estimate), NUMERIC_BYTES, -1},
    {"_STDERR_", HOST_VAR_NUMERIC, false, offsetof(ModelRowBuffer, std_error), NUMERIC_BYTES, -1},
};
constexpr int kColumnCount = static_cast<int>(sizeof kColumns / sizeof kColumns[0]);

/* The columns of name_slot 0, 1 and 2. */
const char *const kNameColumns[] = {"_NAME_", "_VAR1_", "_VAR2_"};
constexpr int kNameColumnCount = static_cast<int>(sizeof kNameColumns / sizeof kNameColumns[0]);
// names_fit uses one index for kNameColumns, wide_values and wide_lengths, so the three must have
// the same number of entries in the same order.
static_assert(kNameColumnCount == MODEL_NAME_COLUMNS, "one full value per name column");
/* Of a value too long, the message shows this much. */
constexpr int kShownValueBytes = 64;

/* The row kinds the readers take; other rows are ignored whatever they hold. */
const char *const kRowKinds[] = {"MODEL", "GPVAR", "FACTOR", "VAR", "PRIOR", "PARM"};

int name_length(const char *name) { return static_cast<int>(std::strlen(name)); }

// The lengths are compared first, so a name never matches a longer one that starts with it. Two
// empty names are equal without a call to memcmp, whose pointers could then be null.
bool names_equal(const char *a, int a_length, const char *b, int b_length) {
  return a_length == b_length && (a_length == 0 || std::memcmp(a, b, static_cast<size_t>(a_length)) == 0);
}

/* A name column wider than its field is bound a second time in full. */
int bind_in_full(ProcState *state, const ModelColumn &column, int number, const HostVarInfo &info) {
  const int k = column.name_slot;
  InputModel &model = state->input_model;
  // A column that fits its field is left with a null wide_values entry, which names_fit takes to
  // mean that nothing can have been cut.
  if (k < 0 || info.length <= column.length) return 0;
  model.wide_values[k] = static_cast<char *>(state->main_pool->pool_alloc(
      state->main_pool, static_cast<size_t>(info.length), ALLOC_ZEROED));
  if (model.wide_values[k] == nullptr) return 1;
  model.wide_lengths[k] = info.length;
  return host_bind_variable(state->model_row_reader, number, 0, model.wide_values[k], info.length, STORED_VALUE, 0,
                            0);
}

// Keeps names_fit from refusing a data set over a long name in a row of a kind that is not read.
bool row_kind_read(const ModelRowBuffer &row) {
  for (const char *kind : kRowKinds)
    if (model_row_type_is(row, kind)) return true;
  return false;
}

/* False after message 1493 when a row the readers take holds a name or value
   longer than its field: cut, it could name another item or merge two. */
bool names_fit(const ProcState *state) {
  const InputModel &model = state->input_model;
  if (!row_kind_read(state->model_row)) return true;
  for (int k = 0; k < kNameColumnCount; ++k) {
    if (model.wide_values[k] == nullptr) continue;
    // The trimmed length counts, not the width of the column: in a column 200 wide, a name of 10
    // characters passes and one of 33 is refused, since the field holds 32.
    const int length = wzstrip_(model.wide_values[k], model.wide_lengths[k]);
    if (length <= MODEL_TEXT_BYTES) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_NAME_TOO_LONG, name_length(kNameColumns[k]), kNameColumns[k], length,
                 MODEL_TEXT_BYTES, length < kShownValueBytes ? length : kShownValueBytes, model.wide_values[k]);
    name_current_model_row(state);
    return false;
  }
  return true;
}

}  // namespace

// Goes through kColumns in order, and for each column finds it, checks its type and binds it; the
// first failure returns 1 and leaves the later columns unbound. It must succeed before
// begin_model_rows, which copies the reader pointer into the read frame.
int open_model_row_reader(ProcState *state) {
  HostDataSet *inmodel = state->options.inmodel;
  InputModel &model = state->input_model;
  // The reader is created once and kept in the state; a later call finds it there and binds the
  // columns again.
  if (state->model_row_reader == nullptr &&
      (host_create_reader(inmodel, kColumnCount, &state->model_row_reader) != 0 || state->model_row_reader == nullptr))
    return 1;
  char *row = reinterpret_cast<char *>(&state->model_row);
  model.has_group_number_column = 0;
  model.first_model_column = 0;
  for (char *&wide : model.wide_values) wide = nullptr;
  for (const ModelColumn &column : kColumns) {
    const int length = name_length(column.name);
    int number = 0;
    if (host_find_variable(inmodel, column.name, length, &number, 0) != 0 || number <= 0) {
      if (column.optional) continue;
      host_message(PROC_MESSAGE_CATALOGUE, MSG_COLUMN_MISSING, length, column.name);
      return 1;
    }
    HostVarInfo *info = nullptr;
    // The type is checked before binding, because the field in the buffer is either a double or a
    // run of characters and cannot take the other kind.
    if (host_describe_variable(inmodel, number, &info) != 0 || info == nullptr || info->type != column.type) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_COLUMN_TYPE, length, column.name);
      return 1;
    }
    if (host_bind_variable(state->model_row_reader, number, 0, row + column.offset, column.length, STORED_VALUE, 0,
                           0) != 0 ||
        bind_in_full(state, column, number, *info) != 0)
      return 1;
    // Keeps the lowest variable number among the columns found, with 0 for none so far: numbers 5,
    // 3 and 7 give 5, 3 and 3.
    if (model.first_model_column == 0 || number < model.first_model_column) model.first_model_column = number;
    if (column.offset == offsetof(ModelRowBuffer, group_number)) model.has_group_number_column = 1;
  }
  // Setup is ended for the data set and the reader only after every bind has been made.
  host_ds_end_setup(inmodel);
  host_reader_end_setup(state->model_row_reader);
  return 0;
}

// A failed repositioning is not returned but kept in loop->failed, so the first next_model_row
// returns false and the caller's loop body never runs.
void begin_model_rows(ProcState *state, ModelRowLoop *loop, bool blank_subtype) {
  loop->state = state;
  loop->frame = HostReadFrame{state->options.inmodel, state->model_row_reader};
  loop->blank_subtype = blank_subtype;
  loop->failed = false;
  if (host_reposition(state->options.inmodel, 'B') != 0) loop->failed = true;
}

// False means either the end of the rows or a failure, so a caller that needs to tell them apart
// looks at loop->failed after its loop. Once failed is set, further calls return false without
// reading.
bool next_model_row(ModelRowLoop *loop) {
  if (loop->failed) return false;
  ModelRowBuffer &row = loop->state->model_row;
  // One buffer serves all rows, so the text fields are blanked to keep the previous row's names
  // out of this one. The subtype is blanked only if the caller asked for it in begin_model_rows.
  std::memset(row.type, ' ', sizeof row.type);
  std::memset(row.name, ' ', sizeof row.name);
  std::memset(row.var1, ' ', sizeof row.var1);
  std::memset(row.var2, ' ', sizeof row.var2);
  if (loop->blank_subtype) std::memset(row.subtype, ' ', sizeof row.subtype);
  // Without the optional column the row has no group number.
  if (loop->state->input_model.has_group_number_column == 0) row.group_number = MISSING_STANDARD;
  const int read = host_read_next(&loop->frame);
  // If the fetch fails, read still says observation, so control falls through to the test below
  // and the loop is marked failed.
  if (read == HOST_READ_OBSERVATION && host_fetch_observation(loop->state->model_row_reader, nullptr) == 0) {
    if (names_fit(loop->state)) return true;
    loop->failed = true;
    return false;
  }
  // A row the host cannot deliver has been reported with its line; the data set
  // is unusable from here on.
  if (read != HOST_READ_END_OF_GROUP) loop->failed = true;
  return false;
}

int current_model_row(const ProcState *state) {
  return state->options.inmodel != nullptr ? state->options.inmodel->observation : 0;
}

void name_current_model_row(const ProcState *state) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_ROW_IN_QUESTION, current_model_row(state));
}

// The keyword is padded with blanks to the full field, so "VAR" does not match a type of "VARX".
// The keyword must not be longer than MODEL_TYPE_BYTES, the size of the local copy.
bool model_row_type_is(const ModelRowBuffer &row, const char *kind) {
  char padded[MODEL_TYPE_BYTES];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, kind, std::strlen(kind));
  return std::memcmp(row.type, padded, sizeof padded) == 0;
}

bool field_begins_with(const char *field, const char *keyword) {
  return std::memcmp(field, keyword, std::strlen(keyword)) == 0;
}

// The blank is part of the comparison and keeps out a subtype such as "LEVINFO2".
bool subtype_is_levinfo(const ModelRowBuffer &row) { return std::memcmp(row.subtype, "LEVINFO ", 8) == 0; }

int field_length(const char *field) { return wzstrip_(field, MODEL_TEXT_BYTES); }
bool field_blank(const char *field) { return field_length(field) == 0; }

bool model_value_missing(double value) { return wzmisn_A(&value, 1) != 0; }

// For example 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647. The limits are tested before
// the cast because converting a double outside the int32 range is undefined.
int32_t model_integer_part(double value) {
  constexpr double kHighest = std::numeric_limits<int32_t>::max();
  constexpr double kLowest = std::numeric_limits<int32_t>::min();
  // Only a NaN differs from itself. It would pass both range tests below and reach the cast, so it
  // is turned into 0 here.
  if (!(value == value)) return 0;
  if (value >= kHighest) return std::numeric_limits<int32_t>::max();
  if (value <= kLowest) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(value));
}

// Returns the first match in table order. The stored names are compared by their own lengths, so
// the caller passes the trimmed length, as field_length gives it; a table not yet allocated gives
// -1.
int find_input_item(const InputModel &model, const char *name, int length) {
  for (int i = 0; i < model.item_count && model.items != nullptr; ++i)
    if (names_equal(model.items[i].name, model.items[i].name_length, name, length)) return i;
  return -1;
}

int find_input_factor(const InputModel &model, const char *name, int length) {
  for (int f = 0; f < model.factor_count && model.factor_names != nullptr; ++f)
    if (names_equal(model.factor_names[f].text, model.factor_names[f].length, name, length)) return f;
  return -1;
}

// A text of 8 characters returns 9, the blank included. The blank replaces the terminator, so the
// prefix must be printed by its returned length and not as a C string.
int model_group_prefix(const InputModel &model, int group, char (&prefix)[GROUP_PREFIX_BYTES]) {
  std::memset(prefix, ' ', sizeof prefix);
  if (model.group_count <= 1) return 0;
  const int length = host_message_text(prefix, GROUP_PREFIX_BYTES - 1, PROC_MESSAGE_CATALOGUE, MSG_GROUP_PREFIX, group);
  if (length <= 0) return 0;
  prefix[length] = ' '; /* over the terminator the host wrote */
  return length + 1;
}

// Each group has F slopes and two asymptotes per item, F latent means and F(F + 1)/2 covariances;
// the intercepts are added as categories. With F = 2, I = 10, G = 1 and 30 categories this is (40
// + 2 + 3) + 30 = 75. The counts are widened to 64 bits before they are multiplied.
int64_t input_model_parameter_count(const InputModel &model) {
  const int64_t F = model.factor_count, I = model.item_count, G = model.group_count;
  int64_t categories = 0;
  // Groups can differ in their categories, so the totals are summed over the groups and stay
  // outside the multiplication by G.
  if (G > 1 && model.groups != nullptr) {
    for (int g = 0; g < G; ++g) categories += model.groups[g].category_total;
  } else {
    categories = model.category_total;
  }
  return ((F + 2) * I + F + F * (F + 1) / 2) * G + categories;
}

// A count of 0 still gets a block of one element, so null always means a refusal or a failed
// allocation and callers need no special case for empty models.
void *checked_pool_block(HostPool *pool, int64_t count, size_t size) {
  if (pool == nullptr || count < 0 || size == 0) return nullptr;
  size_t bytes = 0;
  // A size this large is no model anyone reads; refusing it keeps the pool's own
  // header arithmetic away from the edge.
  constexpr size_t kLargestBlock = static_cast<size_t>(1) << 40;
  if (__builtin_mul_overflow(static_cast<uint64_t>(count == 0 ? 1 : count), size, &bytes) || bytes > kLargestBlock)
    return nullptr;
  return pool->pool_alloc(pool, bytes, ALLOC_ZEROED);
}

void release_pool_block(HostPool *pool, void **block) {
  if (pool != nullptr && *block != nullptr) pool->pool_free(pool, *block);
  *block = nullptr;
}
