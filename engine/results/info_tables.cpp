/* The information tables of the engine: model information (data set, role
   variables, link, response model, counts, estimation), group information (one row
   per group with its observation and frequency counts), optimization information
   and the fit statistics. */
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/results/result_tables.h"
#include "include/item_records.h"
#include "include/missing_values.h"

namespace {

// Turns the model block, the counts and the fit results held in the engine state into result
// tables. The model and optimization information is first gathered as an array of rows, and the
// width functions and the table builders both take their rows from the same collector, so measured
// widths and printed rows cannot drift apart. The group and fit statistics tables add their
// columns directly and then fill one row at a time, with the cells in column order. The builders
// return -1 when the state or its model is null or a table cannot be set up; the width functions
// make no such check and need a state with a model.
enum : uint32_t {
  MSG_MODEL_INFO_TITLE = 0x863ff804u,
  MSG_GROUP_INFO_TITLE = 0x863ff809u,
  MSG_OPT_INFO_TITLE = 0x863ff80au,
  MSG_FIT_STATISTICS_LABEL = 0x863ff80bu,
  MSG_FIT_STATISTICS_TITLE = 0x863ff80cu,
  MSG_NOBS_USED = 0x863ff832u,
  MSG_NOBS_READ = 0x863ff833u,
  MSG_SUM_FREQS_USED = 0x863ff837u,
  MSG_SUM_FREQS_READ = 0x863ff838u,
  MSG_DATA_SET = 0x863ff88du,
  MSG_WEIGHT_VARIABLE = 0x863ff88eu,
  MSG_FREQ_VARIABLE = 0x863ff88fu,
  MSG_GROUP_VARIABLE = 0x863ff890u,
  MSG_LINK = 0x863ff891u,
  MSG_LINK_LOGIT = 0x863ff892u,
  MSG_LINK_PROBIT = 0x863ff893u,
  MSG_ITEM_COUNT = 0x863ff895u,
  MSG_FACTOR_COUNT = 0x863ff896u,
  MSG_GROUP_COUNT = 0x863ff897u,
  MSG_ESTIMATION = 0x863ff898u,
  MSG_ESTIMATION_NONE = 0x863ff899u,
  MSG_ESTIMATION_DONE = 0x863ff89au,
  MSG_RESPONSE_MODEL = 0x863ff89cu,
  MSG_OBS_READ = 0x863ff8a4u,
  MSG_OBS_USED = 0x863ff8a5u,
  MSG_FREQS_READ = 0x863ff8a6u,
  MSG_FREQS_USED = 0x863ff8a7u,
  MSG_TECHNIQUE = 0x863ff8a9u,
  MSG_TECHNIQUE_QUANEW = 0x863ff8aau,
  MSG_TECHNIQUE_EM = 0x863ff8acu,
  MSG_TECHNIQUE_NRRIDG = 0x863ff8adu,
  MSG_TECHNIQUE_CONGRA = 0x863ff8aeu,
  MSG_TECHNIQUE_NONE = 0x863ff8afu,
  MSG_QUADRATURE = 0x863ff8b0u,
  MSG_QUADRATURE_FIXED = 0x863ff8b1u,
  MSG_QUADRATURE_ADAPTIVE = 0x863ff8b2u,
  MSG_QUADRATURE_POINTS = 0x863ff8b3u,
  MSG_PARAMETER_COUNT = 0x863ff8b4u,
  MSG_LOG_LIKELIHOOD = 0x863ff8b8u,
  MSG_AIC = 0x863ff8b9u,
  MSG_BIC = 0x863ff8bau,
  MSG_PEARSON = 0x863ff8bbu,
  MSG_PEARSON_DF = 0x863ff8bcu,
  MSG_LR = 0x863ff8bdu,
  MSG_LR_DF = 0x863ff8beu
};

/* Common response-model texts by ResponseModel code 1..8; 0 where a code has none. */
constexpr uint32_t kCommonModelTexts[8] = {0x863ff89du, 0x863ff89eu, 0x863ff89fu, 0x863ff8a0u,
                                           0x863ff8a1u, 0x863ff8a2u, 0,           0x863ff8a3u};

// A null text forces the length to 0, so a leftover length in the model block is never paired with
// a null pointer.
InfoRow text_row(uint32_t description, const char *text, int32_t length) {
  InfoRow row{};
  row.description = description;
  row.kind = INFO_VALUE_TEXT8;
  row.text = text;
  row.length = text != nullptr ? length : 0;
  return row;
}

// Message 0 stands for "no text": the row keeps its description but its kind becomes empty, so the
// line is still listed with a blank value.
InfoRow message_row(uint32_t description, uint32_t message) {
  InfoRow row{};
  row.description = description;
  row.kind = message != 0 ? INFO_VALUE_MESSAGE : INFO_VALUE_EMPTY;
  row.message = message;
  return row;
}

// The kind names the value field that is filled, so this must stay paired with count32; the 64-bit
// variant below fills count64 instead.
InfoRow count32_row(uint32_t description, int32_t count) {
  InfoRow row{};
  row.description = description;
  row.kind = INFO_VALUE_COUNT32;
  row.count32 = count;
  return row;
}

InfoRow count64_row(uint32_t description, int64_t count) {
  InfoRow row{};
  row.description = description;
  row.kind = INFO_VALUE_COUNT64;
  row.count64 = count;
  return row;
}

// Fills rows in display order and returns how many were written. Nothing is checked against the
// array size: with every optional row present there are 14, so the callers' INFO_ROWS_MAX must not
// be smaller, and a new row here has to fit as well.
int model_info_rows(const EngineState *state, InfoRow *rows) {
  const ModelBlock &model = *state->model;
  const ObservationCounts &totals = state->obs_totals;
  int n = 0;
  rows[n++] = text_row(MSG_DATA_SET, model.data_set_name, model.data_set_name_length);
  if (model.has_freq) rows[n++] = text_row(MSG_FREQ_VARIABLE, model.freq_name, model.freq_name_length);
  if (model.has_weight) rows[n++] = text_row(MSG_WEIGHT_VARIABLE, model.weight_name, model.weight_name_length);
  if (model.has_group) rows[n++] = text_row(MSG_GROUP_VARIABLE, model.group_var_name, model.group_var_name_length);
  // Any link code other than 0 is shown as probit.
  rows[n++] = message_row(MSG_LINK, model.default_link == 0 ? MSG_LINK_LOGIT : MSG_LINK_PROBIT);
  if (model.single_response_model) {
    const int code = model.first_model_code;
    // Codes start at 1 and the array at 0, so code 5 reads entry 4. Code 7, whose entry is 0, and
    // codes outside 1 to 8 give a row with an empty value.
    rows[n++] = message_row(MSG_RESPONSE_MODEL, code >= 1 && code <= 8 ? kCommonModelTexts[code - 1] : 0);
  }
  rows[n++] = count32_row(MSG_ITEM_COUNT, model.item_count);
  rows[n++] = count32_row(MSG_FACTOR_COUNT, model.factor_count);
  if (model.multi_group) rows[n++] = count32_row(MSG_GROUP_COUNT, model.group_count);
  // A run that only scores lists no observation counts, and therefore no frequency counts either,
  // even with a frequency variable.
  if (!model.score_only) {
    rows[n++] = count64_row(MSG_OBS_READ, totals.observations_read);
    rows[n++] = count64_row(MSG_OBS_USED, totals.observations_used);
    if (model.has_freq) {
      rows[n++] = count64_row(MSG_FREQS_READ, totals.frequencies_read);
      rows[n++] = count64_row(MSG_FREQS_USED, totals.frequencies_used);
    }
  }
  rows[n++] = message_row(MSG_ESTIMATION, model.estimation_flag == 0 ? MSG_ESTIMATION_NONE : MSG_ESTIMATION_DONE);
  return n;
}

// A result of 0 passes through message_row as an empty value, so a technique without a text still
// keeps its row.
uint32_t technique_text(int technique) {
  switch (technique) {
    case 1: return MSG_TECHNIQUE_NONE;
    case 4: return MSG_TECHNIQUE_NRRIDG;
    case 10: return MSG_TECHNIQUE_QUANEW;
    case 13: return MSG_TECHNIQUE_CONGRA;
    case -1: return MSG_TECHNIQUE_EM;
    default: return 0; /* NEWRAP (3) and NMSIMPT (14) have no text */
  }
}

// Always writes four rows; unavailable values show as empty or 0 and do not drop the row.
int opt_info_rows(const EngineState *state, InfoRow *rows) {
  const ModelBlock &model = *state->model;
  int n = 0;
  rows[n++] = message_row(MSG_TECHNIQUE, technique_text(model.technique));
  rows[n++] = message_row(MSG_QUADRATURE, model.adaptive_quadrature ? MSG_QUADRATURE_ADAPTIVE : MSG_QUADRATURE_FIXED);
  // Without a quadrature grid the row shows 0 points.
  rows[n++] = count32_row(MSG_QUADRATURE_POINTS,
                          state->quad_grid != nullptr ? state->quad_grid->points_per_dimension : 0);
  rows[n++] = count32_row(MSG_PARAMETER_COUNT, state->param_vectors.free_count);
  return n;
}

// Used only to measure the label column. It must list every label that build_fit_statistics_table
// can write, or a longer new label could exceed the column width. Labels of rows that end up
// hidden count too, so the width does not depend on which tests are available.
constexpr uint32_t kFitStatisticLabels[] = {MSG_LOG_LIKELIHOOD, MSG_AIC,     MSG_BIC,       MSG_LR,
                                            MSG_LR_DF,          MSG_PEARSON, MSG_PEARSON_DF};

}  // namespace

