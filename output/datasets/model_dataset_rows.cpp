/* The rows of an OUTMODEL= block: setting the row buffer for one row kind, writing
   it, and the parameter rows of every group, whose estimates and standard errors
   come from the engine's vectors by each record's parameter number. A rotated
   solution gives the slopes and the latent rows their rotated values, which have
   no standard errors. */
#include "output/datasets/model_dataset_rows.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "include/missing_values.h"

namespace {

enum { DIRECTION_OUTPUT = 4 };

// Blanks the field first, so a short type leaves neither characters of the previous row nor a zero
// byte. The copy is not cut to the field, so the type must fit in row.type.
void set_type(ModelRowBuffer &row, const char *type) {
  std::memset(row.type, ' ', sizeof row.type);
  std::memcpy(row.type, type, std::strlen(type));
}

/* The parameter numbers and records of one group, by kind. */
struct GroupParameterView {
  const ParamRecord *records[PARAMETER_KIND_COUNT];
  const int32_t *guessing;
  const int32_t *ceiling;
  const int32_t *means;
  const int32_t *covariances;
  // The flat arrays run over all items: intercepts at the running category offset of the item,
  // slopes at i * F + f. The row pointers below are indexed by item first, then by category or
  // factor.
  const int32_t *flat_intercepts; /* one group */
  const int32_t *flat_slopes;
  int32_t *const *intercept_rows; /* several groups */
  int32_t *const *slope_rows;
  const GroupRecord *group;       /* several groups */
};

// With one group the records and numbers come from the block, otherwise from the group's own
// record. The view starts zeroed, so view.group stays null for one group, and
// write_item_parameters tests that pointer to choose between the flat arrays and the row pointers.
GroupParameterView group_view(const ModelBlock &block, int g, bool several) {
  GroupParameterView view{};
  if (!several) {
    for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) view.records[k] = block.parameter_arrays[k];
    view.guessing = block.parameter_numbers[KIND_GUESSING];
    view.ceiling = block.parameter_numbers[KIND_CEILING];
    view.flat_intercepts = block.parameter_numbers[KIND_INTERCEPT];
    view.flat_slopes = block.parameter_numbers[KIND_SLOPE];
    view.means = block.parameter_numbers[KIND_LATENT_MEAN];
    view.covariances = block.parameter_numbers[KIND_LATENT_COV];
    return view;
  }
  const GroupRecord &group = block.groups[g];
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) view.records[k] = group.parameter_arrays[k];
  view.guessing = group.guessing_numbers;
  view.ceiling = group.ceiling_numbers;
  view.intercept_rows = group.intercept_numbers;
  view.slope_rows = group.slope_numbers;
  view.means = group.mean_numbers;
  view.covariances = group.cov_numbers;
  view.group = &group;
  return view;
}

// Both vectors are indexed by parameter number. The free parameters take the numbers below
// free_count; those from free_count up to count - 1 have an estimate to write but no standard
// error.
struct Vectors {
  const double *estimates;
  const double *std_errors;
  int count;
  int free_count;
};

/* One PARM row: the record's label, its estimate and standard error, or the
   rotated value given. */
void write_parm_row(ModelRowWriter &out, int g, const char *subtype, const char *var1, int var1_length,
                    const char *var2, int var2_length, const ParamRecord *record, int32_t number, const Vectors &v,
                    bool negate, const double *rotated = nullptr) {
  ModelRowBuffer &row = out.state->model_row;
  begin_model_row(out, "PARM");
  if (out.several_groups) row.group_number = g;
  set_model_text(row.subtype, subtype, static_cast<int>(std::strlen(subtype)));
  set_model_text(row.var1, var1, var1_length);
  set_model_text(row.var2, var2, var2_length);
  if (record != nullptr) set_model_text(row.name, record->name, record->name_length);
  // A rotated value takes precedence over the parameter number, and this branch leaves the
  // standard error missing as begin_model_row set it.
  if (rotated != nullptr) {
    row.estimate = *rotated;
  } else if (number >= 0 && number < v.count) {
    row.estimate = negate ? -v.estimates[number] : v.estimates[number];
    // With count 12 and free_count 10, number 9 gets an estimate and a standard error, number 10
    // only an estimate, and numbers -1 and 12 leave both missing.
    if (number < v.free_count) row.std_error = v.std_errors[number];
  }
  write_model_row(out);
}

