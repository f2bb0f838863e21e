/* read_model_dataset: the structure of an INMODEL= model: the model-wide values,
   the group variable, the factors and the items with their response models,
   read in passes over the rows. A model data set is outside input: every count
   it declares is checked against bounds, and what is sized from the counts must
   stay in proportion to the rows that would describe it, before anything is
   allocated. */
#include <cstdio>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/input_model/model_dataset_levels.h"
#include "front/input_model/model_dataset_reader.h"
#include "front/input_model/model_rows.h"
#include "front/statements/option_codes.h"
#include "platform/mod_catcodes.h"

namespace {

enum {
  MSG_NFACTOR_MISSING = 1332,
  MSG_NFACTOR_BELOW_ONE = 1333,
  MSG_NGROUP_MISSING = 1335,
  MSG_NGROUP_BELOW_ONE = 1336,
  MSG_NITEM_MISSING = 1340,
  MSG_NITEM_BELOW_ONE = 1341,
  MSG_RORDER_MISSING = 1343,
  MSG_RORDER_WORD = 1345,
  MSG_LINK_WORD = 1348,
  MSG_GROUP_NUMBER_OUTSIDE = 1349,
  MSG_ITEM_REPEATED = 1350,
  MSG_TOO_MANY_ITEMS = 1351,
  MSG_FACTOR_REPEATED = 1352,
  MSG_TOO_MANY_FACTORS = 1353,
  MSG_FEWER_ITEMS = 1354,
  MSG_FEWER_FACTORS = 1355,
  MSG_CATEGORIES_OUTSIDE = 1367,
  MSG_MODEL_UNKNOWN = 1368,
  MSG_DESC_VALUE = 1385,
  MSG_NO_NITEM = 1410,
  MSG_NO_NFACTOR = 1411,
  MSG_NO_RORDER = 1412,
  MSG_NO_LINK = 1413,
  MSG_NO_DESC = 1414,
  MSG_NO_GROUP_COLUMN = 1415,
  MSG_NO_GROUP_VARIABLE = 1416,
  MSG_GROUP_COUNT_ABOVE_LIMIT = 1481,
  MSG_GROUP_COUNTS_SHORT = 1483,
  MSG_PARAMETER_ROWS_SHORT = 1484,
  MSG_NO_NGROUP = 1487,
  MSG_NAME_BLANK = 1488,
  MSG_BY_TYPE_DIFFERS = 1490,
  MSG_BY_NOT_IN_MODEL = 1491,
  MSG_BY_NOT_IN_STEP = 1492,
  MSG_BINARY_MODEL_POLYTOMOUS = 230 /* 230..234: ONEP, TWOP, THREEP, FOURP, RASCH */
};

constexpr int kMinCategories = 2;
constexpr int kMaxCategories = 11;
/* The statements path refuses a GROUP variable with 9999 levels or more; the bound
   also keeps the group records small. */
constexpr int kMaxGroups = 9998;

struct Keyword {
  const char *text;
  int code;
};

/* Tried in this order, each as a prefix of its own length. */
const Keyword kOrderWords[] = {
    {"FORMATTED", RORDER_FORMATTED}, {"DATA", RORDER_DATA}, {"FREQ", RORDER_FREQ}, {"INTERNAL", RORDER_INTERNAL}};
const Keyword kLinkWords[] = {{"LOGIT", LINK_LOGIT}, {"PROBIT", LINK_PROBIT}};
const Keyword kModelWords[] = {{"TWOP", MODEL_TWOP},     {"ONEP", MODEL_ONEP},   {"THREEP", MODEL_THREEP},
                               {"FOURP", MODEL_FOURP},   {"GRADED", MODEL_GRADED}, {"RASCH", MODEL_RASCH},
                               {"NOMINAL", MODEL_NOMINAL}, {"GPC", MODEL_GPC}};

template <size_t N>
const Keyword *match_word(const char *field, const Keyword (&words)[N]) {
  for (const Keyword &word : words)
    if (field_begins_with(field, word.text)) return &word;
  return nullptr;
}

/* What pass 1 finds besides the model-wide values: the rows that would have to
   describe each declared count. */
struct RowCounts {
  bool nfactor = false, nitem = false, rorder = false, link = false, desc = false, ngroup = false;
  int64_t item_rows = 0;           /* VAR rows without subtype and without _GPNUM_ */
  int64_t grouped_item_rows = 0;   /* the same with _GPNUM_: a group's category count, or an absent category */
  int64_t group_count_rows = 0;    /* grouped item rows without _EST_: a group's category count */
  int64_t factor_rows = 0;         /* FACTOR rows without _GPNUM_ */
  int64_t grouped_factor_rows = 0; /* FACTOR rows with _GPNUM_ */
  int64_t parm_rows = 0;
};

/* Records sized from declared counts may outnumber the rows that fill them by
   this factor and margin: memory stays in proportion to the data set. */
constexpr double kRowsFactor = 2.0;
constexpr double kRowsMargin = 4096.0;

bool in_proportion(double records, int64_t rows) { return records <= kRowsFactor * static_cast<double>(rows) + kRowsMargin; }

int fail(int message) {
  host_message(PROC_MESSAGE_CATALOGUE, message);
  return 1;
}

int fail_at_row(ProcState *state, int message) {
  host_message(PROC_MESSAGE_CATALOGUE, message);
  name_current_model_row(state);
  return 1;
}

/* A MODEL row, by key. */
int read_model_key(ProcState *state, RowCounts &counts) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  const bool missing = model_value_missing(row.number);
  if (field_begins_with(row.name, "NFACTOR")) {
    if (missing) return fail_at_row(state, MSG_NFACTOR_MISSING);
    if (row.number < 1) return fail_at_row(state, MSG_NFACTOR_BELOW_ONE);
    model.factor_count = model_integer_part(row.number);
    counts.nfactor = true;
  } else if (field_begins_with(row.name, "EFA")) {
    model.exploratory = !missing && model_integer_part(row.number) != 0 ? 1 : 0;
  } else if (field_begins_with(row.name, "NPFREE") || field_begins_with(row.name, "NPTOTAL")) {
    /* accepted; the counts are recomputed from the parameter rows */
  } else if (field_begins_with(row.name, "NGROUP")) {
    if (missing) return fail_at_row(state, MSG_NGROUP_MISSING);
    if (row.number < 1) return fail_at_row(state, MSG_NGROUP_BELOW_ONE);
    model.group_count = model_integer_part(row.number);
    counts.ngroup = true;
  } else if (field_begins_with(row.name, "NITEM")) {
    if (missing) return fail_at_row(state, MSG_NITEM_MISSING);
    if (row.number < 1) return fail_at_row(state, MSG_NITEM_BELOW_ONE);
    model.item_count = model_integer_part(row.number);
    counts.nitem = true;
  } else if (field_begins_with(row.name, "RORDER")) {
    const Keyword *word = match_word(row.var1, kOrderWords);
    if (word == nullptr) return fail_at_row(state, MSG_RORDER_WORD);
    if (missing) return fail_at_row(state, MSG_RORDER_MISSING);
    // The code goes to the levels module as it stands: it must be the word's.
    if (row.number != word->code) return fail_at_row(state, MSG_RORDER_WORD);
    model.response_order = word->code;
    counts.rorder = true;
  } else if (field_begins_with(row.name, "LINK")) {
    const Keyword *word = match_word(row.var1, kLinkWords);
    if (word == nullptr) return fail_at_row(state, MSG_LINK_WORD);
    model.link = word->code;
    counts.link = true;
  } else if (field_begins_with(row.name, "DESC")) {
    if (missing || (row.number != 0 && row.number != 1)) return fail_at_row(state, MSG_DESC_VALUE);
    model.descending = row.number == 1 ? 1 : 0;
    counts.desc = true;
  }
  return 0;
}

