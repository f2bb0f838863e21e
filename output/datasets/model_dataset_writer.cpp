/* write_model_dataset: the OUTMODEL= block of one BY group, in long form: the
   model-wide values, the group variable with its values, the factors, the items
   with their categories, the priors and the parameters with their estimates and
   standard errors, in this order. Numbers go to the host's data-set layer as
   doubles, which writes them in their shortest round-trip form. An exploratory
   model whose factors were rotated is written as its rotated solution, the factor
   covariances of the rotation fixed, and without the EFA row: scored from the data
   set it gives the scores of the fitting run, and read back it is not rotated a
   second time. */
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/model/item_records.h"
#include "front/statements/option_codes.h"
#include "include/missing_values.h"
#include "output/datasets/model_dataset_rows.h"
#include "output/datasets/output_datasets.h"

namespace {

/* Length of the text without its trailing blanks; a negative length means that
   the text ends with a zero byte; a null text gives 0. */
int length_without_trailing_blanks(const char *text, int length) {
  // The null test comes first because a negative length makes strlen read the text. Text made only
  // of blanks gives 0, which set_model_text turns into a blank field.
  if (text == nullptr) return 0;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

enum {
  MSG_LABEL_GPNUM = 1872,
  MSG_LABEL_TYPE = 1873,
  MSG_LABEL_NAME = 1874,
  MSG_LABEL_VAR1 = 1877,
  MSG_LABEL_VAR2 = 1878,
  MSG_LABEL_EST = 1879,
  MSG_LABEL_STDERR_COLUMN = 1880,
  MSG_LABEL_NUM = 1881,
  MSG_LABEL_SUBTYP = 1882,
  MSG_OUTMODEL_NOT_CONVERGED = 1486
};
enum { HIGHEST_CONVERGED_STATUS = 9 };
// Passed to open_view with its length, 13 characters without the terminating zero; the two
// constants must change together.
constexpr char16_t kInitialModelView[] = u"Initial Model";
constexpr int kInitialModelViewLength = 13;

// Ties a column to a field of ModelRowBuffer: label is a message number, not text, and offset is
// the field's byte position in the buffer.
struct ColumnDefinition {
  const char *name;
  int type;
  int length;
  int label;
  size_t offset;
};

// Kept out of kColumns because the column exists only in a model with several groups.
const ColumnDefinition kGroupColumn = {"_GPNUM_", HOST_VAR_NUMERIC, 8, MSG_LABEL_GPNUM,
                                       offsetof(ModelRowBuffer, group_number)};
// The order here is the order in which the columns are defined. The number of entries is repeated
// as the 8 in outmodel_writer, so a column added here must be counted there too.
const ColumnDefinition kColumns[] = {
    {"_TYPE_", HOST_VAR_CHARACTER, MODEL_TYPE_BYTES, MSG_LABEL_TYPE, offsetof(ModelRowBuffer, type)},
    {"_SUBTYP_", HOST_VAR_CHARACTER, MODEL_TEXT_BYTES, MSG_LABEL_SUBTYP, offsetof(ModelRowBuffer, subtype)},
    {"_NAME_", HOST_VAR_CHARACTER, MODEL_TEXT_BYTES, MSG_LABEL_NAME, offsetof(ModelRowBuffer, name)},
    {"_NUM_", HOST_VAR_NUMERIC, 8, MSG_LABEL_NUM, offsetof(ModelRowBuffer, number)},
    {"_VAR1_", HOST_VAR_CHARACTER, MODEL_TEXT_BYTES, MSG_LABEL_VAR1, offsetof(ModelRowBuffer, var1)},
    {"_VAR2_", HOST_VAR_CHARACTER, MODEL_TEXT_BYTES, MSG_LABEL_VAR2, offsetof(ModelRowBuffer, var2)},
    {"_EST_", HOST_VAR_NUMERIC, 8, MSG_LABEL_EST, offsetof(ModelRowBuffer, estimate)},
    {"_STDERR_", HOST_VAR_NUMERIC, 8, MSG_LABEL_STDERR_COLUMN, offsetof(ModelRowBuffer, std_error)},
};

// Gives the host the address of the column's field inside state->model_row. Later rows are made by
// filling that buffer, so it must stay at the same address for as long as the writer is in use.
void define_column(ProcState *state, HostWriter *writer, HostVarDesc &desc, const ColumnDefinition &column) {
  host_init_variable_desc(&desc);
  desc.name_length = static_cast<int>(std::strlen(column.name));
  std::memcpy(desc.name, column.name, static_cast<size_t>(desc.name_length));
  desc.type = column.type;
  desc.length = column.length;
  char label[LABEL_FIELD_BYTES];
  desc.label_length = host_message_text(label, LABEL_FIELD_BYTES, PROC_MESSAGE_CATALOGUE, column.label);
  std::memcpy(desc.label, label, static_cast<size_t>(desc.label_length));
  char *row = reinterpret_cast<char *>(&state->model_row);
  host_define_variable(writer, &desc, 0, row + column.offset,
                       column.type == HOST_VAR_CHARACTER ? column.length : 0, 0, 0);
}

/* The writer of the run, made by the first BY group written. */
HostWriter *outmodel_writer(ProcState *state, bool several_groups) {
  OptionBlock &options = state->options;
  // Later BY groups get the existing writer, so the choice of columns made for the first group,
  // including _GPNUM_, holds for the whole run.
  if (options.outmodel_writer != nullptr) return options.outmodel_writer;
  // Two BY variables and several groups give 2 + 1 + 8 = 11 columns. The count must equal the
  // number of definitions that follow: BY variables, then _GPNUM_ when present, then kColumns.
  const int columns = options.by_count + (several_groups ? 1 : 0) + 8;
  if (host_create_writer(options.outmodel, columns, 0, &options.outmodel_writer) != 0) return nullptr;
  HostWriter *writer = options.outmodel_writer;
  if (options.by_count > 0) host_copy_variable_defs(writer, options.data, options.by_numbers, options.by_count, 0);
  HostVarDesc desc;
  if (several_groups) define_column(state, writer, desc, kGroupColumn);
  for (const ColumnDefinition &column : kColumns) define_column(state, writer, desc, column);
  host_end_variable_defs(writer);
  return writer;
}

// Returns the engine only when its get_info can be called, so the callers need no further test
// than one for null.
EngineInstance *instance_with_info(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->get_info == nullptr) return nullptr;
  return instance;
}

/* Estimates that are not a converged fit must not look like one. */
bool fit_converged(ProcState *state, EngineInstance *instance) {
  // Without optimization, or when only scoring, there is no fit whose convergence could be judged,
  // so the check passes.
  if (state->options.technique == TECH_NONE || state->options.score_only != 0) return true;
  // Starting at 0 makes the run count as not converged if the engine leaves the status unset,
  // since only 1 to 9 pass.
  int status = 0;
  instance->methods->get_info(instance, INFO_CONVERGENCE_STATUS, &status, nullptr, 0);
  return status >= 1 && status <= HIGHEST_CONVERGED_STATUS;
}

// Any code other than the three named here is written as FORMATTED.
const char *order_word(int code) {
  switch (code) {
    case RORDER_DATA: return "DATA";
    case RORDER_FREQ: return "FREQ";
    case RORDER_INTERNAL: return "INTERNAL";
    default: return "FORMATTED";
  }
}

const char *model_word(int code) {
  // The code itself is the index, so the words must stand in the order of the MODEL_ codes. A code
  // outside MODEL_ONEP to MODEL_GPC gives an empty word and never reaches the table.
  static const char *const kWords[] = {"", "ONEP", "TWOP", "THREEP", "FOURP", "GRADED", "RASCH", "NOMINAL", "GPC"};
  return code >= MODEL_ONEP && code <= MODEL_GPC ? kWords[code] : "";
}

/* Blocks 1 to 5: the structure of the model. */
void write_structure(ModelRowWriter &out, ProcState *state) {
  ModelRowBuffer &row = state->model_row;
  const ModelBlock &block = state->model_block;
  // A group count of 0 or 1 is written as one group.
  const int G = block.group_count > 1 ? block.group_count : 1;
  const int I = block.item_count, F = block.factor_count;
  write_model_key(out, "NGROUP", G, nullptr);
  write_model_key(out, "NITEM", I, nullptr);
  write_model_key(out, "NFACTOR", F, nullptr);
  // Null slopes mean that no rotated solution is being written, so an exploratory model with
  // several factors keeps its EFA row when the rotation gave no complete result.
  if (F > 1 && block.exploratory != 0 && out.rotated.slopes == nullptr) write_model_key(out, "EFA", 1, nullptr);
  write_model_key(out, "RORDER", state->response_order, order_word(state->response_order));
  write_model_key(out, "DESC", state->descending != 0 ? 1 : 0, nullptr);
  write_model_key(out, "LINK", block.default_link, block.default_link == LINK_PROBIT ? "PROBIT" : "LOGIT");

  LevelsInstance *levels = state->levels_instance;
  const LevelsOperations *ops = levels != nullptr ? levels->operations : nullptr;
  // Without the levels instance or either operation, all GPVAR rows are left out, the leading one
  // included.
  if (block.has_group != 0 && ops != nullptr && ops->open_view != nullptr && ops->get_variable != nullptr) {
    begin_model_row(out, "GPVAR");
    set_model_text(row.name, block.group_var_name, block.group_var_name_length);
    row.number = G;
    row.estimate = block.group_var_type == HOST_VAR_NUMERIC ? 1 : 0;
    write_model_row(out);
    LevelsView *view = ops->open_view(levels, kInitialModelView, kInitialModelViewLength);
    const LevelValueRecord *value = ops->get_variable(levels, view, ROLE_GROUP, 0, 0);
    // The leading row holds the number of groups and the variable's type; each LEVINFO row holds a
    // value's index from 0 in _NUM_ and its formatted text in _VAR1_. When the levels are
    // unavailable only the leading row is written.
    for (int j = 0; j < G && value != nullptr && value->levels != nullptr; ++j) {
      begin_model_row(out, "GPVAR");
      set_model_text(row.subtype, "LEVINFO", 7);
      set_model_text(row.name, block.group_var_name, block.group_var_name_length);
      row.number = j;
      int length = 0;
      const char *text = formatted_level_text(value, j, &length);
      set_model_text(row.var1, text, length_without_trailing_blanks(text, length));
      write_model_row(out);
    }
  }

  const FactorStructure *structure = state->structure.factor_structure;
  for (int f = 0; f < F && structure != nullptr && structure->factors != nullptr; ++f) {
    begin_model_row(out, "FACTOR");
    set_model_text(row.name, structure->factors[f].text, structure->factors[f].length);
    write_model_row(out);
  }

  for (int i = 0; i < I; ++i) {
    const ItemRecord &item = block.items[i];
    begin_model_row(out, "VAR");
    set_model_text(row.name, item.name, item.name_length);
    // This is the item's count over the whole model. With several groups, write_item_parameters
    // adds VAR rows with the count of each group.
    row.number = item.category_count;
    const char *word = model_word(item.response_model);
    set_model_text(row.var1, word, static_cast<int>(std::strlen(word)));
    row.estimate = item.numeric != 0 ? 1 : 0;
    write_model_row(out);
    // The item levels are asked for with a null view, unlike the group values, which use the view
    // opened above. Without them the item keeps its own row but gets no LEVINFO rows.
    const LevelValueRecord *value = ops != nullptr && ops->get_variable != nullptr
                                        ? ops->get_variable(levels, nullptr, ROLE_ITEM, i, 0)
                                        : nullptr;
    for (int j = 0; j < item.category_count && value != nullptr && value->levels != nullptr; ++j) {
      begin_model_row(out, "VAR");
      set_model_text(row.subtype, "LEVINFO", 7);
      set_model_text(row.name, item.name, item.name_length);
      row.number = j;
      int length = 0;
      const char *text = formatted_level_text(value, j, &length);
      set_model_text(row.var1, text, length_without_trailing_blanks(text, length));
      write_model_row(out);
    }
  }

  for (int i = 0; i < I; ++i) {
    const ItemRecord &item = block.items[i];
    // Only the models with a guessing parameter get prior rows. The last argument of each call
    // picks the pair of prior arrays, and the ceiling pair is used for MODEL_FOURP alone.
    if (item.response_model != MODEL_THREEP && item.response_model != MODEL_FOURP) continue;
    write_prior_row(out, i, "GUESSING", 0);
    write_prior_row(out, i, "SLOPE", 4);
    if (item.response_model == MODEL_FOURP) write_prior_row(out, i, "CEILING", 2);
  }
}

/* The rotated solution, when the engine has all of it. */
RotatedSolution rotated_solution(ProcState *state, EngineInstance *instance) {
  RotatedSolution rotated{};
  if (state->model_block.rotate == 0) return rotated;
  instance->methods->get_info(instance, INFO_ROTATED_SLOPES, &rotated.slopes, nullptr, 0);
  instance->methods->get_info(instance, INFO_ROTATED_MEANS, &rotated.means, nullptr, 0);
  instance->methods->get_info(instance, INFO_ROTATED_FACTOR_COV, &rotated.covariances, nullptr, 0);
  // All three parts or none: rotated slopes beside unrotated means or covariances would describe a
  // different model. Clearing the struct also brings back the EFA row and the standard errors.
  if (rotated.slopes == nullptr || rotated.means == nullptr || rotated.covariances == nullptr) rotated = {};
  return rotated;
}

}  // namespace