int model_info_description_width(EngineState *state) {
  InfoRow rows[INFO_ROWS_MAX];
  return info_description_width(state, rows, model_info_rows(state, rows));
}

int model_info_value_width(EngineState *state) {
  InfoRow rows[INFO_ROWS_MAX];
  return info_value_width(state, rows, model_info_rows(state, rows));
}

int opt_info_description_width(EngineState *state) {
  InfoRow rows[INFO_ROWS_MAX];
  return info_description_width(state, rows, opt_info_rows(state, rows));
}

int opt_info_value_width(EngineState *state) {
  InfoRow rows[INFO_ROWS_MAX];
  return info_value_width(state, rows, opt_info_rows(state, rows));
}

int fit_statistics_label_width(EngineState *state) {
  int width = 0;
  for (uint32_t label : kFitStatisticLabels) {
    const int length = message_length(state, label);
    if (length > width) width = length;
  }
  return width;
}

int build_model_info_table(EngineState *state) {
  // The row collector dereferences both pointers without a check, so this test has to come first.
  if (state == nullptr || state->model == nullptr) return -1;
  InfoRow rows[INFO_ROWS_MAX];
  const int count = model_info_rows(state, rows);
  return build_info_table(state, u"ModelInfo", MSG_MODEL_INFO_TITLE, rows, count);
}