void count_row(const ModelRowBuffer &row, RowCounts &counts) {
  const bool grouped = !model_value_missing(row.group_number);
  if (model_row_type_is(row, "VAR") && field_blank(row.subtype)) {
    if (!grouped) {
      ++counts.item_rows;
    } else {
      ++counts.grouped_item_rows;
      if (model_value_missing(row.estimate)) ++counts.group_count_rows;
    }
  } else if (model_row_type_is(row, "FACTOR")) {
    ++(grouped ? counts.grouped_factor_rows : counts.factor_rows);
  } else if (model_row_type_is(row, "PARM")) {
    ++counts.parm_rows;
  }
}

/* Pass 1. */
int read_model_wide_values(ProcState *state, RowCounts &counts) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  while (next_model_row(&loop)) {
    count_row(row, counts);
    if (model_row_type_is(row, "MODEL")) {
      if (read_model_key(state, counts) != 0) return 1;
    } else if (model_row_type_is(row, "GPVAR") && field_blank(row.subtype)) {
      model.group_variable_length = field_length(row.name);
      std::memset(model.group_variable, ' ', sizeof model.group_variable);
      std::memcpy(model.group_variable, row.name, static_cast<size_t>(model.group_variable_length));
      model.group_variable_numeric =
          !model_value_missing(row.estimate) && model_integer_part(row.estimate) != 0 ? 1 : 0;
    }
  }
  return loop.failed ? 1 : 0;
}

