/* write_scores_score_only: score-only mode reads each DATA= observation of the BY
   group, maps its group value and item responses onto the categories of the model
   read from INMODEL=, has the engine score it, and writes it to OUT= with its
   scores. An observation the model cannot take is written with missing scores. */
#include <algorithm>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "include/missing_values.h"
#include "output/datasets/output_datasets.h"
#include "output/datasets/scores_writer.h"

namespace {

constexpr int kStoredValue = 8;
constexpr int kFormattedValue = 4;
constexpr int kFailed = 1;

int rounded_to_eight(int bytes) { return (bytes + 7) / 8 * 8; }

/* One bound DATA= variable and the two slots of its current value. */
struct BoundVariable {
  const HostVarInfo *info;
  int formatted_width;
  int stored_length;
  char *formatted;
  char *stored;
  bool by_format; /* compared by its formatted text */
};

bool value_missing(const BoundVariable &v) {
  if (v.info->type == HOST_VAR_NUMERIC) return wzmisn_A(reinterpret_cast<const double *>(v.stored), 1) != 0;
  return all_bytes_equal(' ', v.stored, v.stored_length) != 0;
}

/* Compares the value with a text of the model: the formatted value moved to the
   start of its slot, or the stored characters of a character variable without a
   format. */
bool value_is(BoundVariable &v, const char *text, int length) {
  if (v.by_format) {
    const int trimmed = left_justify_text(v.formatted, v.formatted_width);
    return wzstcom_(v.formatted, trimmed, text, length) == 0;
  }
  return wzstcom_(v.stored, v.stored_length, text, length) == 0;
}

/* Describes a variable and reserves its slots; false when the host has no such variable. */
bool describe(HostDataSet *data, int number, BoundVariable *v, int *formatted_bytes, int *stored_bytes) {
  HostVarInfo *info = nullptr;
  if (host_describe_variable(data, number, &info) != 0 || info == nullptr) return false;
  v->info = info;
  v->formatted_width = std::max<int>(info->formatted_length, 1);
  v->stored_length = info->type == HOST_VAR_NUMERIC ? 8 : info->length;
  v->by_format = info->type == HOST_VAR_NUMERIC || info->format_name_length > 0 || info->format_width > 0;
  *formatted_bytes += rounded_to_eight(v->formatted_width);
  *stored_bytes += rounded_to_eight(v->stored_length);
  return true;
}

/* What one BY group's pass reads and writes. */
struct ScoreOnlyPass {
  ProcState *state;
  const InputModel *model;
  EngineInstance *instance;
  int items;
  int factors;
  bool grouped;   /* the model has several groups */
  bool has_group; /* the step has a GROUP variable */
  BoundVariable *variables; /* the group variable first when the step has one, then the items */
  double *record;
  bool unknown_value_noted; /* 1440 and 1441: at most one of them per BY group */
  bool no_response_noted;
  ScoreRowCounts counts;
};

BoundVariable &item_value(ScoreOnlyPass &pass, int i) { return pass.variables[(pass.has_group ? 1 : 0) + i]; }

/* Type of each variable against the model; false after message 1446. */
bool same_types(ScoreOnlyPass &pass) {
  const InputModel &model = *pass.model;
  auto differs = [](const BoundVariable &v, bool numeric) { return (v.info->type == HOST_VAR_NUMERIC) != numeric; };
  if (pass.has_group && differs(pass.variables[0], model.group_variable_numeric != 0)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_TYPE_DIFFERS, model.group_variable_length, model.group_variable);
    return false;
  }
  for (int i = 0; i < pass.items; ++i) {
    const ItemRecord &item = model.items[i];
    if (!differs(item_value(pass, i), item.numeric != 0)) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORES_TYPE_DIFFERS, item.name_length, item.name);
    return false;
  }
  return true;
}

enum Binding { BOUND, TYPES_DIFFER, NOT_BOUND };

/* The reader, its bound slots and the score record, all of the BY group. */
Binding bind_variables(ScoreOnlyPass &pass, HostReader **reader) {
  ProcState *state = pass.state;
  HostDataSet *data = state->options.data;
  HostPool *pool = state->by_pool;
  const int count = pass.items + (pass.has_group ? 1 : 0);
  pass.variables = static_cast<BoundVariable *>(pool->pool_alloc(pool, sizeof(BoundVariable) * count, ALLOC_ZEROED));
  if (pass.variables == nullptr) return NOT_BOUND;
  int formatted_bytes = 0, stored_bytes = 0;
  for (int v = 0; v < count; ++v) {
    const int number = pass.has_group && v == 0 ? state->group_variable
                                                : state->item_variable_numbers[v - (pass.has_group ? 1 : 0)];
    if (!describe(data, number, &pass.variables[v], &formatted_bytes, &stored_bytes)) return NOT_BOUND;
  }
  if (!same_types(pass)) return TYPES_DIFFER;
  if (host_create_reader(data, 2 * count, reader) != 0 || *reader == nullptr) return NOT_BOUND;
  auto *formatted = static_cast<char *>(pool->pool_alloc(pool, formatted_bytes, ALLOC_ZEROED));
  auto *stored = static_cast<char *>(pool->pool_alloc(pool, stored_bytes, ALLOC_ZEROED));
  const int width = pass.items + (pass.grouped ? 1 : 0);
  pass.record = static_cast<double *>(pool->pool_alloc(pool, sizeof(double) * (width + pass.factors), ALLOC_ZEROED));
  if (formatted == nullptr || stored == nullptr || pass.record == nullptr) return NOT_BOUND;
  for (int v = 0; v < count; ++v) {
    BoundVariable &bound = pass.variables[v];
    bound.formatted = formatted;
    bound.stored = stored;
    formatted += rounded_to_eight(bound.formatted_width);
    stored += rounded_to_eight(bound.stored_length);
    const int number = pass.has_group && v == 0 ? state->group_variable
                                                : state->item_variable_numbers[v - (pass.has_group ? 1 : 0)];
    if (host_bind_variable(*reader, number, 0, bound.formatted, bound.formatted_width, kFormattedValue, 0, 0) != 0 ||
        host_bind_variable(*reader, number, 0, bound.stored, bound.stored_length, kStoredValue, 0, 0) != 0)
      return NOT_BOUND;
  }
  return host_ds_end_setup(data) == 0 && host_reader_end_setup(*reader) == 0 ? BOUND : NOT_BOUND;
}

