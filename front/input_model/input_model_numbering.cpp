/* number_input_model_parameters: an input model fitted again. Labelled records are
   free, one parameter per distinct label in the order the labels first occur;
   unlabelled records are fixed at their values, those at 0, at 1 and the missing
   placeholders sharing one slot each after the free ones, every other value a slot
   of its own. The numbers then go where a model built from statements has them. */
#include "front/input_model/input_model_numbering.h"

#include <cstring>

#include "front/input_model/input_model_table.h"
#include "front/input_model/model_rows.h"
#include "front/model/parameter_numbering.h"
#include "include/missing_values.h"

namespace {

enum { SLOT_ZERO = 0, SLOT_ONE = 1, SLOT_MISSING = 2, SLOT_OWN_FIRST = 3 };

/* FNV-1a over the label's bytes. */
uint64_t label_hash(const ParamRecord &record) {
  uint64_t hash = 1469598103934665603ull;
  for (int b = 0; b < record.name_length; ++b) {
    hash ^= static_cast<unsigned char>(record.name[b]);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool same_label(const ParamRecord &a, const ParamRecord &b) {
  return a.name_length == b.name_length && std::memcmp(a.name, b.name, static_cast<size_t>(a.name_length)) == 0;
}

/* Free numbers by label: an open-addressing table of the first record of each
   label, so that a table of many labels is numbered in linear time. */
int number_free_records(ProcState *state, ParamRecord *table, int count, int *free_count) {
  int labelled = 0;
  for (int p = 0; p < count; ++p)
    if (table[p].name_length > 0) ++labelled;
  const int64_t slots = 2 * static_cast<int64_t>(labelled) + 1;
  int32_t *first = checked_pool_array<int32_t>(state->by_pool, slots);
  if (first == nullptr) return 1;
  for (int64_t s = 0; s < slots; ++s) first[s] = -1;
  int next = 0;
  for (int p = 0; p < count; ++p) {
    ParamRecord &record = table[p];
    if (record.name_length <= 0) continue;
    int64_t s = static_cast<int64_t>(label_hash(record) % static_cast<uint64_t>(slots));
    while (first[s] >= 0 && !same_label(table[first[s]], record)) s = (s + 1) % slots;
    if (first[s] < 0) {
      first[s] = p;
      record.parameter_index = next++;
    } else {
      record.parameter_index = table[first[s]].parameter_index;
    }
    record.status = PARAM_FREE;
  }
  release_pool_array(state->by_pool, first);
  *free_count = next;
  return 0;
}

/* Fixed records, after the P free numbers. */
int number_fixed_records(ParamRecord *table, int count, int free_count) {
  int own = 0;
  for (int p = 0; p < count; ++p) {
    ParamRecord &record = table[p];
    if (record.name_length > 0) continue;
    if (is_missing(record.value)) {
      record.parameter_index = free_count + SLOT_MISSING;
      record.status = PARAM_NONE;
    } else if (record.value == 0.0) {
      record.parameter_index = free_count + SLOT_ZERO;
      record.status = PARAM_NOT_IN_MODEL;
    } else if (record.value == 1.0) {
      record.parameter_index = free_count + SLOT_ONE;
      record.status = PARAM_FIXED_ONE;
    } else {
      record.parameter_index = free_count + SLOT_OWN_FIRST + own++;
      record.status = PARAM_FIXED_VALUE;
    }
  }
  return own;
}

/* The records and number arrays of one group, read off its runs of the table;
   free_means tells whether a latent mean is free. */
int fill_group_numbers(ProcState *state, int g, ParamRecord *const *runs, GroupParameters &out, bool *free_means) {
  const InputModel &model = state->input_model;
  const int I = model.item_count, F = model.factor_count;
  int categories = 0;
  for (int i = 0; i < I; ++i) categories += input_model_categories(model, g, i);
  const int lengths[PARAMETER_KIND_COUNT] = {I, I, categories, I * F, F, F * (F + 1) / 2};
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
    out.records[k] = runs[k];
    out.numbers[k] = checked_pool_array<int32_t>(state->by_pool, lengths[k]);
    if (out.numbers[k] == nullptr) return 1;
    for (int r = 0; r < lengths[k]; ++r) out.numbers[k][r] = runs[k][r].parameter_index;
  }
  out.intercept_rows = checked_pool_array<int32_t *>(state->by_pool, I);
  out.slope_rows = checked_pool_array<int32_t *>(state->by_pool, I);
  if (out.intercept_rows == nullptr || out.slope_rows == nullptr) return 1;
  for (int i = 0, offset = 0; i < I; offset += input_model_categories(model, g, i), ++i) {
    out.intercept_rows[i] = out.numbers[KIND_INTERCEPT] + offset;
    out.slope_rows[i] = out.numbers[KIND_SLOPE] + static_cast<ptrdiff_t>(i) * F;
  }
  *free_means = false;
  for (int f = 0; f < F; ++f) *free_means = *free_means || runs[KIND_LATENT_MEAN][f].status == PARAM_FREE;
  out.latent_entry_count = 0;
  for (int e = 0; e < lengths[KIND_LATENT_COV]; ++e)
    if (runs[KIND_LATENT_COV][e].status == PARAM_FREE) ++out.latent_entry_count;
  out.latent_entries = checked_pool_array<LatentEntry>(state->by_pool, out.latent_entry_count);
  if (out.latent_entries == nullptr) return 1;
  int n = 0;
  for (int row = 0; row < F; ++row)
    for (int column = 0; column <= row; ++column) {
      const ParamRecord &record = runs[KIND_LATENT_COV][row * (row + 1) / 2 + column];
      if (record.status == PARAM_FREE) out.latent_entries[n++] = {record.parameter_index, row, column};
    }
  return 0;
}

}  // namespace

int number_input_model_parameters(ProcState *state) {
  InputModel &model = state->input_model;
  ModelBlock &block = state->model_block;
  ParamRecord *table = input_model_table(state);
  if (table == nullptr) return 1;
  const bool kept = uses_kept_table(state);
  const int count = model.parameter_count;
  for (int p = 0; p < count; ++p) {
    table[p].numbered = 1;
    table[p].has_initial_value = 1;
  }
  int free_count = 0;
  if (number_free_records(state, table, count, &free_count) != 0) return 1;
  const int own = number_fixed_records(table, count, free_count);
  block.free_parameter_count = free_count;
  block.parameter_count = free_count + SLOT_OWN_FIRST + own;
  block.fixed_parameter_count = block.parameter_count - free_count;

  block.free_latent_means = 0;
  block.free_latent_covariances = 0;
  for (int g = 0; g < model.group_count; ++g) {
    ParamRecord *const *runs = input_model_runs(model, g, kept);
    GroupParameters numbers{};
    bool free_means = false;
    if (fill_group_numbers(state, g, runs, numbers, &free_means) != 0) return 1;
    if (free_means) block.free_latent_means = 1;
    if (numbers.latent_entry_count > 0) block.free_latent_covariances = 1;
    if (model.group_count == 1) {
      hand_parameters_to_block(block, numbers);
    } else if (state->group_model.groups != nullptr) {
      hand_parameters_to_group(state->group_model.groups[g], numbers);
      block.latent_entry_count = numbers.latent_entry_count;
    }
  }
  return 0;
}
