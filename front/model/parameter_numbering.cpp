/* number_model_parameters: positions in the engine's parameter vector. Free
   parameters are numbered in layout order, each equality class taking the number
   of its first member; fixed parameters follow, those held at 0, at 1 and the
   missing placeholders in one shared slot each, every other one in a slot of its
   own. Then the labels, and the arrays handed to the ModelBlock or the groups. */
#include "front/model/parameter_numbering.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/model/model_internal.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"

namespace {

/* Slot codes before the conversion: shared slots, then own slots from -4 down. */
enum { SLOT_HELD_AT_ZERO = -1, SLOT_HELD_AT_ONE = -2, SLOT_PLACEHOLDER = -3 };

// Free parameters count up from 0 and fixed ones count down from -1, because the number of free
// parameters, after which the fixed ones are placed, is known only when all groups have been
// walked. number_model_parameters fills in these provisional numbers group by group and converts
// them with final_index afterwards. Until then the sign alone tells free from fixed.
struct Numbering {
  ModelStructure *m;
  int groups, items, factors, packed;
  int32_t next_free = 0;
  int32_t next_slot = SLOT_PLACEHOLDER;
};

// Decrements first, so the first slot handed out is -4 and next_slot always holds the last one
// used.
int32_t own_slot(Numbering &n) { return --n.next_slot; }

int32_t item_slot(Numbering &n, int status) {
  switch (status) {
    case PARAM_NOT_IN_MODEL:
      return SLOT_HELD_AT_ZERO;
    case PARAM_FIXED_ONE:
      return SLOT_HELD_AT_ONE;
    case PARAM_NONE:
      return SLOT_PLACEHOLDER;
    default:
      return own_slot(n);
  }
}

// The number is kept twice, in the numbers array and in the record, and the two must agree. The
// numbered mark makes the walk pass over a free record that already got its number from its class.
void give(ParamRecord &r, int32_t &number, int32_t value) {
  number = value;
  r.parameter_index = value;
  r.numbered = 1;
}

/* Guessing or ceiling of item i in group g. */
void number_item_kind(Numbering &n, int kind, int ids_kind, int g, int i) {
  GroupParameters &p = n.m->group_parameters[g];
  ParamRecord &r = p.records[kind][i];
  // Records that are not free never join a class, even when they carry an identifier; those in a
  // shared slot all get the same code.
  if (r.status != PARAM_FREE) {
    p.numbers[kind][i] = item_slot(n, r.status);
    r.parameter_index = p.numbers[kind][i];
    return;
  }
  // Already numbered through an earlier member of its class, which has served the whole class too.
  if (r.numbered != 0) return;
  const int32_t number = n.next_free++;
  give(r, p.numbers[kind][i], number);
  const int32_t *ids = n.m->identifiers[ids_kind];
  const int32_t id = ids != nullptr ? ids[g * n.items + i] : 0;
  // Identifier 0 means no equality constraint. This also covers a missing identifier array, so ids
  // is not null in the loop below.
  if (id == 0) return;
  // The search covers all groups, including ones not walked yet. If items 2 and 5 share an
  // identifier and item 2 takes number 4, item 5 gets 4 as well and next_free moves on by one
  // only.
  for (int h = 0; h < n.groups; ++h)
    for (int j = 0; j < n.items; ++j)
      if (ids[h * n.items + j] == id && !(h == g && j == i)) {
        GroupParameters &q = n.m->group_parameters[h];
        if (q.records[kind][j].status == PARAM_FREE) give(q.records[kind][j], q.numbers[kind][j], number);
      }
}

void number_intercepts(Numbering &n, int g, int i) {
  GroupParameters &p = n.m->group_parameters[g];
  // An item's intercepts lie between its own offset and the next one, so the offsets array needs
  // one more element than there are items.
  const int first = p.intercept_offsets[i], count = p.intercept_offsets[i + 1] - first;
  bool newly = false;
  for (int c = 0; c < count; ++c) {
    ParamRecord &r = p.records[KIND_INTERCEPT][first + c];
    if (r.status != PARAM_FREE) {
      p.numbers[KIND_INTERCEPT][first + c] = item_slot(n, r.status);
      r.parameter_index = p.numbers[KIND_INTERCEPT][first + c];
    } else if (r.numbered == 0) {
      give(r, p.numbers[KIND_INTERCEPT][first + c], n.next_free++);
      newly = true;
    }
  }
  const int32_t *ids = n.m->identifiers[IDS_INTERCEPTS];
  const int32_t id = ids != nullptr ? ids[g * n.items + i] : 0;
  // Only an item that drew a fresh number passes its list on; one that received all its numbers
  // from another item has nothing to add.
  if (!newly || id == 0) return;
  /* The identifier belongs to the item: the other items take this item's whole list. */
  for (int h = 0; h < n.groups; ++h)
    for (int j = 0; j < n.items; ++j) {
      if (ids[h * n.items + j] != id || (h == g && j == i)) continue;
      GroupParameters &q = n.m->group_parameters[h];
      const int other = q.intercept_offsets[j], other_count = q.intercept_offsets[j + 1] - other;
      // Intercepts are paired by position up to the shorter list: with 4 and 3 intercepts, the
      // first three are shared.
      for (int c = 0; c < count && c < other_count; ++c)
        give(q.records[KIND_INTERCEPT][other + c], q.numbers[KIND_INTERCEPT][other + c],
             p.numbers[KIND_INTERCEPT][first + c]);
    }
}

/* Slopes, latent covariances and means: only free records join their class. */
void number_class_record(Numbering &n, int kind, int g, int record, const int32_t *ids, int id_cell, int ids_per_group,
                         int (*record_of_cell)(const Numbering &, int)) {
  GroupParameters &p = n.m->group_parameters[g];
  ParamRecord &r = p.records[kind][record];
  // Here a record that is not free gets a slot of its own whatever its status. give marks it as
  // numbered, so the mark is taken back to keep it for free records.
  if (r.status != PARAM_FREE) {
    give(r, p.numbers[kind][record], own_slot(n));
    r.numbered = 0;
    return;
  }
  if (r.numbered != 0) return;
  const int32_t number = n.next_free++;
  give(r, p.numbers[kind][record], number);
  const int32_t id = ids != nullptr ? ids[id_cell] : 0;
  if (id == 0) return;
  // Identifier cells run through all groups in one array, so the quotient is the group and the
  // remainder the cell within it. With 2 factors and 5 items a group has 10 slope cells: cell 17
  // is group 1, cell 7, which slope_record turns into factor 1, item 2, record 5.
  for (int cell = 0; cell < n.groups * ids_per_group; ++cell) {
    if (ids[cell] != id || cell == id_cell) continue;
    GroupParameters &q = n.m->group_parameters[cell / ids_per_group];
    const int other = record_of_cell(n, cell % ids_per_group);
    if (q.records[kind][other].status == PARAM_FREE) give(q.records[kind][other], q.numbers[kind][other], number);
  }
}

/* Slope cell (f, i) of a group is record i * F + f. */
int slope_record(const Numbering &n, int cell) { return (cell % n.items) * n.factors + cell / n.items; }
// Latent covariances and means have their identifiers in the same order as their records.
int same_record(const Numbering &, int cell) { return cell; }

// Places the fixed slots right after the free parameters: with 10 free ones, -1 becomes 10, -2
// becomes 11, and the first own slot, -4, becomes 13.
int32_t final_index(int32_t k, int32_t free_count) { return k >= 0 ? k : free_count - 1 - k; }

// The arrays come from the BY group's pool. The row pointers are only allocated here and are set
// once the numbers are final.
bool take_number_arrays(ProcState *state, GroupParameters &p, int items) {
  HostPool *pool = state->by_pool;
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
    p.numbers[k] = pool_array<int32_t>(pool, p.record_counts[k]);
    if (p.numbers[k] == nullptr) return false;
  }
  p.slope_rows = pool_array<int32_t *>(pool, items);
  p.intercept_rows = pool_array<int32_t *>(pool, items);
  return p.slope_rows != nullptr && p.intercept_rows != nullptr;
}