/* Step 5 and the bounds: every declared count must fit the rows there are. */
int check_declared_counts(ProcState *state, const RowCounts &counts) {
  InputModel &model = state->input_model;
  if (!counts.nfactor) return fail(MSG_NO_NFACTOR);
  if (!counts.nitem) return fail(MSG_NO_NITEM);
  if (!counts.rorder) return fail(MSG_NO_RORDER);
  if (!counts.link) return fail(MSG_NO_LINK);
  if (!counts.desc) return fail(MSG_NO_DESC);
  // The writer always writes NGROUP; without it the group numbers of the rows
  // would mean nothing.
  if (!counts.ngroup) return fail(MSG_NO_NGROUP);
  const int64_t G = model.group_count, I = model.item_count, F = model.factor_count;
  if (G > 1) {
    if (model.has_group_number_column == 0) return fail(MSG_NO_GROUP_COLUMN);
    if (model.group_variable_length == 0) return fail(MSG_NO_GROUP_VARIABLE);
    if (G > kMaxGroups) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_COUNT_ABOVE_LIMIT, model.group_count, kMaxGroups);
      return 1;
    }
  }
  // With one group every row counts as ungrouped.
  const int64_t item_rows = G > 1 ? counts.item_rows : counts.item_rows + counts.grouped_item_rows;
  const int64_t factor_rows = G > 1 ? counts.factor_rows : counts.factor_rows + counts.grouped_factor_rows;
  if (I > item_rows) return fail(MSG_FEWER_ITEMS);
  if (F > factor_rows) return fail(MSG_FEWER_FACTORS);
  // Each group's item copies, and the parameter table, are sized from products of
  // the counts; those must stay in proportion to the rows that describe them.
  // Within that, rows that are missing are left to the messages that name the
  // group, item or parameter without its row.
  if (G > 1 && !in_proportion(static_cast<double>(G) * I, counts.group_count_rows)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_COUNTS_SHORT, model.group_count, model.item_count,
                 static_cast<int>(counts.group_count_rows < INT32_MAX ? counts.group_count_rows : INT32_MAX));
    return 1;
  }
  // Every guessing, ceiling, slope, mean and covariance record needs a PARM row
  // of its own. In floating point: the product may exceed 64 bits, and beyond
  // 2^53 it is still far above any row count.
  const double needed = ((F + 2.0) * I + F + F * (F + 1.0) / 2.0) * G;
  model.parm_rows = counts.parm_rows;
  if (!in_proportion(needed, counts.parm_rows)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_PARAMETER_ROWS_SHORT, needed,
                 static_cast<int>(counts.parm_rows < INT32_MAX ? counts.parm_rows : INT32_MAX));
    return 1;
  }
  return 0;
}

/* Step 6: the arrays pass 2 fills, each replacing an earlier one. */
int allocate_structure(ProcState *state, uint8_t **group_seen) {
  InputModel &model = state->input_model;
  HostPool *pool = state->main_pool;
  release_pool_array(pool, model.items);
  release_pool_array(pool, model.categories);
  release_pool_array(pool, model.factor_names);
  model.items = checked_pool_array<ItemRecord>(pool, model.item_count);
  model.categories = checked_pool_array<int32_t>(pool, model.item_count);
  model.factor_names = checked_pool_array<ModelName>(pool, model.factor_count);
  *group_seen = checked_pool_array<uint8_t>(pool, model.group_count);
  return model.items != nullptr && model.categories != nullptr && model.factor_names != nullptr &&
                 *group_seen != nullptr
             ? 0
             : 1;
}

bool row_group_number(const InputModel &model, const ModelRowBuffer &row, double *group) {
  if (model.group_count == 1 || model_value_missing(row.group_number)) return false;
  *group = row.group_number;
  return true;
}

void copy_field(char *to, const char *from, int length) {
  std::memset(to, ' ', NAME_FIELD_BYTES);
  std::memcpy(to, from, static_cast<size_t>(length));
}

