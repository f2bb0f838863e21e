/* read_model_parameters: the BY group's parameter table from the PARM rows of the
   model data set (labels and values; intercepts stored negated), then the checks
   that every parameter the model needs has a value and that the values make a
   model: ordered intercepts, asymptotes inside the unit interval, positive
   variances and a positive-definite latent covariance matrix, and no value at
   which the likelihood of a response stops being finite. A parameter given twice
   must be given alike. Every record remembers its row, which the messages name. */
#include "front/input_model/model_parameters_reader.h"

#include <cmath>
#include <cstring>

#include "common/packed_matrix.h"
#include "front/host_calls/host_calls.h"
#include "front/input_model/input_model_table.h"
#include "front/input_model/model_rows.h"
#include "front/statements/option_codes.h"
#include "include/missing_values.h"

namespace {

enum {
  MSG_GUESSING_MISSING = 1371,
  MSG_CEILING_MISSING = 1372,
  MSG_FIRST_INTERCEPT_MISSING = 1374, /* 1374..1376: first to third */
  MSG_INTERCEPT_MISSING = 1377,
  MSG_INTERCEPTS_UNORDERED = 1378,
  MSG_SLOPE_MISSING = 1379,
  MSG_MEAN_MISSING = 1380,
  MSG_VARIANCE_MISSING = 1381,
  MSG_VARIANCE_NOT_POSITIVE = 1382,
  MSG_COVARIANCE_MISSING = 1383,
  MSG_COVARIANCE_NOT_PD = 1384,
  MSG_PARM_WITHOUT_GROUP = 1403,
  MSG_ASYMPTOTES_OUTSIDE = 1489,
  MSG_PARM_GIVEN_TWICE = 1496,
  MSG_INTERCEPT_UNUSABLE = 1497,
  MSG_SLOPE_UNUSABLE = 1498,
  MSG_MEAN_UNUSABLE = 1499,
  MSG_VARIANCE_UNUSABLE = 1500
};

/* -ln of the smallest positive normal double: a predictor beyond it puts the
   logistic (and the normal) response function at its bounds to within that
   number, where the likelihood of a response is no longer usable. An intercept
   is the predictor at the latent origin, a slope its change over one unit. */
constexpr double kLargestPredictor = 708.3964185;
/* Factor scores lie within this bound (maximum likelihood scores are held to it). */
constexpr double kScoreBound = 99.0;

/* Where a PARM row's value goes: its record, and whether it is an intercept. */
struct Target {
  // Points into model.parameters. It stays null when the row names an item, factor, category or
  // subtype that find_target does not recognise, and read_parm_row then skips the row.
  ParamRecord *record = nullptr;
  bool intercept = false;
  bool covariance = false;
  // Set only together with covariance, when both factor names are the same. It selects 1 rather
  // than 0 as the standard value of a fixed entry.
  bool variance = false;
};

// Intercepts of a group lie end to end, item after item, so an item starts at the sum of the
// category counts before it. With counts 2, 5 and 3 in group g, item 2 starts at 7. The counts are
// the group's own, so the same item can start elsewhere in another group.
int intercept_offset(const InputModel &model, int g, int item) {
  int offset = 0;
  for (int i = 0; i < item; ++i) offset += input_model_categories(model, g, i);
  return offset;
}

/* The category of an INTERCEPT row: a whole number in _VAR2_ below the item's count. */
bool intercept_category(const ModelRowBuffer &row, int categories, int *k) {
  const int length = field_length(row.var2);
  double value = 0;
  int integer = 0;
  // A blank category is refused before the conversion, so it cannot be taken for category 0.
  if (length == 0 || host_text_to_number(row.var2, length, 0, &value, &integer) != 0) return false;
  // The range test is written negated so that a NaN is refused as well. Comparing with the integer
  // refuses fractions: 1.5 names no category. With 4 categories, 0 to 3 are accepted.
  if (!(value >= 0 && value < categories) || value != static_cast<double>(integer)) return false;
  *k = integer;
  return true;
}

// Subtypes are recognised by their leading letters, names by lookup among the items and factors
// already read by read_model_dataset. The result addresses the run of group g, so the runs must
// have been pointed at the current table first.
Target find_target(const InputModel &model, int g, const ModelRowBuffer &row) {
  Target target;
  ParamRecord *const *runs = input_model_runs(model, g, false);
  const int F = model.factor_count;
  // Looked up for every subtype, although MEAN and COV rows carry a factor name in this field.
  // Those branches do not use the result.
  const int item = find_input_item(model, row.var1, field_length(row.var1));
  if (field_begins_with(row.subtype, "CEILING")) {
    if (item >= 0) target.record = &runs[KIND_CEILING][item];
  } else if (field_begins_with(row.subtype, "GUESSING")) {
    if (item >= 0) target.record = &runs[KIND_GUESSING][item];
  } else if (field_begins_with(row.subtype, "INTERCEPT")) {
    int k = 0;
    if (item >= 0 && intercept_category(row, input_model_categories(model, g, item), &k)) {
      // Two steps: the item's start within the group's intercept run, then the category within the
      // item.
      target.record = &runs[KIND_INTERCEPT][intercept_offset(model, g, item) + k];
      target.intercept = true;
    }
  } else if (field_begins_with(row.subtype, "SLOPE")) {
    const int factor = find_input_factor(model, row.var2, field_length(row.var2));
    // Slopes are stored item by item with one record per factor, zero ones included: with 3
    // factors, item 2 and factor 1 give record 7. check_item uses the same index.
    if (item >= 0 && factor >= 0) target.record = &runs[KIND_SLOPE][item * F + factor];
  } else if (field_begins_with(row.subtype, "MEAN")) {
    const int factor = find_input_factor(model, row.var1, field_length(row.var1));
    if (factor >= 0) target.record = &runs[KIND_LATENT_MEAN][factor];
  } else if (field_begins_with(row.subtype, "COV")) {
    const int a = find_input_factor(model, row.var1, field_length(row.var1));
    const int b = find_input_factor(model, row.var2, field_length(row.var2));
    if (a >= 0 && b >= 0) {
      // Only the lower triangle is stored, row by row, so the larger index must be the row.
      // Factors 0 and 2 give 2 * 3 / 2 + 0 = 3 in either order, and a pair given both ways round
      // therefore counts as one parameter given twice.
      const int high = a > b ? a : b, low = a > b ? b : a;
      target.record = &runs[KIND_LATENT_COV][high * (high + 1) / 2 + low];
      target.covariance = true;
      target.variance = a == b;
    }
  }
  return target;
}

// The value must already have the sign it is stored with, since it is compared with the record.
// Two missing estimates count as alike. The lengths are compared first, so memcmp looks at labels
// of equal length only.
bool same_entry(const ParamRecord &record, double value, const ModelRowBuffer &row, int label_length) {
  const bool both_missing = model_value_missing(record.value) && model_value_missing(value);
  return (both_missing || record.value == value) && record.name_length == label_length &&
         std::memcmp(record.name, row.name, static_cast<size_t>(label_length)) == 0;
}

/* One PARM row into its record; 1 after message 1496, when an earlier row gave the
   record another estimate or label. rows: per record, the observation that set it. */
int read_parm_row(ProcState *state, int32_t *rows) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  double group = 0;
  // Whenever the data set has the group column, a row without a number is reported and skipped,
  // even with one group. That is not a failure here: if no other row supplies a needed parameter,
  // check_table finds it missing and stops the read.
  if (model.has_group_number_column != 0) {
    if (model_value_missing(row.group_number)) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_PARM_WITHOUT_GROUP, field_length(row.subtype), row.subtype,
                   field_length(row.var1), row.var1);
      return 0;
    }
    group = row.group_number;
  }
  int g = 0;
  // With a single group the number itself is ignored and every row goes to group 0. With several,
  // a number outside 0 to group_count - 1 is passed over without a message, as the structure pass
  // has already given one.
  if (model.group_count > 1) {
    if (!(group >= 0 && group < model.group_count)) return 0;
    g = model_integer_part(group);
  }
  const Target target = find_target(model, g, row);
  if (target.record == nullptr) return 0;
  ParamRecord &record = *target.record;
  const int L = field_length(row.name);
  const bool missing = model_value_missing(row.estimate);
  // A missing estimate becomes the one standard missing value and is not negated. An intercept of
  // -1.5 in the data set is stored as 1.5; whatever reports an intercept has to turn the sign
  // back.
  const double value = missing ? MISSING_STANDARD : (target.intercept ? -row.estimate : row.estimate);
  // The record's position in the table is also its position in rows. An entry of 0 means that no
  // row has set the record yet, so the array has to start out as zeros.
  int32_t &given_by = rows[&record - model.parameters];
  if (given_by != 0) {
    // An identical repeat is harmless and leaves the first row's number in place.
    if (same_entry(record, value, row, L)) return 0;
    char prefix[GROUP_PREFIX_BYTES];
    const int length = model_group_prefix(model, g, prefix);
    host_message(PROC_MESSAGE_CATALOGUE, MSG_PARM_GIVEN_TWICE, length, prefix, given_by, current_model_row(state),
                 MODEL_TEXT_BYTES, row.subtype, MODEL_TEXT_BYTES, row.var1, MODEL_TEXT_BYTES, row.var2);
    return 1;
  }
  given_by = current_model_row(state);
  std::memset(record.name, ' ', sizeof record.name);
  std::memcpy(record.name, row.name, static_cast<size_t>(L));
  record.name_length = L;
  record.value = value;
  // The flags below describe the latent covariance entries only. They are set here and not
  // cleared, so one such row in any group is enough.
  if (!target.covariance) return 0;
  if (L > 0) {
    // An entry with a label is not held to the standard values. Without one, anything but variance
    // 1 or covariance 0 is noted: an unlabelled variance of 1.2 sets the second flag, a missing
    // estimate does not.
    model.labelled_covariance = 1;
  } else if (!missing && row.estimate != (target.variance ? 1.0 : 0.0)) {
    model.fixed_covariance_not_standard = 1;
  }
  return 0;
}