int build_opt_info_table(EngineState *state) {
  if (state == nullptr || state->model == nullptr) return -1;
  InfoRow rows[INFO_ROWS_MAX];
  const int count = opt_info_rows(state, rows);
  return build_info_table(state, u"OptInfo", MSG_OPT_INFO_TITLE, rows, count);
}

int build_group_info_table(EngineState *state) {
  if (state == nullptr || state->model == nullptr) return -1;
  const ModelBlock &model = *state->model;
  int title_length = 0;
  const char16_t *title = format_message_text(state, MSG_GROUP_INFO_TITLE, &title_length);
  OutputTable *table = begin_result_table(state, u"GroupInfo", title, title_length, 0);
  if (table == nullptr) return -1;
  // The column helpers receive the address of the table pointer and may change it, so use the
  // current value of table after these calls and keep no earlier copy.
  if (!add_group_column(state, &table)) return -1;
  // Each optional column here has a matching condition in the row loop below. The two must change
  // together, or the later cells of a row land in the wrong columns.
  if (model.group_labels_present &&
      !add_labelled_column(state, &table, u"Label", MSG_LABEL_LABEL, COLUMN_TEXT, model.group_label_width))
    return -1;
  if (!add_labelled_column(state, &table, u"NObsRead", MSG_NOBS_READ, COLUMN_DOUBLE, 8) ||
      !add_labelled_column(state, &table, u"NObsUsed", MSG_NOBS_USED, COLUMN_DOUBLE, 8))
    return -1;
  if (model.has_freq && (!add_labelled_column(state, &table, u"SumFreqsRead", MSG_SUM_FREQS_READ, COLUMN_DOUBLE, 8) ||
                         !add_labelled_column(state, &table, u"SumFreqsUsed", MSG_SUM_FREQS_USED, COLUMN_DOUBLE, 8)))
    return -1;

  // Without group records the loop does not run, and the table ends up with columns but no rows,
  // which still counts as success.
  const int groups = model.groups != nullptr ? model.group_count : 0;
  for (int g = 0; g < groups; ++g) {
    const GroupRecord &record = model.groups[g];
    // A single group keeps its counts in the state's totals.
    const ObservationCounts &counts =
        model.multi_group && state->groups != nullptr ? state->groups[g].counts : state->obs_totals;
    RowCursor cell = first_cell(table);
    put_text8(&cell, record.value_text, record.value_length);
    // The group records carry no label text; the cell stays blank.
    if (model.group_labels_present) put_text8(&cell, nullptr, 0);
    // The counts are written as doubles to match the column type; whole numbers stay exact up to
    // 2^53.
    put_double(&cell, static_cast<double>(counts.observations_read));
    put_double(&cell, static_cast<double>(counts.observations_used));
    if (model.has_freq) {
      put_double(&cell, static_cast<double>(counts.frequencies_read));
      put_double(&cell, static_cast<double>(counts.frequencies_used));
    }
    commit_result_row(table);
    // Without separate group counts, every row would repeat the same totals, so one row is enough.
    // With a group count of 3 but no group array in the state, only the first group is listed.
    if (!model.multi_group || state->groups == nullptr) break;
  }
  return 0;
}