void hand_out(ProcState *state) {
  ModelStructure &m = state->structure;
  const int G = m.layout.group_count;
  if (G == 1) {
    hand_parameters_to_block(state->model_block, m.group_parameters[0]);
    return;
  }
  for (int g = 0; g < G; ++g) hand_parameters_to_group(state->group_model.groups[g], m.group_parameters[g]);
}

}  // namespace

// Passes on pointers and copies no elements, so the block depends on the arrays for as long as it
// is used; clear_model_structure_group_records drops these pointers again.
void hand_parameters_to_block(ModelBlock &block, const GroupParameters &parameters) {
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
    block.parameter_arrays[k] = parameters.records[k];
    block.parameter_numbers[k] = parameters.numbers[k];
  }
  block.mean_parameter_index = parameters.numbers[KIND_LATENT_MEAN];
  block.cov_parameter_index = parameters.numbers[KIND_LATENT_COV];
  block.latent_entries = parameters.latent_entries;
  block.latent_entry_count = parameters.latent_entry_count;
}

void hand_parameters_to_group(GroupRecord &record, const GroupParameters &parameters) {
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) record.parameter_arrays[k] = parameters.records[k];
  record.slope_numbers = parameters.slope_rows;
  record.intercept_numbers = parameters.intercept_rows;
  record.guessing_numbers = parameters.numbers[KIND_GUESSING];
  record.ceiling_numbers = parameters.numbers[KIND_CEILING];
  record.mean_numbers = parameters.numbers[KIND_LATENT_MEAN];
  record.cov_numbers = parameters.numbers[KIND_LATENT_COV];
  // The list is handed over as plain integers, three to an entry in the order number, row, column,
  // so LatentEntry must keep exactly that layout.
  static_assert(sizeof(LatentEntry) == 3 * sizeof(int32_t), "free covariance list entries are three int32");
  record.free_cov_list = reinterpret_cast<int32_t *>(parameters.latent_entries);
  record.free_cov_count = parameters.latent_entry_count;
}