bool missing(const ParamRecord &record) { return model_value_missing(record.value); }

// What the checks of one group share: the text that opens its messages and the way back from a
// record to its row.
struct GroupChecks {
  ProcState *state;
  int group;
  char prefix[512];
  int prefix_length;
  const int32_t *rows; /* per record of the table, the observation that gave its value */
  // Works by pointer distance, so the record must belong to model.parameters and not to another
  // copy of the table.
  int row_of(const ParamRecord &record) const { return rows[&record - state->input_model.parameters]; }
};

/* The checks of one item; the first failure gives its message. */
int check_item(GroupChecks &c, int i, ParamRecord *const *runs, int first_intercept) {
  const InputModel &model = c.state->input_model;
  const ItemRecord &item = model.items[i];
  const int L = item.name_length;
  const char *name = item.name;
  auto fail = [&](int message) {
    host_message(PROC_MESSAGE_CATALOGUE, message, c.prefix_length, c.prefix, L, name);
    return 1;
  };
  const ParamRecord &guessing = runs[KIND_GUESSING][i];
  const ParamRecord &ceiling = runs[KIND_CEILING][i];
  // Missing values are tested before ranges, so that the message says the value is absent and not
  // that it is out of bounds.
  if (missing(guessing)) return fail(MSG_GUESSING_MISSING);
  if (missing(ceiling)) return fail(MSG_CEILING_MISSING);
  // Probabilities between the asymptotes; anything else gives no likelihood.
  if (!(guessing.value >= 0 && guessing.value < ceiling.value && ceiling.value <= 1)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ASYMPTOTES_OUTSIDE, c.prefix_length, c.prefix, L, name, guessing.value,
                 ceiling.value);
    return 1;
  }
  const int categories = input_model_categories(model, c.group, i);
  // GPC items need an intercept for every category, the other models one fewer: with 4 categories,
  // 4 against 3. The record left over is neither required nor checked.
  const bool gpc = item.response_model == MODEL_GPC;
  const ParamRecord *intercepts = runs[KIND_INTERCEPT] + first_intercept;
  for (int k = 0; k < categories; ++k) {
    if (!(gpc || k < categories - 1) || !missing(intercepts[k])) continue;
    // The first three have messages of their own with consecutive numbers: k = 2 gives 1376. From
    // k = 3 on, the general message takes the position counted from 1, here 4.
    if (k < 3) return fail(MSG_FIRST_INTERCEPT_MISSING + k);
    host_message(PROC_MESSAGE_CATALOGUE, MSG_INTERCEPT_MISSING, c.prefix_length, c.prefix, k + 1, L, name);
    return 1;
  }
  for (int k = 0; k < categories; ++k) {
    // The stored value is negated again for the message, so the user sees the estimate as it
    // stands in the data set.
    if (!(gpc || k < categories - 1) || std::fabs(intercepts[k].value) <= kLargestPredictor) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_INTERCEPT_UNUSABLE, c.prefix_length, c.prefix, -intercepts[k].value, L,
                 name, c.row_of(intercepts[k]), kLargestPredictor, kLargestPredictor);
    return 1;
  }
  // The stored values must rise strictly, which means that those in the data set fall: 2, 0.5, -1
  // is stored as -2, -0.5, 1 and passes. Equal neighbours fail. An item with two categories has
  // nothing to compare.
  if (!gpc)
    for (int k = 1; k < categories - 1; ++k)
      if (!(intercepts[k].value > intercepts[k - 1].value)) return fail(MSG_INTERCEPTS_UNORDERED);
  const int F = model.factor_count;
  for (int f = 0; f < F; ++f) {
    const ParamRecord &slope = runs[KIND_SLOPE][i * F + f];
    const ModelName &factor = model.factor_names[f];
    if (missing(slope)) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_SLOPE_MISSING, c.prefix_length, c.prefix, L, name, factor.length,
                   factor.text);
      return 1;
    }
    if (std::fabs(slope.value) > kLargestPredictor) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_SLOPE_UNUSABLE, c.prefix_length, c.prefix, slope.value, L, name,
                   factor.length, factor.text, c.row_of(slope), kLargestPredictor, kLargestPredictor);
      return 1;
    }
  }
  return 0;
}