int polytomous_message(int code) {
  switch (code) {
    case MODEL_ONEP: return MSG_BINARY_MODEL_POLYTOMOUS;
    case MODEL_TWOP: return MSG_BINARY_MODEL_POLYTOMOUS + 1;
    case MODEL_THREEP: return MSG_BINARY_MODEL_POLYTOMOUS + 2;
    case MODEL_FOURP: return MSG_BINARY_MODEL_POLYTOMOUS + 3;
    case MODEL_RASCH: return MSG_BINARY_MODEL_POLYTOMOUS + 4;
    default: return 0;
  }
}

/* An item row of pass 2. */
int read_item_row(ProcState *state, int *items_read) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  const int L = field_length(row.name);
  if (L == 0) return fail_at_row(state, MSG_NAME_BLANK);
  int index = find_input_item(model, row.name, L);
  if (index >= 0) {
    // Each BY group of the data set repeats the structure.
    if (model.by_in_both != 0) return 0;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEM_REPEATED, L, row.name);
  }
  if (model_value_missing(row.number) || row.number < kMinCategories || row.number > kMaxCategories) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_CATEGORIES_OUTSIDE, L, row.name, kMinCategories, kMaxCategories);
    name_current_model_row(state);
    return 1;
  }
  const Keyword *word = match_word(row.var1, kModelWords);
  if (word == nullptr) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_UNKNOWN, L, row.name);
    name_current_model_row(state);
    return 1;
  }
  if (index < 0) {
    if (*items_read >= model.item_count) return fail_at_row(state, MSG_TOO_MANY_ITEMS);
    index = (*items_read)++;
  }
  ItemRecord &item = model.items[index];
  item.category_count = model_integer_part(row.number);
  model.categories[index] = item.category_count;
  item.response_model = word->code;
  item.link = model.link;
  item.numeric = !model_value_missing(row.estimate) && model_integer_part(row.estimate) != 0 ? 1 : 0;
  copy_field(item.name, row.name, L);
  item.name_length = L;
  if (item.category_count > 2 && polytomous_message(word->code) != 0) {
    char count_text[64];
    const int count_length = std::snprintf(count_text, sizeof count_text, "the model data set gives it %d",
                                           static_cast<int>(item.category_count));
    host_message(PROC_MESSAGE_CATALOGUE, polytomous_message(word->code), L, row.name, count_length, count_text);
    name_current_model_row(state);
    return 1;
  }
  return 0;
}

/* A factor row of pass 2. */
int read_factor_row(ProcState *state, int *factors_read) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  const int L = field_length(row.name);
  if (L == 0) return fail_at_row(state, MSG_NAME_BLANK);
  int index = find_input_factor(model, row.name, L);
  if (index >= 0) {
    if (model.by_in_both != 0) return 0;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_FACTOR_REPEATED, L, row.name);
  } else {
    if (*factors_read >= model.factor_count) return fail_at_row(state, MSG_TOO_MANY_FACTORS);
    index = (*factors_read)++;
  }
  copy_field(model.factor_names[index].text, row.name, L);
  model.factor_names[index].length = L;
  return 0;
}

/* Pass 2: items and factors. The counts read so far limit the lookups. */
int read_items_and_factors(ProcState *state, uint8_t *group_seen) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  int items = 0, factors = 0;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  int result = 0;
  while (result == 0 && next_model_row(&loop)) {
    double group = 0;
    const bool grouped = row_group_number(model, row, &group);
    if (grouped) {
      if (!(group >= 0 && group < model.group_count)) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUP_NUMBER_OUTSIDE);
        name_current_model_row(state);
      } else if (group == static_cast<double>(static_cast<int>(group))) {
        group_seen[static_cast<int>(group)] = 1;
      }
    }
    // Entries not yet read have no name, and a blank name is refused: the
    // lookups find only what has been read.
    if (!grouped && model_row_type_is(row, "VAR") && field_blank(row.subtype)) {
      result = read_item_row(state, &items);
    } else if (!grouped && model_row_type_is(row, "FACTOR")) {
      result = read_factor_row(state, &factors);
    }
    if (result != 0) return result;
  }
  if (loop.failed) return 1;
  if (items < model.item_count) return fail(MSG_FEWER_ITEMS);
  if (factors < model.factor_count) return fail(MSG_FEWER_FACTORS);
  int total = 0;
  for (int i = 0; i < model.item_count; ++i) total += model.categories[i];
  model.category_total = total;
  return 0;
}

