/* The per-item tables, one per group: item information (response model, number of
   categories and the category values joined into one text), the parameter
   estimates after the fit with standard errors and p-values, and the starting
   values. Items are listed model by model, each model's items in item order. */
#include <cstring>

#include "common/format_with_locale.h"
#include "engine/engine_state.h"
#include "engine/results/result_tables.h"
#include "engine/results/table_builders.h"
#include "include/item_records.h"
#include "include/missing_values.h"
#include "include/param_record.h"
#include "platform/mod_catcodes.h"

namespace {

// Builds one table per group for item information, final estimates or starting values. For each
// group a TableGroup is filled, a table is begun with the shared item prefix columns, further
// columns are added, and a walk over the listed items writes the rows. Final and starting
// estimates share one builder; a flag selects the title, the columns and the row function, which
// must agree with each other. Most estimates are looked up by parameter number in the state's
// vectors, while final thresholds with fewer than two factors come from the group's item work. The
// first failure ends the build with -1, and tables of earlier groups are not undone.
enum : uint32_t {
  MSG_ITEM_INFO_TITLE = 0x863ff806u,
  MSG_ITEM_INFO_TITLE_GROUP = 0x863ff807u,
  MSG_ESTIMATES_TITLE_GROUP = 0x863ff80du,
  MSG_ESTIMATES_TITLE = 0x863ff80eu,
  MSG_INIT_TITLE_GROUP = 0x863ff813u,
  MSG_INIT_TITLE = 0x863ff814u,
  MSG_LABEL_LEVELS = 0x863ff82au,
  MSG_LABEL_VALUES = 0x863ff82fu,
  MSG_LABEL_PARAMETER = 0x863ff843u,
  MSG_LABEL_ESTIMATE = 0x863ff844u,
  MSG_LABEL_STDERR = 0x863ff846u,
  MSG_LABEL_PROBT = 0x863ff847u,
  MSG_GUESSING = 0x863ff8c1u,
  MSG_CEILING = 0x863ff8c2u,
  MSG_GRADED_THRESHOLD_N = 0x863ff8c4u, /* category number */
  MSG_GPC_THRESHOLD_N = 0x863ff8c5u,    /* category number */
  MSG_INTERCEPT_N = 0x863ff8c6u,        /* category number */
  MSG_GRADED_THRESHOLD = 0x863ff8c9u,
  MSG_GPC_THRESHOLD = 0x863ff8cau,
  MSG_INTERCEPT = 0x863ff8cbu,
  MSG_THRESHOLD = 0x863ff8cdu,
  MSG_SLOPE = 0x863ff8ceu
};

// Compared with each item's response_model to choose threshold labels and numbering.
constexpr int MODEL_GRADED_CODE = 5;
constexpr int MODEL_GPC_CODE = 8;
/* Asymptote estimates this close to 0 are shown as 0. */
constexpr double TINY_ASYMPTOTE = 1e-16;
// Sizes the caller's output buffer and the conversion buffer, and also caps the measured column
// width, so all three follow from this one value.
constexpr int VALUES_TEXT_CHARS = 1024;
// The precision argument carries the text length, so a fixed-width level text, which need not end
// in a zero, is read only as far as its last nonblank character.
constexpr char16_t VALUE_TEXT_FORMAT[] = u"%.*hs";

/* The item's level record in the levels instance, or null. */
const LevelValueRecord *item_levels(const EngineState *state, int i) {
  auto *levels = static_cast<LevelsInstance *>(state->model->levels);
  if (levels == nullptr || levels->operations == nullptr || levels->operations->get_variable == nullptr)
    return nullptr;
  const LevelValueRecord *value = levels->operations->get_variable(levels, nullptr, ROLE_ITEM, i, 0);
  // A record is handed out only with its levels and text area present, so level_text and the
  // callers can use both without testing again.
  return value != nullptr && value->levels != nullptr && value->levels->text_area != nullptr ? value : nullptr;
}

/* Text of level k without its trailing blanks. */
const char *level_text(const LevelValueRecord &value, int k, int *length) {
  const LevelRecord &levels = *value.levels;
  // Level k need not be stored at place k: positions, when present, gives its place in the text
  // area, otherwise the place is k itself. The caller must keep k below level_count.
  const int position = levels.positions != nullptr ? levels.positions[k] : k;
  const char *text;
  int n;
  if (value.text_width < 0) {
    // Zero-terminated texts one after the other.
    text = levels.text_area;
    // Texts of varying length can only be reached by stepping over those before. With "a", "bb"
    // and "c" stored in a row, position 2 skips 2 and then 3 bytes and lands at offset 5.
    for (int p = 0; p < position; ++p) text += std::strlen(text) + 1;
    n = static_cast<int>(std::strlen(text));
  } else {
    // The position is widened before the multiplication, so the product is formed in long. With
    // width 8, position 3 starts at byte 24.
    text = levels.text_area + static_cast<long>(position) * value.text_width;
    n = value.text_width;
  }
  while (n > 0 && text[n - 1] == ' ') --n;
  *length = n;
  // The text is not cut in place, so the returned pointer is only meaningful together with the
  // length. An all-blank text has length 0.
  return text;
}

/* The item's category values joined by blanks, at most VALUES_TEXT_CHARS
   characters; a text cut at (or reaching) the limit ends in "...". */
int join_category_values(EngineState *state, const TableGroup &group, int i, char16_t *out) {
  const LevelValueRecord *value = item_levels(state, i);
  // An item without level texts gets an empty Values cell; its row is still written.
  if (value == nullptr) return 0;
  char16_t converted[VALUES_TEXT_CHARS];
  int n = 0;
  for (int c = 0; c < group.levels[i]; ++c) {
    // When present is set, it maps the group's categories to the item's levels. With entries 0 and
    // 2, the group's second category shows the text of level 2, not of level 1.
    const int k = group.present != nullptr ? group.present[i][c] : c;
    // A category without a valid level is skipped before the blank is added, so it leaves no gap
    // in the text.
    if (k < 0 || k >= value->levels->level_count) continue;
    int length = 0;
    const char *text = level_text(*value, k, &length);
    int units = 0;
    if (format_with_locale(state->locale, VALUE_TEXT_FORMAT, 5, converted, VALUES_TEXT_CHARS, &units, length,
                           text) != 0)
      units = 0;
    // This write needs no check of its own: the loop ends as soon as n reaches the limit, so n is
    // at most 1023 here.
    if (n > 0) out[n++] = u' ';
    int take = units;
    // Cuts the text to the room left. At n = 1020 a text of 10 characters keeps 4, n becomes 1024,
    // and the last three characters are then overwritten with dots.
    if (n + take > VALUES_TEXT_CHARS) take = VALUES_TEXT_CHARS - n;
    if (take > 0) std::memcpy(out + n, converted, sizeof(char16_t) * static_cast<size_t>(take));
    n += take;
    if (n >= VALUES_TEXT_CHARS) {
      n = VALUES_TEXT_CHARS;
      out[n - 3] = out[n - 2] = out[n - 1] = u'.';
      break;
    }
  }
  return n;
}

/* The parameter vector read by parameter number; missing outside it. */
struct VectorView {
  // Held by reference, so the view sees the current vectors and must not outlive them.
  const ParamVectors &v;
  bool valid(int p) const { return p >= 0 && p < v.count; }
  // Free parameters occupy the numbers below free_count; those from there up to count are held. A
  // valid number is therefore not necessarily a free one.
  bool is_free(int p) const { return p >= 0 && p < v.free_count; }
  // A negative or too large number and an absent plane both read as missing, so callers can pass a
  // parameter number without checking it first.
  double at(const double *plane, int p) const { return plane != nullptr && valid(p) ? plane[p] : MISSING_STANDARD; }
  double estimate(int p) const { return at(v.estimates, p); }
  double std_error(int p) const { return at(v.std_errors, p); }
  double p_value(int p) const { return at(v.p_values, p); }
};

// The test has no lower bound, so negative estimates are shown as 0 as well.
double asymptote(double estimate) { return estimate < TINY_ASYMPTOTE ? 0.0 : estimate; }

/* The item's first slope: the slope plane mirrors the estimates by slope number
   whenever it is filled, so the number is read first and the plane only stands in
   for an item without one. */
double item_slope(const EngineState *state, const TableGroup &group, const VectorView &vector, int i) {
  if (state->model->factor_count < 1) return MISSING_STANDARD;
  const int p = slope_number(state, group, i, 0);
  if (vector.valid(p) && vector.v.estimates != nullptr) return vector.estimate(p);
  if (group.slopes == nullptr) return MISSING_STANDARD;
  // The plane holds factor_count slopes per item, one item after the other, so item 4 with 3
  // factors starts at entry 12. The index is widened before multiplying.
  return group.slopes[static_cast<long>(i) * state->model->factor_count];
}

/* First and last threshold category: GPC steps start after the first category,
   whose intercept is held at 0. */
void threshold_range(const EngineState *state, int categories, int *first, int *last) {
  // Both ranges hold one threshold fewer than there are categories: with 4 categories they are 1
  // to 3 for partial credit and 0 to 2 otherwise. With one category or none, last is below first
  // and the callers' loops do not run. The switch is taken from the model as a whole, not from the
  // item.
  const bool partial_credit = state->model->partial_credit_family != 0;
  *first = partial_credit ? 1 : 0;
  *last = partial_credit ? categories - 1 : categories - 2;
}

/* Begins group g's table with its title and the prefix columns; null on failure. */
OutputTable *begin_item_table(EngineState *state, const TableGroup &group, const char16_t *name, uint32_t one_group,
                              uint32_t groups) {
  int title_length = 0;
  // Both title messages are passed on, and format_group_title picks between them for this group.
  const char16_t *title = format_group_title(state, group, one_group, groups, &title_length);
  OutputTable *table = begin_result_table(state, name, title, title_length, 0);
  if (table == nullptr || !add_item_prefix_columns(state, &table)) return nullptr;
  return table;
}

// The values buffer belongs to the caller and is overwritten for each item; it must hold
// VALUES_TEXT_CHARS characters.
int build_item_info_group(EngineState *state, const TableGroup &group, int values_width, char16_t *values) {
  OutputTable *table = begin_item_table(state, group, u"ItemInfo", MSG_ITEM_INFO_TITLE, MSG_ITEM_INFO_TITLE_GROUP);
  if (table == nullptr) return -1;
  if (!add_labelled_column(state, &table, u"Levels", MSG_LABEL_LEVELS, COLUMN_INT32, 4) ||
      !add_labelled_column(state, &table, u"Values", MSG_LABEL_VALUES, COLUMN_TEXT, values_width))
    return -1;
  // Item -1 places the walk before the first item, so the first step reaches it. Items follow the
  // listing order, so walk.item need not rise by one each time.
  ItemWalk walk{0, -1};
  while (next_listed_item(state, &walk)) {
    const int i = walk.item;
    const int length = join_category_values(state, group, i, values);
    RowCursor cell = first_cell(table);
    put_item_prefix(&cell, state, group, i);
    // This is the number of categories in this group, which can differ from the number of texts
    // joined in Values when categories were skipped or the text was cut.
    put_int32(&cell, group.levels[i]);
    put_text16(&cell, values, length);
    commit_result_row(table);
  }
  return 0;
}

/* One parameter row: the prefix, the Parameter text of a message with at most one
   integer argument, then the numbers. */
struct EstimateRow {
  EngineState *state;
  OutputTable *table;
  const TableGroup &group;
  int item;
  // Must be true exactly when the table was given the StdErr and Probt columns, because it decides
  // whether put fills those two cells.
  bool with_errors;