// Checks means and covariances factor by factor while copying the matrix to scratch, which must
// hold F * (F + 1) / 2 values. The decomposition then works on that copy and not on the table.
int check_latent(GroupChecks &c, ParamRecord *const *runs, double *scratch) {
  const InputModel &model = c.state->input_model;
  const int F = model.factor_count;
  for (int f = 0; f < F; ++f) {
    const ModelName &factor = model.factor_names[f];
    auto fail = [&](int message) {
      host_message(PROC_MESSAGE_CATALOGUE, message, c.prefix_length, c.prefix, factor.length, factor.text);
      return 1;
    };
    const ParamRecord &mean = runs[KIND_LATENT_MEAN][f];
    if (missing(mean)) return fail(MSG_MEAN_MISSING);
    if (!(std::fabs(mean.value) <= kScoreBound)) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MEAN_UNUSABLE, c.prefix_length, c.prefix, mean.value, factor.length,
                   factor.text, c.row_of(mean), kScoreBound, kScoreBound);
      return 1;
    }
    for (int j = 0; j <= f; ++j) {
      const ParamRecord &cell = runs[KIND_LATENT_COV][f * (f + 1) / 2 + j];
      if (j == f) {
        if (missing(cell)) return fail(MSG_VARIANCE_MISSING);
        if (!(cell.value > 0)) return fail(MSG_VARIANCE_NOT_POSITIVE);
        // The bound on scores applied to the standard deviation: a variance may be at most 99 * 99
        // = 9801.
        if (!(cell.value <= kScoreBound * kScoreBound)) {
          host_message(PROC_MESSAGE_CATALOGUE, MSG_VARIANCE_UNUSABLE, c.prefix_length, c.prefix, cell.value,
                       factor.length, factor.text, c.row_of(cell), kScoreBound);
          return 1;
        }
      } else if (missing(cell)) {
        const ModelName &other = model.factor_names[j];
        host_message(PROC_MESSAGE_CATALOGUE, MSG_COVARIANCE_MISSING, c.prefix_length, c.prefix, factor.length,
                     factor.text, other.length, other.text);
        return 1;
      }
      scratch[f * (f + 1) / 2 + j] = cell.value;
    }
  }
  PackedDeterminant determinant{};
  // With one factor, the positive variance checked above is already the whole condition.
  if (F > 1 && packed_spd_inverse(scratch, F, SPD_PIVOT_TOLERANCE, &determinant) != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_COVARIANCE_NOT_PD, c.prefix_length, c.prefix);
    return 1;
  }
  return 0;
}