/* Step 2: the step's BY variables against the model data set's, which are the
   columns before its model columns. The models of its BY groups are matched with
   the data's only when both have the same BY variables of the same types; a model
   data set without BY variables is one model for every BY group. Anything else
   would read several models as one, or match blocks by values of another type:
   each variable at fault is named, then the read fails. */
int check_by_variables(ProcState *state) {
  InputModel &model = state->input_model;
  model.by_in_both = 0;
  const OptionBlock &options = state->options;
  const int model_columns = model.first_model_column > 0 ? model.first_model_column - 1 : 0;
  bool faulty = false;
  int found = 0, leading_found = 0;
  for (int b = 0; b < options.by_count && options.by_numbers != nullptr && options.data != nullptr; ++b) {
    HostVarInfo *info = nullptr;
    if (host_describe_variable(options.data, options.by_numbers[b], &info) != 0 || info == nullptr) continue;
    int number = 0;
    if (host_find_variable(options.inmodel, info->name, info->name_length, &number, 0) != 0 || number <= 0) continue;
    ++found;
    if (number <= model_columns) ++leading_found;
    HostVarInfo *stored = nullptr;
    if (host_describe_variable(options.inmodel, number, &stored) == 0 && stored != nullptr && stored->type != info->type) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_TYPE_DIFFERS, info->name_length, info->name);
      faulty = true;
    }
  }
  if (found == 0 && model_columns == 0) return 0;
  for (int b = 0; found < options.by_count && b < options.by_count; ++b) {
    HostVarInfo *info = nullptr;
    int number = 0;
    if (host_describe_variable(options.data, options.by_numbers[b], &info) != 0 || info == nullptr) continue;
    if (host_find_variable(options.inmodel, info->name, info->name_length, &number, 0) == 0 && number > 0) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_NOT_IN_MODEL, info->name_length, info->name);
    faulty = true;
  }
  // Every leading column must be one of the step's BY variables.
  for (int number = 1; leading_found < model_columns && number <= model_columns; ++number) {
    HostVarInfo *info = nullptr;
    if (host_describe_variable(options.inmodel, number, &info) != 0 || info == nullptr) continue;
    int in_data = 0;
    bool named = false;
    if (host_find_variable(options.data, info->name, info->name_length, &in_data, 0) == 0 && in_data > 0)
      for (int b = 0; !named && b < options.by_count && options.by_numbers != nullptr; ++b)
        named = options.by_numbers[b] == in_data;
    if (named) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_NOT_IN_STEP, info->name_length, info->name);
    faulty = true;
  }
  if (faulty) return 1;
  model.by_in_both = found > 0 ? 1 : 0;
  return 0;
}

/* Step 14: the kept copy of the first BY group's table. */
int allocate_kept_copy(ProcState *state) {
  InputModel &model = state->input_model;
  const int64_t count = input_model_parameter_count(model);
  if (count > INT32_MAX) return 1;
  model.parameter_count = static_cast<int32_t>(count);
  if (state->options.by_variables == 0) return 0;
  release_pool_array(state->main_pool, model.kept_parameters);
  model.kept_parameters = checked_pool_array<ParamRecord>(state->main_pool, count);
  return model.kept_parameters != nullptr ? 0 : 1;
}

int read_structure(ProcState *state) {
  InputModel &model = state->input_model;
  if (state->options.inmodel == nullptr) return 1;
  if (open_model_row_reader(state) != 0) return 1;
  model.exploratory = 0;
  if (check_by_variables(state) != 0) return 1;
  RowCounts counts;
  if (read_model_wide_values(state, counts) != 0) return 1;
  if (check_declared_counts(state, counts) != 0) return 1;
  uint8_t *group_seen = nullptr;
  if (allocate_structure(state, &group_seen) != 0) return 1;
  if (read_items_and_factors(state, group_seen) != 0) return 1;
  if (read_category_values(state) != 0) return 1;
  if (model.group_count > 1 && read_group_structure(state, group_seen) != 0) return 1;
  release_pool_array(state->main_pool, group_seen);
  return allocate_kept_copy(state);
}

}  // namespace

int read_model_dataset(ProcState *state) {
  if (read_structure(state) == 0) return 0;
  // The run stops at set-up; its return code must say that it failed.
  raise_return_code(state, RC_ERROR);
  return 1;
}