  void put(uint32_t message, bool numbered, int number, double estimate, double std_error, double p_value) const {
    RowCursor cell = first_cell(table);
    put_item_prefix(&cell, state, group, item);
    int length = 0;
    // The number is passed on only for messages that take an argument; for the others it is
    // ignored, and callers may pass anything.
    const char16_t *text = numbered ? format_message_text(state, message, &length, number)
                                    : format_message_text(state, message, &length);
    put_text16(&cell, text, length);
    put_double(&cell, estimate);
    if (with_errors) {
      put_double(&cell, std_error);
      put_double(&cell, p_value);
    }
    commit_result_row(table);
  }
};

/* A ceiling or guessing row: whenever the parameter is free, and after the fit
   also when it is held at a value other than its default. */
void asymptote_row(const EstimateRow &row, const VectorView &vector, uint32_t message, int p, double held_default,
                   bool after_fit) {
  // The comparison is exact. After the fit, a guessing parameter held at 0.2 is listed because its
  // default is 0, while one held at 0 is not; a ceiling is compared with 1 in the same way.
  const bool held_off_default = after_fit && vector.valid(p) && vector.estimate(p) != held_default;
  if (vector.is_free(p) || held_off_default)
    row.put(message, false, 0, asymptote(vector.estimate(p)), vector.std_error(p), vector.p_value(p));
}

/* Several factors show minus the intercept; a missing value stays what it is. */
double negated(double value) { return is_missing(value) ? value : -value; }

// The numbered flag and the returned message have to agree, since only the messages ending in _N
// take a category number. A graded item with 2 categories gets the plain text, one with 4 the
// numbered text, and other models the plain threshold text whatever their category count.
uint32_t final_threshold_label(int model_code, int categories, bool *numbered) {
  *numbered = categories >= 3 && (model_code == MODEL_GRADED_CODE || model_code == MODEL_GPC_CODE);
  if (model_code == MODEL_GRADED_CODE) return categories < 3 ? MSG_GRADED_THRESHOLD : MSG_GRADED_THRESHOLD_N;
  if (model_code == MODEL_GPC_CODE) return categories < 3 ? MSG_GPC_THRESHOLD : MSG_GPC_THRESHOLD_N;
  return MSG_THRESHOLD;
}

void estimate_rows(EngineState *state, OutputTable *table, const TableGroup &group, int i) {
  const ModelBlock &model = *state->model;
  const VectorView vector{state->param_vectors};
  const EstimateRow row{state, table, group, i, true};
  const int F = model.factor_count;
  const int L = group.levels[i];
  const int code = model.items[i].response_model;

  // The row order in the table is the call order here: ceiling, guessing, thresholds or
  // intercepts, then the slope.
  asymptote_row(row, vector, MSG_CEILING, ceiling_number(group, i), 1.0, true);
  asymptote_row(row, vector, MSG_GUESSING, guessing_number(group, i), 0.0, true);

  if (L > 0) {
    int first = 0, last = 0;
    threshold_range(state, L, &first, &last);
    // Without item work the threshold rows are still written, with missing numbers.
    const ItemWork *work = group.items != nullptr ? &group.items[i] : nullptr;
    for (int c = first; c <= last; ++c) {
      if (F < 2) {
        bool numbered = false;
        const uint32_t label = final_threshold_label(code, L, &numbered);
        // GPC thresholds already start at category 1, the graded ones at 0, so both are numbered
        // from 1: with 4 categories each shows 1, 2 and 3.
        const int number = code == MODEL_GPC_CODE ? c : c + 1;
        // These arrays are indexed by category, unlike the parameter vectors, which are read by
        // parameter number.
        auto entry = [&](const double *values) {
          return work != nullptr && values != nullptr ? values[c] : MISSING_STANDARD;
        };
        row.put(label, numbered, number, entry(work != nullptr ? work->threshold_estimates : nullptr),
                entry(work != nullptr ? work->threshold_std_errors : nullptr),
                entry(work != nullptr ? work->threshold_p_values : nullptr));
      } else {
        const int p = intercept_number(state, group, i, c);
        // Only the estimate changes sign; the standard error and the p-value are passed on as they
        // are.
        row.put(L < 3 ? MSG_INTERCEPT : MSG_INTERCEPT_N, L >= 3, c + 1, negated(vector.estimate(p)),
                vector.std_error(p), vector.p_value(p));
      }
    }
  }

  // Only a model with exactly one factor gets a slope row. If the slope has no valid number, its
  // estimate can still come from the slope plane while the error and p-value show as missing.
  if (F == 1) {
    const int p = slope_number(state, group, i, 0);
    row.put(MSG_SLOPE, false, 0, item_slope(state, group, vector, i), vector.std_error(p), vector.p_value(p));
  }
}

void initial_rows(EngineState *state, OutputTable *table, const TableGroup &group, int i) {
  const ModelBlock &model = *state->model;
  const VectorView vector{state->param_vectors};
  const EstimateRow row{state, table, group, i, false};
  const int F = model.factor_count;
  const int L = group.levels[i];
  const int code = model.items[i].response_model;

  // Before the fit only free asymptotes are listed; a held one is left out even when it is off its
  // default.
  asymptote_row(row, vector, MSG_CEILING, ceiling_number(group, i), 1.0, false);
  asymptote_row(row, vector, MSG_GUESSING, guessing_number(group, i), 0.0, false);

  // With several factors the intercepts are shown directly, so the 0.0 is only a filler that is
  // never used.
  const double slope = F <= 1 ? item_slope(state, group, vector, i) : 0.0;
  int first = 0, last = 0;
  threshold_range(state, L, &first, &last);
  for (int c = first; c <= last; ++c) {
    const double intercept = vector.estimate(intercept_number(state, group, i, c));
    if (F <= 1) {
      // Starting thresholds are computed here from the intercept: an intercept of -1 with slope 2
      // gives -0.5. A zero slope gives a missing value in place of a division by zero.
      const double threshold = slope == 0.0 ? MISSING_STANDARD : intercept / slope;
      const bool graded = code == MODEL_GRADED_CODE;
      // Here the graded label carries its number even with two categories, unlike in the final
      // table. The two zeros are ignored because these rows are written without errors.
      row.put(graded ? MSG_GRADED_THRESHOLD_N : MSG_THRESHOLD, graded, c + 1, threshold, 0, 0);
    } else {
      row.put(L < 3 ? MSG_INTERCEPT : MSG_INTERCEPT_N, L >= 3, c + 1, negated(intercept), 0, 0);
    }
  }
  if (F == 1) row.put(MSG_SLOPE, false, 0, slope, 0, 0);
}

using ItemRows = void (*)(EngineState *, OutputTable *, const TableGroup &, int);

int build_estimates_group(EngineState *state, const TableGroup &group, bool initial) {
  const ModelBlock &model = *state->model;
  OutputTable *table = initial ? begin_item_table(state, group, u"ParameterEstimatesInit", MSG_INIT_TITLE,
                                                  MSG_INIT_TITLE_GROUP)
                               : begin_item_table(state, group, u"ParameterEstimates", MSG_ESTIMATES_TITLE,
                                                  MSG_ESTIMATES_TITLE_GROUP);
  if (table == nullptr) return -1;
  // The Parameter width is taken from the model block, so it must be set before the tables are
  // built.
  if (!add_labelled_column(state, &table, u"Parameter", MSG_LABEL_PARAMETER, COLUMN_TEXT, model.parameter_width) ||
      !add_labelled_column(state, &table, u"Estimate", MSG_LABEL_ESTIMATE, COLUMN_DOUBLE, 8))
    return -1;
  if (!initial && (!add_labelled_column(state, &table, u"StdErr", MSG_LABEL_STDERR, COLUMN_DOUBLE, 8) ||
                   !add_labelled_column(state, &table, u"Probt", MSG_LABEL_PROBT, COLUMN_DOUBLE, 8)))
    return -1;
  // Both row functions share one signature, so the item walk below serves either table.
  const ItemRows rows = initial ? initial_rows : estimate_rows;
  ItemWalk walk{0, -1};
  while (next_listed_item(state, &walk)) rows(state, table, group, walk.item);
  return 0;
}

int build_estimates_tables(EngineState *state, bool initial) {
  if (state == nullptr || state->model == nullptr) return -1;
  for (int g = 0; g < table_group_count(state); ++g) {
    TableGroup group;
    if (!table_group(state, g, &group) || build_estimates_group(state, group, initial) != 0) return -1;
  }
  return 0;
}

}  // namespace