// The intercept argument is the offset of this item's first intercept record and is moved on by
// the item's category count at the end. Items must therefore be written in order from offset 0:
// with 3 and 4 categories in the first two items, the second starts at 3 and the third at 7.
void write_item_parameters(ModelRowWriter &out, int g, int i, const GroupParameterView &view, int *intercept,
                           const Vectors &v) {
  ProcState *state = out.state;
  const ModelBlock &block = state->model_block;
  ModelRowBuffer &row = state->model_row;
  const ItemRecord &item = block.items[i];
  const int F = block.factor_count;
  // In a model with several groups a category may be absent from one group, so the count that
  // sizes the intercepts is the group's own.
  const int categories = view.group != nullptr ? view.group->present_counts[i] : item.category_count;
  if (view.group != nullptr) {
    begin_model_row(out, "VAR");
    row.group_number = g;
    set_model_text(row.name, item.name, item.name_length);
    row.number = categories;
    write_model_row(out);
    // Each category that the group lacks gets its own VAR row, marked by -1 in _EST_, with the
    // category's index among all categories of the item in _NUM_.
    for (int j = 0; view.group->some_category_absent != 0 && j < item.category_count; ++j) {
      if (view.group->present_flags[i][j] != 0) continue;
      begin_model_row(out, "VAR");
      row.group_number = g;
      set_model_text(row.name, item.name, item.name_length);
      row.number = j;
      row.estimate = -1;
      write_model_row(out);
    }
  }
  write_parm_row(out, g, "GUESSING", item.name, item.name_length, "", 0, &view.records[KIND_GUESSING][i],
                 view.guessing[i], v, false);
  write_parm_row(out, g, "CEILING", item.name, item.name_length, "", 0, &view.records[KIND_CEILING][i],
                 view.ceiling[i], v, false);
  // Partial-credit items have one intercept for each category, other items one fewer: 4 categories
  // give 4 rows or 3. The offset still advances by the full category count, so the last record of
  // the other items is passed over.
  const int written = block.partial_credit_family != 0 ? categories : categories - 1;
  for (int j = 0; j < written; ++j) {
    char digits[16];
    const int length = int_to_decimal_text(j, digits);
    const int32_t number = view.group != nullptr ? view.intercept_rows[i][j] : view.flat_intercepts[*intercept + j];
    // The final true reverses the sign: an engine value of 0.7 is written as the intercept -0.7.
    // The other parameter kinds are written with the engine's sign.
    write_parm_row(out, g, "INTERCEPT", item.name, item.name_length, digits, length,
                   &view.records[KIND_INTERCEPT][*intercept + j], number, v, true);
  }
  *intercept += categories;
  const FactorStructure *structure = state->structure.factor_structure;
  // Rotated slopes lie group after group, F for each item. With 10 items and 2 factors, item 3 of
  // group 1 starts at (1 * 10 + 3) * 2 = 26. The cast makes the product pointer-sized, so it is
  // not computed in int.
  const double *rotated = out.rotated.slopes != nullptr
                              ? out.rotated.slopes + (static_cast<ptrdiff_t>(g) * block.item_count + i) * F
                              : nullptr;
  for (int f = 0; f < F; ++f) {
    const NameEntry *factor = structure != nullptr && structure->factors != nullptr ? &structure->factors[f] : nullptr;
    const int32_t number = view.group != nullptr ? view.slope_rows[i][f] : view.flat_slopes[i * F + f];
    write_parm_row(out, g, "SLOPE", item.name, item.name_length, factor != nullptr ? factor->text : "",
                   factor != nullptr ? factor->length : 0, &view.records[KIND_SLOPE][i * F + f], number, v, false,
                   rotated != nullptr ? rotated + f : nullptr);
  }
}

}  // namespace

// All rows share the one buffer in the state, so this must run before any field is set: it wipes
// what the previous row left, and a field that is not set afterwards is written as blank or
// missing.
void begin_model_row(ModelRowWriter &out, const char *type) {
  ModelRowBuffer &row = out.state->model_row;
  set_type(row, type);
  std::memset(row.subtype, ' ', sizeof row.subtype);
  std::memset(row.name, ' ', sizeof row.name);
  std::memset(row.var1, ' ', sizeof row.var1);
  std::memset(row.var2, ' ', sizeof row.var2);
  row.group_number = MISSING_STANDARD;
  row.number = MISSING_STANDARD;
  row.estimate = MISSING_STANDARD;
  row.std_error = MISSING_STANDARD;
}

// The field must have room for MODEL_TEXT_BYTES, as all of it is overwritten and no zero byte is
// added. A null text or a length of 0 or less leaves it blank.
void set_model_text(char *field, const char *text, int length) {
  std::memset(field, ' ', MODEL_TEXT_BYTES);
  if (text == nullptr || length <= 0) return;
  std::memcpy(field, text, static_cast<size_t>(length < MODEL_TEXT_BYTES ? length : MODEL_TEXT_BYTES));
}