enum Mapping { MAPPED, NO_RESPONSE, UNKNOWN_GROUP, UNKNOWN_CATEGORY };

/* The observation's group position and category indexes in the record. */
Mapping map_observation(ScoreOnlyPass &pass) {
  const InputModel &model = *pass.model;
  double *record = pass.record;
  double *responses = record + (pass.grouped ? 1 : 0);
  int g = 0;
  if (pass.grouped && pass.has_group) {
    BoundVariable &group = pass.variables[0];
    if (value_missing(group)) return NO_RESPONSE;
    g = -1;
    for (int k = 0; k < model.group_count && g < 0; ++k)
      if (value_is(group, model.groups[k].value_text, model.groups[k].value_length)) g = k;
    if (g < 0) return UNKNOWN_GROUP;
    record[0] = g;
  }
  bool answered = false;
  for (int i = 0; i < pass.items; ++i) {
    BoundVariable &value = item_value(pass, i);
    if (value_missing(value)) {
      responses[i] = -1.0;
      continue;
    }
    const ItemRecord &item = model.items[i];
    const uint8_t *present = pass.grouped ? model.groups[g].present_flags[i] : nullptr;
    int index = -1;
    for (int c = 0, passed = 0; c < model.categories[i] && index < 0; ++c) {
      if (present != nullptr && present[c] == 0) continue;
      if (value_is(value, item.category_labels[c].text, item.category_labels[c].length)) index = passed;
      ++passed;
    }
    if (index < 0) return UNKNOWN_CATEGORY;
    responses[i] = index;
    answered = true;
  }
  return answered ? MAPPED : NO_RESPONSE;
}

void note_once(bool *noted, int message) {
  if (*noted) return;
  host_message(PROC_MESSAGE_CATALOGUE, message);
  *noted = true;
}

/* Scores the current observation into the OUT= buffer; the result of
   score_observation, or -1 when none was made. */
int score_current(ScoreOnlyPass &pass) {
  double *scores = pass.state->options.out_scores;
  std::fill(pass.record, pass.record + pass.items + (pass.grouped ? 1 : 0) + pass.factors, 0.0);
  const Mapping mapping = map_observation(pass);
  if (mapping != MAPPED) {
    if (mapping == NO_RESPONSE)
      note_once(&pass.no_response_noted, MSG_SCORES_NO_RESPONSE);
    else
      note_once(&pass.unknown_value_noted,
                mapping == UNKNOWN_GROUP ? MSG_SCORES_UNKNOWN_GROUP : MSG_SCORES_UNKNOWN_CATEGORY);
    std::fill(scores, scores + pass.factors, MISSING_STANDARD);
    return -1;
  }
  const int result = pass.instance->methods->score_observation(pass.instance, pass.record);
  const double *out = pass.record + pass.items + (pass.grouped ? 1 : 0);
  std::copy(out, out + pass.factors, scores);
  return result;
}

}  // namespace

int write_scores_score_only(void) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->options.out == nullptr) return kFailed;
  EngineInstance *instance = state->engine_instance;
  const EngineMethods *methods = instance != nullptr ? instance->methods : nullptr;
  if (methods == nullptr || methods->prepare_scoring == nullptr || methods->score_observation == nullptr ||
      methods->prepare_scoring(instance) != 0) {
    report_group_not_scored(state);
    return kFailed;
  }

  ScoreOnlyPass pass{};
  pass.state = state;
  pass.model = &state->input_model;
  pass.instance = instance;
  pass.items = pass.model->item_count;
  pass.factors = pass.model->factor_count;
  pass.grouped = pass.model->group_count > 1;
  pass.has_group = state->group_variable >= 0;
  HostReader *reader = nullptr;
  const Binding binding = bind_variables(pass, &reader);
  if (binding != BOUND) {
    // Message 1446 has said why no row is written; anything else is said here.
    if (binding == TYPES_DIFFER)
      raise_return_code(state, RC_ERROR);
    else
      report_group_not_scored(state);
    if (reader != nullptr) host_release_reader(reader);
    return kFailed;
  }
  // Set up last, so that a group that cannot be scored leaves no empty OUT= behind.
  if (!open_scores_writer(state)) {
    host_release_reader(reader);
    return kFailed;
  }

  HostDataSet *data = state->options.data;
  host_reposition(data, 'B');
  HostReadFrame frame{data, reader};
  int last = 0;
  while (host_read_next(&frame) == HOST_READ_OBSERVATION) {
    host_fetch_observation(reader, nullptr);
    const int result = score_current(pass);
    if (result >= 0) last = result;
    if (!write_score_row(state, &pass.counts)) break;
  }
  if (data->status != 0) host_io_status(&frame, data->status, HOST_IO_READ);
  host_release_reader(reader);
  report_score_counts(state, pass.counts);
  return last;
}