// Adds up each item's level lengths plus one blank per level and takes the widest item. The levels
// "1", "2" and "3" give 6, one more than the joined "1 2 3" needs. All levels of the item count,
// not only those present in one group.
int item_values_text_width(EngineState *state) {
  const ModelBlock &model = *state->model;
  int width = 0;
  for (int i = 0; i < model.item_count; ++i) {
    const LevelValueRecord *value = item_levels(state, i);
    if (value == nullptr) continue;
    int sum = 0;
    for (int k = 0; k < value->levels->level_count; ++k) {
      int length = 0;
      level_text(*value, k, &length);
      sum += length + 1;
    }
    if (sum > width) width = sum;
  }
  // No Values text is longer than its limit.
  return width < VALUES_TEXT_CHARS ? width : VALUES_TEXT_CHARS;
}

int build_item_info_table(EngineState *state) {
  if (state == nullptr || state->model == nullptr) return -1;
  // Measured once ahead of the groups, so the Values column has the same width in each group's
  // table.
  const int values_width = item_values_text_width(state);
  char16_t values[VALUES_TEXT_CHARS];
  for (int g = 0; g < table_group_count(state); ++g) {
    TableGroup group;
    if (!table_group(state, g, &group) || build_item_info_group(state, group, values_width, values) != 0) return -1;
  }
  return 0;
}

int build_parameter_estimates_table(EngineState *state) { return build_estimates_tables(state, false); }

int build_parameter_estimates_init_table(EngineState *state) { return build_estimates_tables(state, true); }