// Returns 1 without a state, a usable engine, both vectors or a converged fit. It returns 0 after
// writing, and also when no OUTMODEL= was given or no writer could be made.
int write_model_dataset(void) {
  ProcState *state = current_proc_state();
  if (state == nullptr) return 1;
  EngineInstance *instance = instance_with_info(state);
  const double *estimates = nullptr;
  const double *std_errors = nullptr;
  if (instance == nullptr) return 1;
  instance->methods->get_info(instance, INFO_ESTIMATES, &estimates, nullptr, 0);
  instance->methods->get_info(instance, INFO_STD_ERRORS, &std_errors, nullptr, 0);
  if (estimates == nullptr || std_errors == nullptr) return 1;
  if (state->options.outmodel == nullptr) return 0;
  if (!fit_converged(state, instance)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_OUTMODEL_NOT_CONVERGED);
    return 1;
  }
  // Decides on the _GPNUM_ column and on where the parameter numbers are read. The groups pointer
  // is tested as well because group_view indexes it when this is true.
  const bool several = state->model_block.group_count > 1 && state->model_block.groups != nullptr;
  HostWriter *writer = outmodel_writer(state, several);
  if (writer == nullptr) return 0;
  // The rotated solution is fetched before any row is written, since the EFA row near the start of
  // the block already depends on it.
  ModelRowWriter out{state, writer, several, rotated_solution(state, instance)};
  write_structure(out, state);
  write_parameter_rows(out, state, estimates, std_errors);
  return 0;
}