// Works in two passes over the groups: the first gives provisional numbers, the second converts
// them and builds the row pointers and the list of free covariances. Without group parameters it
// returns 1 and reports nothing itself.
int number_model_parameters(ProcState *state) {
  ModelStructure &m = state->structure;
  const GroupLayout &layout = m.layout;
  if (m.group_parameters == nullptr) return 1;
  Numbering n;
  n.m = &m;
  n.groups = layout.group_count;
  n.items = layout.item_count;
  n.factors = layout.factor_count;
  n.packed = packed_size(n.factors);
  // All groups need their arrays before any numbering, since a class met in the first group writes
  // into the arrays of later ones.
  for (int g = 0; g < n.groups; ++g)
    if (!take_number_arrays(state, m.group_parameters[g], n.items)) {
      model_out_of_memory(state);
      return 1;
    }

  // This order fixes the position of each free parameter. With one group, one factor, and two
  // items of one intercept each, all free and unconstrained, item 0 takes 0 to 3 (guessing,
  // ceiling, intercept, slope), item 1 takes 4 to 7, the covariance 8 and the mean 9.
  for (int g = 0; g < n.groups; ++g) {
    GroupParameters &p = m.group_parameters[g];
    for (int i = 0; i < n.items; ++i) {
      number_item_kind(n, KIND_GUESSING, IDS_GUESSING, g, i);
      number_item_kind(n, KIND_CEILING, IDS_CEILING, g, i);
      number_intercepts(n, g, i);
      // Slope records run by item and then factor, but the identifiers run by factor and then
      // item, which is why the two indexes differ and slope_record is needed.
      for (int f = 0; f < n.factors; ++f)
        number_class_record(n, KIND_SLOPE, g, i * n.factors + f, m.identifiers[IDS_SLOPES],
                            (g * n.factors + f) * n.items + i, n.factors * n.items, slope_record);
    }
    for (int k = 0; k < n.packed; ++k)
      number_class_record(n, KIND_LATENT_COV, g, k, m.identifiers[IDS_LATENT_COV], g * n.packed + k, n.packed,
                          same_record);
    for (int f = 0; f < n.factors; ++f)
      number_class_record(n, KIND_LATENT_MEAN, g, f, m.identifiers[IDS_LATENT_MEANS], g * n.factors + f, n.factors,
                          same_record);
    (void)p;
  }

  ModelBlock &block = state->model_block;
  const int32_t free_count = n.next_free;
  // The three shared slots are counted even if nothing uses them: with no own slot this is 3, with
  // two own slots next_slot is -5 and this is 5.
  const int32_t fixed_count = -n.next_slot;
  block.free_parameter_count = free_count;
  block.fixed_parameter_count = fixed_count;
  block.parameter_count = free_count + fixed_count;
  block.free_latent_means = 0;
  block.free_latent_covariances = 0;
  for (int g = 0; g < n.groups; ++g) {
    GroupParameters &p = m.group_parameters[g];
    // Must come before the conversion below: afterwards fixed means have numbers of 0 or more too.
    for (int f = 0; f < n.factors; ++f)
      if (p.numbers[KIND_LATENT_MEAN][f] >= 0) block.free_latent_means = 1;
    for (int k = 0; k < PARAMETER_KIND_COUNT; ++k)
      for (int r = 0; r < p.record_counts[k]; ++r) {
        p.numbers[k][r] = final_index(p.numbers[k][r], free_count);
        p.records[k][r].parameter_index = p.numbers[k][r];
      }
    for (int i = 0; i < n.items; ++i) {
      // Makes slope_rows[i][f] the number of item i's slope on factor f, without a copy;
      // intercept_rows[i] starts at the item's first intercept in the same way.
      p.slope_rows[i] = p.numbers[KIND_SLOPE] + i * n.factors;
      p.intercept_rows[i] = p.numbers[KIND_INTERCEPT] + p.intercept_offsets[i];
    }
    int free_covs = 0;
    for (int k = 0; k < n.packed; ++k)
      if (p.records[KIND_LATENT_COV][k].status == PARAM_FREE) ++free_covs;
    p.latent_entries = pool_array<LatentEntry>(state->by_pool, free_covs);
    if (p.latent_entries == nullptr) {
      model_out_of_memory(state);
      return 1;
    }
    p.latent_entry_count = 0;
    for (int row = 0; row < n.factors; ++row)
      for (int column = 0; column <= row; ++column) {
        // Position in the row-wise packed lower triangle: row 2, column 1 is 3 + 1 = 4.
        const int k = row * (row + 1) / 2 + column;
        if (p.records[KIND_LATENT_COV][k].status == PARAM_FREE)
          p.latent_entries[p.latent_entry_count++] = {p.numbers[KIND_LATENT_COV][k], row, column};
      }
    if (p.latent_entry_count > 0) block.free_latent_covariances = 1;
    block.latent_entry_count = p.latent_entry_count;
  }
  // Comes after the latent entry lists exist, as their pointers and counts are handed over too.
  // The labels in turn need the converted numbers and the free count set above.
  hand_out(state);
  write_parameter_labels(state);
  return 0;
}

