/* read_model_parameters: the BY group's parameter table from the PARM rows of the
   model data set (labels and values; intercepts stored negated), then the checks
   that every parameter the model needs has a value and that the values make a
   model: ordered intercepts, asymptotes inside the unit interval, positive
   variances and a positive-definite latent covariance matrix. */
#include <cstring>

#include "common/packed_matrix.h"
#include "front/by_group_steps.h"
#include "front/host_calls.h"
#include "front/input_model_table.h"
#include "front/model_rows.h"
#include "front/option_codes.h"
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
  MSG_ASYMPTOTES_OUTSIDE = 1489
};

/* Where a PARM row's value goes: its record, and whether it is an intercept. */
struct Target {
  // Stays null when the row names no known item, factor, category or subtype; read_parm_row then
  // skips the row.
  ParamRecord *record = nullptr;
  bool intercept = false;
  // Set for the whole covariance matrix, diagonal included; variance then marks the diagonal
  // cells.
  bool covariance = false;
  bool variance = false;
};

// Items can differ in category count, so an item's intercepts start after the sum of the counts
// before it. With counts 3, 4 and 2, the third item starts at 7.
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
  // A blank field or text that does not convert is refused here. The next test keeps the category
  // inside the item's own run: with 3 categories, 0 to 2 pass, while 3 would land in the next
  // item's intercepts.
  if (length == 0 || host_text_to_number(row.var2, length, 0, &value, &integer) != 0) return false;
  if (!(value >= 0 && value < categories) || value != static_cast<double>(integer)) return false;
  *k = integer;
  return true;
}

Target find_target(const InputModel &model, int g, const ModelRowBuffer &row) {
  Target target;
  ParamRecord *const *runs = input_model_runs(model, g, false);
  const int F = model.factor_count;
  // Looked up before the subtype is known. For MEAN and COV rows _VAR1_ is read as a factor
  // instead, and this result goes unused.
  const int item = find_input_item(model, row.var1, field_length(row.var1));
  if (field_begins_with(row.subtype, "CEILING")) {
    if (item >= 0) target.record = &runs[KIND_CEILING][item];
  } else if (field_begins_with(row.subtype, "GUESSING")) {
    if (item >= 0) target.record = &runs[KIND_GUESSING][item];
  } else if (field_begins_with(row.subtype, "INTERCEPT")) {
    int k = 0;
    if (item >= 0 && intercept_category(row, input_model_categories(model, g, item), &k)) {
      target.record = &runs[KIND_INTERCEPT][intercept_offset(model, g, item) + k];
      target.intercept = true;
    }
  } else if (field_begins_with(row.subtype, "SLOPE")) {
    const int factor = find_input_factor(model, row.var2, field_length(row.var2));
    // Slopes lie item by item, F to an item: with two factors, item 3 and factor 1 use record 7.
    if (item >= 0 && factor >= 0) target.record = &runs[KIND_SLOPE][item * F + factor];
  } else if (field_begins_with(row.subtype, "MEAN")) {
    const int factor = find_input_factor(model, row.var1, field_length(row.var1));
    if (factor >= 0) target.record = &runs[KIND_LATENT_MEAN][factor];
  } else if (field_begins_with(row.subtype, "COV")) {
    const int a = find_input_factor(model, row.var1, field_length(row.var1));
    const int b = find_input_factor(model, row.var2, field_length(row.var2));
    if (a >= 0 && b >= 0) {
      // Only the lower triangle is stored, so the two names may come in either order. Factors 0
      // and 2 give 2 * 3 / 2 + 0 = 3 both ways.
      const int high = a > b ? a : b, low = a > b ? b : a;
      target.record = &runs[KIND_LATENT_COV][high * (high + 1) / 2 + low];
      target.covariance = true;
      target.variance = a == b;
    }
  }
  return target;
}