int build_fit_statistics_table(EngineState *state) {
  if (state == nullptr || state->model == nullptr) return -1;
  const FitResults &fit = state->fit_results;
  const int label_width = fit_statistics_label_width(state);
  int title_length = 0;
  const char16_t *title = format_message_text(state, MSG_FIT_STATISTICS_TITLE, &title_length);
  OutputTable *table = begin_result_table(state, u"FitStatistics", title, title_length, 0);
  if (table == nullptr) return -1;
  if (!add_labelled_column(state, &table, u"FitStatistics", MSG_FIT_STATISTICS_LABEL, COLUMN_TEXT, label_width) ||
      !add_labelled_column(state, &table, u"Value", MSG_LABEL_VALUE, COLUMN_DOUBLE, 8))
    return -1;
  struct Row {
    uint32_t label;
    double value;
    bool shown;
  };
  // The chi-square value decides for its degrees of freedom too: when it is missing, both rows are
  // left out, and the degrees of freedom are not tested themselves.
  const bool lr = !is_missing(fit.lr_chi_square);
  const bool pearson = !is_missing(fit.pearson_chi_square);
  // The array order is the display order. Log likelihood, AIC and BIC are listed even when
  // missing, so the table has 3 rows with neither test, 5 with one and 7 with both.
  const Row rows[] = {{MSG_LOG_LIKELIHOOD, fit.log_likelihood, true},
                      {MSG_AIC, fit.aic, true},
                      {MSG_BIC, fit.bic, true},
                      {MSG_LR, fit.lr_chi_square, lr},
                      {MSG_LR_DF, fit.lr_df, lr},
                      {MSG_PEARSON, fit.pearson_chi_square, pearson},
                      {MSG_PEARSON_DF, fit.pearson_df, pearson}};
  for (const Row &row : rows) {
    if (!row.shown) continue;
    RowCursor cell = first_cell(table);
    put_message(&cell, state, row.label);
    put_double(&cell, row.value);
    commit_result_row(table);
  }
  return 0;
}