void write_parameter_labels(ProcState *state) {
  ModelStructure &m = state->structure;
  if (m.group_parameters == nullptr) return;
  const int free_count = state->model_block.free_parameter_count;
  struct Prefix {
    const char *text;
    int length;
  };
  static const Prefix kPrefixes[PARAMETER_KIND_COUNT] = {{"Guessing", 8}, {"Ceiling", 7}, {"Intercept", 9},
                                                         {"Slope", 5},    {"Mean", 4},    {"Cov", 3}};
  auto label = [&](ParamRecord &r, int kind) {
    // Fixed parameters lie at free_count and beyond, so they get no label: with 10 free ones,
    // index 12 is passed over. Members of an equality class share an index and so get the same
    // label.
    if (r.parameter_index < 0 || r.parameter_index >= free_count) return;
    host_numbered_name(3, kPrefixes[kind].text, kPrefixes[kind].length, r.parameter_index, 0, r.name, NAME_FIELD_BYTES);
    r.name_length = wzstrip_(r.name, NAME_FIELD_BYTES);
  };
  const int N = m.layout.item_count, F = m.layout.factor_count;
  // Walks the records by the same offsets as the numbering; all of them are visited, and the label
  // function picks out the free ones.
  for (int g = 0; g < m.layout.group_count; ++g) {
    GroupParameters &p = m.group_parameters[g];
    for (int i = 0; i < N; ++i) {
      label(p.records[KIND_GUESSING][i], KIND_GUESSING);
      label(p.records[KIND_CEILING][i], KIND_CEILING);
      for (int c = p.intercept_offsets[i]; c < p.intercept_offsets[i + 1]; ++c)
        label(p.records[KIND_INTERCEPT][c], KIND_INTERCEPT);
      for (int f = 0; f < F; ++f) label(p.records[KIND_SLOPE][i * F + f], KIND_SLOPE);
    }
    for (int f = 0; f < F; ++f) label(p.records[KIND_LATENT_MEAN][f], KIND_LATENT_MEAN);
    for (int k = 0; k < packed_size(F); ++k) label(p.records[KIND_LATENT_COV][k], KIND_LATENT_COV);
  }
}

// Drops pointers and resets counts without releasing memory. With group_parameters null, numbering
// returns 1 and labelling does nothing until new group parameters are set.
void clear_model_structure_group_records(ProcState *state) {
  ModelStructure &m = state->structure;
  m.layout = GroupLayout{};
  m.constraint_count = 0;
  m.constraints = nullptr;
  m.constraint_error = 0;
  for (int32_t *&ids : m.identifiers) ids = nullptr;
  m.highest_identifier = 0;
  m.exploratory_slope_note_given = 0;
  m.group_parameters = nullptr;
  ModelBlock &block = state->model_block;
  for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
    block.parameter_arrays[k] = nullptr;
    block.parameter_numbers[k] = nullptr;
  }
  block.mean_parameter_index = nullptr;
  block.cov_parameter_index = nullptr;
  block.latent_entries = nullptr;
  block.latent_entry_count = 0;
}