// Fills one record of the table from the current row. Rows that cannot be placed leave the table
// as it was, and check_table later reports a needed value that no row supplied. If two rows reach
// the same record, the later one replaces name and value.
void read_parm_row(ProcState *state) {
  InputModel &model = state->input_model;
  const ModelRowBuffer &row = state->model_row;
  double group = 0;
  if (model.has_group_number_column != 0) {
    if (model_value_missing(row.group_number)) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_PARM_WITHOUT_GROUP, field_length(row.subtype), row.subtype,
                   field_length(row.var1), row.var1);
      return;
    }
    group = row.group_number;
  }
  // With one group the row goes to group 0, whatever number it carries.
  int g = 0;
  if (model.group_count > 1) {
    // Group numbers count from 0, so three groups accept 0 up to but not including 3. The negated
    // form also turns away a NaN.
    if (!(group >= 0 && group < model.group_count)) return;
    g = model_integer_part(group);
  }
  const Target target = find_target(model, g, row);
  if (target.record == nullptr) return;
  ParamRecord &record = *target.record;
  const int L = field_length(row.name);
  std::memset(record.name, ' ', sizeof record.name);
  std::memcpy(record.name, row.name, static_cast<size_t>(L));
  record.name_length = L;
  const bool missing = model_value_missing(row.estimate);
  // An intercept of 1.5 is stored as -1.5. A missing estimate is not negated but replaced by the
  // standard missing value, so the later tests see one kind of missing.
  record.value = missing ? MISSING_STANDARD : (target.intercept ? -row.estimate : row.estimate);
  if (!target.covariance) return;
  if (L > 0) {
    model.labelled_covariance = 1;
  } else if (!missing && row.estimate != (target.variance ? 1.0 : 0.0)) {
    model.fixed_covariance_not_standard = 1;
  }
}

bool missing(const ParamRecord &record) { return model_value_missing(record.value); }

// What the checks of one group share. The prefix is built once per group and handed to the
// messages together with its length.
struct GroupChecks {
  ProcState *state;
  int group;
  char prefix[512];
  int prefix_length;
};

/* The checks of one item; the first failure gives its message. */
int check_item(GroupChecks &c, int i, ParamRecord *const *runs, int first_intercept) {
  const InputModel &model = c.state->input_model;
  const ItemRecord &item = model.items[i];
  const int L = item.name_length;
  const char *name = item.name;
  // Returns 1 so that a check can report and leave in one statement.
  auto fail = [&](int message) {
    host_message(PROC_MESSAGE_CATALOGUE, message, c.prefix_length, c.prefix, L, name);
    return 1;
  };
  const ParamRecord &guessing = runs[KIND_GUESSING][i];
  const ParamRecord &ceiling = runs[KIND_CEILING][i];
  // Missing values are sorted out first, so the range test below compares real numbers and each
  // case gets its own message. Guessing 0.2 with ceiling 1 passes; 0.5 with 0.5 does not.
  if (missing(guessing)) return fail(MSG_GUESSING_MISSING);
  if (missing(ceiling)) return fail(MSG_CEILING_MISSING);
  // Probabilities between the asymptotes; anything else gives no likelihood.
  if (!(guessing.value >= 0 && guessing.value < ceiling.value && ceiling.value <= 1)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ASYMPTOTES_OUTSIDE, c.prefix_length, c.prefix, L, name, guessing.value,
                 ceiling.value);
    return 1;
  }
  const int categories = input_model_categories(model, c.group, i);
  const bool gpc = item.response_model == MODEL_GPC;
  const ParamRecord *intercepts = runs[KIND_INTERCEPT] + first_intercept;
  for (int k = 0; k < categories; ++k) {
    // A GPC item needs an intercept for each category, the other models one fewer. With 4
    // categories GPC needs records 0 to 3 and a graded item 0 to 2; its last record may stay
    // missing.
    if (!(gpc || k < categories - 1) || !missing(intercepts[k])) continue;
    // The first three intercepts have message numbers of their own, 1374 to 1376. From the fourth
    // on, one message takes the position counted from 1.
    if (k < 3) return fail(MSG_FIRST_INTERCEPT_MISSING + k);
    host_message(PROC_MESSAGE_CATALOGUE, MSG_INTERCEPT_MISSING, c.prefix_length, c.prefix, k + 1, L, name);
    return 1;
  }
  // The order is tested on the stored, negated values: 1.2 and -0.4 in the data set become -1.2
  // and 0.4 and pass. Equal neighbours fail. With two categories there is one intercept and
  // nothing to compare.
  if (!gpc)
    for (int k = 1; k < categories - 1; ++k)
      if (!(intercepts[k].value > intercepts[k - 1].value)) return fail(MSG_INTERCEPTS_UNORDERED);
  const int F = model.factor_count;
  for (int f = 0; f < F; ++f)
    if (missing(runs[KIND_SLOPE][i * F + f])) {
      const ModelName &factor = model.factor_names[f];
      host_message(PROC_MESSAGE_CATALOGUE, MSG_SLOPE_MISSING, c.prefix_length, c.prefix, L, name, factor.length,
                   factor.text);
      return 1;
    }
  return 0;
}