// Takes no row argument: the columns were bound to the fields of state->model_row when they were
// defined, so the host writes what the buffer holds at this moment.
void write_model_row(ModelRowWriter &out) {
  HostDataSet *data_set = out.state->options.outmodel;
  host_write_observation(out.writer, 0);
  if (data_set != nullptr && data_set->status != 0) {
    void *frame[2] = {data_set, nullptr};
    host_io_status(frame, data_set->status, DIRECTION_OUTPUT);
  }
}

// The key goes to _NAME_ and its value to _NUM_; a null word leaves _VAR1_ blank.
void write_model_key(ModelRowWriter &out, const char *key, double number, const char *word) {
  ModelRowBuffer &row = out.state->model_row;
  begin_model_row(out, "MODEL");
  set_model_text(row.name, key, static_cast<int>(std::strlen(key)));
  row.number = number;
  if (word != nullptr) set_model_text(row.var1, word, static_cast<int>(std::strlen(word)));
  write_model_row(out);
}

// The prior arrays come in pairs, so first is 0 for guessing, 2 for the ceiling and 4 for the
// slope. A null array leaves its column missing.
void write_prior_row(ModelRowWriter &out, int item, const char *subtype, int first) {
  const ModelBlock &block = out.state->model_block;
  ModelRowBuffer &row = out.state->model_row;
  begin_model_row(out, "PRIOR");
  set_model_text(row.subtype, subtype, static_cast<int>(std::strlen(subtype)));
  set_model_text(row.name, block.items[item].name, block.items[item].name_length);
  if (block.priors[first] != nullptr) row.estimate = block.priors[first][item];
  if (block.priors[first + 1] != nullptr) row.std_error = block.priors[first + 1][item];
  write_model_row(out);
}

void write_parameter_rows(ModelRowWriter &out, ProcState *state, const double *estimates, const double *std_errors) {
  const ModelBlock &block = state->model_block;
  const int G = out.several_groups ? block.group_count : 1;
  const int F = block.factor_count;
  const Vectors v{estimates, std_errors, block.parameter_count, block.free_parameter_count};
  const FactorStructure *structure = state->structure.factor_structure;
  auto factor = [&](int f, int *length) -> const char * {
    if (structure == nullptr || structure->factors == nullptr) {
      *length = 0;
      return "";
    }
    *length = structure->factors[f].length;
    return structure->factors[f].text;
  };
  for (int g = 0; g < G; ++g) {
    const GroupParameterView view = group_view(block, g, out.several_groups);
    // A group without these number arrays gets no parameter rows; the groups after it are still
    // written.
    if (view.guessing == nullptr || view.means == nullptr || view.covariances == nullptr) continue;
    // Each group has its own intercept records, so the offset starts again at 0.
    int intercept = 0;
    for (int i = 0; i < block.item_count; ++i) write_item_parameters(out, g, i, view, &intercept, v);
    // Cells in the packed lower triangle of one group: 3 factors give 6. The rotated covariances
    // of group g start at g times this.
    const int packed = F * (F + 1) / 2;
    const double *rotated_means = out.rotated.means != nullptr ? out.rotated.means + g * F : nullptr;
    const double *rotated_covariances = out.rotated.covariances != nullptr ? out.rotated.covariances + g * packed : nullptr;
    for (int f = 0; f < F; ++f) {
      int length = 0;
      const char *name = factor(f, &length);
      write_parm_row(out, g, "MEAN", name, length, "", 0, &view.records[KIND_LATENT_MEAN][f], view.means[f], v, false,
                     rotated_means != nullptr ? rotated_means + f : nullptr);
    }
    for (int a = 0; a < F; ++a)
      for (int b = 0; b <= a; ++b) {
        int a_length = 0, b_length = 0;
        const char *a_name = factor(a, &a_length);
        const char *b_name = factor(b, &b_length);
        // Packed position of row a, column b with b <= a: row 2, column 1 is 2 * 3 / 2 + 1 = 4.
        // The same index serves the records, the numbers and the rotated values.
        const int e = a * (a + 1) / 2 + b;
        write_parm_row(out, g, "COV", a_name, a_length, b_name, b_length, &view.records[KIND_LATENT_COV][e],
                       view.covariances[e], v, false, rotated_covariances != nullptr ? rotated_covariances + e : nullptr);
      }
  }
}