// Stops at the first failure. One scratch matrix serves all groups, because check_latent fills
// every cell before using it.
int check_table(ProcState *state, const int32_t *rows) {
  const InputModel &model = state->input_model;
  const int F = model.factor_count;
  double *scratch = checked_pool_array<double>(state->main_pool, static_cast<int64_t>(F) * (F + 1) / 2);
  if (scratch == nullptr) return 1;
  int result = 0;
  for (int g = 0; result == 0 && g < model.group_count; ++g) {
    GroupChecks c{state, g, {}, 0, rows};
    c.prefix_length = model_group_prefix(model, g, c.prefix);
    ParamRecord *const *runs = input_model_runs(model, g, false);
    // The running start replaces a call of intercept_offset per item. It must grow by item i's
    // count before i moves on, which the order of the two increments ensures.
    for (int i = 0, first = 0; result == 0 && i < model.item_count; first += input_model_categories(model, g, i), ++i)
      result = check_item(c, i, runs, first);
    if (result == 0) result = check_latent(c, runs, scratch);
  }
  release_pool_array(state->main_pool, scratch);
  return result;
}

}  // namespace

// Builds the table in three steps that depend on their order: every record set to missing, the
// PARM rows read into it, then the whole table checked. The structure from read_model_dataset must
// be there, because names, counts and group numbers are resolved against it.
int read_model_parameters(ProcState *state) {
  InputModel &model = state->input_model;
  // Cleared first, so that every failure below leaves the table marked as unchecked.
  model.table_checked = 0;
  if (model.parameters != nullptr) state->by_pool->pool_free(state->by_pool, model.parameters);
  const int64_t count = input_model_parameter_count(model);
  // The count is computed in 64 bits and refused above INT32_MAX, since parameter_count holds 32
  // bits.
  model.parameters = count <= INT32_MAX ? checked_pool_array<ParamRecord>(state->by_pool, count) : nullptr;
  if (model.parameters == nullptr) return 1;
  model.parameter_count = static_cast<int32_t>(count);
  // find_target and check_table reach the records through these runs, so they must point at the
  // new table before any row is read.
  point_parameter_runs(model, model.parameters, false);
  for (int64_t p = 0; p < count; ++p) {
    std::memset(model.parameters[p].name, ' ', sizeof model.parameters[p].name);
    // A parameter without a row must be told apart from one given as 0, so each record starts as
    // missing.
    model.parameters[p].value = MISSING_STANDARD;
  }
  model.fixed_covariance_not_standard = 0;

  int32_t *rows = checked_pool_array<int32_t>(state->by_pool, count);
  if (rows == nullptr) return 1;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  int result = 0;
  while (result == 0 && next_model_row(&loop))
    if (model_row_type_is(state->model_row, "PARM")) result = read_parm_row(state, rows);
  // The loop also ends when reading fails; without this test a partly read table would go on to
  // the checks.
  if (result == 0 && loop.failed) result = 1;
  // Rows may come in any order, so gaps can be judged only after the last one.
  if (result == 0) result = check_table(state, rows);
  release_pool_array(state->by_pool, rows);
  if (result != 0) return 1;
  model.table_checked = 1;
  return 0;
}