// Copies the group's covariances into scratch while checking them, so the test for positive
// definiteness works on the copy and not on the table. scratch must hold F * (F + 1) / 2 values.
int check_latent(GroupChecks &c, ParamRecord *const *runs, double *scratch) {
  const InputModel &model = c.state->input_model;
  const int F = model.factor_count;
  for (int f = 0; f < F; ++f) {
    const ModelName &factor = model.factor_names[f];
    auto fail = [&](int message) {
      host_message(PROC_MESSAGE_CATALOGUE, message, c.prefix_length, c.prefix, factor.length, factor.text);
      return 1;
    };
    if (missing(runs[KIND_LATENT_MEAN][f])) return fail(MSG_MEAN_MISSING);
    // Walks row f of the lower triangle with the diagonal last, so a missing covariance in the row
    // is reported before a missing variance. Row 2 covers cells 3, 4 and 5.
    for (int j = 0; j <= f; ++j) {
      const ParamRecord &cell = runs[KIND_LATENT_COV][f * (f + 1) / 2 + j];
      if (j == f) {
        if (missing(cell)) return fail(MSG_VARIANCE_MISSING);
        if (!(cell.value > 0)) return fail(MSG_VARIANCE_NOT_POSITIVE);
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
  // A single factor needs no decomposition: its matrix is the one variance already found positive.
  if (F > 1 && packed_spd_inverse(scratch, F, SPD_PIVOT_TOLERANCE, &determinant) != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_COVARIANCE_NOT_PD, c.prefix_length, c.prefix);
    return 1;
  }
  return 0;
}

int check_table(ProcState *state) {
  const InputModel &model = state->input_model;
  const int F = model.factor_count;
  // One buffer serves all groups, since each check_latent call that reaches the inversion has
  // refilled it completely; three factors need 6 values.
  double *scratch = checked_pool_array<double>(state->main_pool, static_cast<int64_t>(F) * (F + 1) / 2);
  if (scratch == nullptr) return 1;
  int result = 0;
  for (int g = 0; result == 0 && g < model.group_count; ++g) {
    GroupChecks c{state, g, {}, 0};
    c.prefix_length = model_group_prefix(model, g, c.prefix);
    ParamRecord *const *runs = input_model_runs(model, g, false);
    // first must move on before i does, because the step is the category count of the item just
    // checked in this group.
    for (int i = 0, first = 0; result == 0 && i < model.item_count; first += input_model_categories(model, g, i), ++i)
      result = check_item(c, i, runs, first);
    if (result == 0) result = check_latent(c, runs, scratch);
  }
  release_pool_array(state->main_pool, scratch);
  return result;
}

}  // namespace

// Rebuilds the table for the current BY group. It relies on the item and factor names and the
// counts already in input_model, since rows are placed by looking those names up.
int read_model_parameters(ProcState *state) {
  InputModel &model = state->input_model;
  // Cleared first and set only after the checks pass, so any early return leaves the table marked
  // as unchecked.
  model.table_checked = 0;
  if (model.parameters != nullptr) state->by_pool->pool_free(state->by_pool, model.parameters);
  const int64_t count = input_model_parameter_count(model);
  // The count is kept in 32 bits, so a larger one is refused like a failed allocation. Either way
  // the pointer becomes null and no longer refers to the table just freed.
  model.parameters = count <= INT32_MAX ? checked_pool_array<ParamRecord>(state->by_pool, count) : nullptr;
  if (model.parameters == nullptr) return 1;
  model.parameter_count = static_cast<int32_t>(count);
  // The runs must point into the new table before any row is read, because find_target reaches the
  // records through them.
  point_parameter_runs(model, model.parameters, false);
  for (int64_t p = 0; p < count; ++p) {
    std::memset(model.parameters[p].name, ' ', sizeof model.parameters[p].name);
    // Zero would pass for a real estimate. Starting from missing lets the checks tell a parameter
    // without a row from one whose value is 0.
    model.parameters[p].value = MISSING_STANDARD;
  }
  model.fixed_covariance_not_standard = 0;

  ModelRowLoop loop;
  begin_model_rows(state, &loop, false);
  while (next_model_row(&loop))
    if (model_row_type_is(state->model_row, "PARM")) read_parm_row(state);
  // The loop also ends when reading fails, so this must be tested before the table is taken as
  // complete.
  if (loop.failed) return 1;
  if (check_table(state) != 0) return 1;
  model.table_checked = 1;
  return 0;
}
