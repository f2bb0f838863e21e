/* Item-pair tables by one threaded pass over the pattern table. Every worker
   counts its share of the patterns into its own accumulator (pooled cells first,
   then each group's cells from the group's base) and the merge adds accumulators
   cell by cell. The read-only offset tables are copied once per worker of the
   pass, not once per pattern row. */
#include "engine/pair_tables.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/group_source.h"
#include "engine/model_work_arrays.h"
#include "engine/pass_workers.h"
#include "engine/polychoric.h"
#include "engine/report_message.h"
#include "include/item_records.h"

namespace {

// Callers return its result directly, so one call both reports the failure and yields the error
// code. It also serves for cell counts over the size limit and for a failed pass.
int out_of_memory(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

/* Offsets, ends and total of one table family; false when memory ran out or the
   cell count does not fit an int. */
bool lay_out_family(EngineState *state, PairTables *family, const int32_t *levels, int n) {
  // Gives 0 for no items or one item, and the loops below then leave the total at 0.
  const int pairs = n * (n - 1) / 2;
  if (!renew(state, &family->offsets, pairs) || !renew(state, &family->ends, pairs)) return false;
  // Tables lie end to end in pair number order. Levels 2, 3 and 4 give 6, 8 and 12 cells, so the
  // offsets are 0, 6 and 14, the ends 5, 13 and 25, and the total 26.
  long long total = 0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const int p = pair_number(i, j);
      const long long cells = static_cast<long long>(levels[i]) * levels[j];
      // The narrowing is exact because the total was checked at the end of the previous step. An
      // item with no levels gives an empty table whose end is one below its offset.
      family->offsets[p] = static_cast<int>(total);
      family->ends[p] = static_cast<int>(total + cells - 1);
      total += cells;
      // The limit is on bytes, not cells, because the pass later states its accumulator size as a
      // 32-bit byte count.
      if (total > INT32_MAX / static_cast<long long>(sizeof(double))) return false;
    }
  family->total_cells = static_cast<int>(total);
  return renew(state, &family->cells, total);
}

/* Category -> position among the group's present categories, item by item. */
bool map_group_categories(EngineState *state, int n, int groups) {
  StartingWork &work = state->starting;
  const int32_t *levels = state->model->item_levels;
  if (!renew(state, &work.category_start, n + 1)) return false;
  // Items take consecutive stretches of each group map, so the entry after the last item is the
  // length of a whole map.
  for (int i = 0; i < n; ++i) work.category_start[i + 1] = work.category_start[i] + levels[i];
  if (!renew(state, &work.group_category_position, groups)) return false;
  for (int g = 0; g < groups; ++g) {
    int *&map = work.group_category_position[g];
    map = nullptr;
    if (!renew(state, &map, work.category_start[n])) return false;
    const GroupRecord &record = state->model->groups[g];
    for (int i = 0; i < n; ++i) {
      int *item_map = map + work.category_start[i];
      // A category the group does not have stays at -1, which the worker reads as "leave this
      // response out of the group tables".
      for (int c = 0; c < levels[i]; ++c) item_map[c] = -1;
      for (int position = 0; position < record.present_counts[i]; ++position) {
        const int c = record.present_categories[i][position];
        // With three levels and present categories 0 and 2 the item's map becomes 0, -1, 1. Listed
        // categories outside the item's levels are ignored, which keeps the write inside the
        // item's stretch.
        if (c >= 0 && c < levels[i]) item_map[c] = position;
      }
    }
  }
  return true;
}

// Each copy holds the pooled offsets first and then, with several groups, one block of the same
// length per group. With 3 pairs and 2 groups a copy has 9 entries and group 1 starts at entry 6.
bool copy_offsets_per_worker(EngineState *state, int workers, int groups) {
  StartingWork &work = state->starting;
  const int pairs = work.pair_count;
  const int families = 1 + (groups > 1 ? groups : 0);
  // At least one copy, so that a worker index beyond the count still finds one.
  const int copies = workers > 0 ? workers : 1;
  // The previous call's copies are given up while their pointers and count are still at hand,
  // before the pointer array itself is renewed.
  if (state->pair_offset_copies != nullptr)
    for (int w = 0; w < work.pair_offset_copy_count; ++w) renew(state, &state->pair_offset_copies[w], 0);
  work.pair_offset_copy_count = 0;
  if (!renew(state, &state->pair_offset_copies, copies)) return false;
  work.pair_offset_copy_count = copies;
  for (int w = 0; w < copies; ++w) {
    int *&copy = state->pair_offset_copies[w];
    // Without pairs there is nothing to copy, and the worker's pair loops do not run for fewer
    // than two items, so the offsets are not read.
    if (pairs == 0) continue;
    if (!renew(state, &copy, static_cast<long long>(pairs) * families)) return false;
    std::memcpy(copy, state->pairs.offsets, sizeof(int) * pairs);
    for (int g = 0; g + 1 < families; ++g)
      std::memcpy(copy + static_cast<size_t>(g + 1) * pairs, state->groups[g].pairs.offsets, sizeof(int) * pairs);
  }
  return true;
}

}  // namespace

// The accumulator pointer is itself the array of cells; state, worker index and table come from
// the head that belongs to it. A worker writes only to its own accumulator, so counting needs no
// locks.
void accumulate_pair_table_rows(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  const int worker = head->worker->worker_index;
  RowTable *table = *head->worker->job->table_holder_1;
  RowReader *reader = table->get_reader(table, worker);
  // A worker without a reader adds no counts.
  if (reader == nullptr) return;

  const ModelBlock &model = *state->model;
  const StartingWork &work = state->starting;
  const RowLayout &layout = state->row_layout;
  const int n = model.item_count;
  const int pairs = work.pair_count;
  const int groups = source_group_count(state);
  const int32_t *levels = model.item_levels;
  // Falling back to copy 0 is harmless to the counts, since the offsets are only read during the
  // pass.
  const int copy = worker < work.pair_offset_copy_count ? worker : 0;
  const int *offsets = state->pair_offset_copies[copy];
  auto *cells = static_cast<double *>(accumulator);

  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] != 1.0) continue;
    const double f = row[layout.frequency];
    const double *items = row + layout.first_item;
    for (int i = 1; i < n; ++i) {
      const int ci = static_cast<int>(items[i]);
      // The sign is tested on the double because the cast drops the fraction and would turn -0.5
      // into category 0. A missing response drops only the pairs of that item, not the whole row.
      if (items[i] < 0.0 || ci >= levels[i]) continue;
      for (int j = 0; j < i; ++j) {
        const int cj = static_cast<int>(items[j]);
        if (items[j] < 0.0 || cj >= levels[j]) continue;
        // Rows are categories of item j and the row length is the level count of item i. With 3
        // levels for item i, category 1 of j and category 2 of i fall in cell 1 * 3 + 2 = 5 of the
        // pair's table.
        cells[offsets[pair_number(i, j)] + cj * levels[i] + ci] += f;
      }
    }
    if (groups == 1 || layout.group < 0) continue;
    const int g = static_cast<int>(row[layout.group]);
    // Written as a negated comparison so that a NaN group number is rejected too. The row has
    // already been counted in the pooled tables by then.
    if (!(row[layout.group] >= 0.0) || g >= groups) continue;
    const int *position = work.group_category_position[g];
    const int32_t *present = model.groups[g].present_counts;
    // Offsets in this block count from the start of the group's own cells, so the group base has
    // to be added separately, as the next line does.
    const int *group_offsets = offsets + static_cast<size_t>(g + 1) * pairs;
    double *group_cells = cells + state->group_cell_base[g];
    for (int i = 1; i < n; ++i) {
      if (items[i] < 0.0 || static_cast<int>(items[i]) >= levels[i]) continue;
      const int pi = position[work.category_start[i] + static_cast<int>(items[i])];
      if (pi < 0) continue;
      for (int j = 0; j < i; ++j) {
        if (items[j] < 0.0 || static_cast<int>(items[j]) >= levels[j]) continue;
        const int pj = position[work.category_start[j] + static_cast<int>(items[j])];
        if (pj < 0) continue;
        // The row length here is the number of present categories of item i, not its level count,
        // matching the layout built from the present counts.
        group_cells[group_offsets[pair_number(i, j)] + pj * present[i] + pi] += f;
      }
    }
  }
  reader->reader_close(reader, 0);
}

// The length comes from the job, so pooled and group cells are added in one loop without knowing
// where one family ends.
void merge_pair_table_counts(void *destination, const void *source) {
  const RowPassJob *job = rowpass_accumulator_head(destination)->worker->job;
  const size_t cells = static_cast<size_t>(job->accumulator_bytes) / sizeof(double);
  auto *into = static_cast<double *>(destination);
  const auto *from = static_cast<const double *>(source);
  for (size_t c = 0; c < cells; ++c) into[c] += from[c];
}

int build_pair_tables(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int groups = source_group_count(state);
  StartingWork &work = state->starting;
  work.pair_count = n > 1 ? n * (n - 1) / 2 : 0;

  if (!lay_out_family(state, &state->pairs, model.item_levels, n)) return out_of_memory(state);
  // The group tables are never larger than the pooled ones; they are measured all
  // the same, as the solver's scratch must hold the largest table of any family.
  long scratch = 0;
  int largest = 0;
  for (int family = 0; family < (groups > 1 ? groups + 1 : 1); ++family) {
    const int32_t *levels = family == 0 ? model.item_levels : model.groups[family - 1].present_counts;
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j) {
        // Item j goes first because its categories form the table rows.
        const long size = polychoric_scratch_size(levels[j], levels[i]);
        if (size > scratch) scratch = size;
        const int cells = levels[i] * levels[j];
        if (cells > largest) largest = cells;
      }
  }
  state->solver_scratch_size = static_cast<int>(scratch);
  work.max_pair_cells = largest;

  long long accumulator_cells = state->pairs.total_cells;
  if (groups > 1) {
    if (!renew(state, &state->group_cell_base, groups) || !map_group_categories(state, n, groups))
      return out_of_memory(state);
    for (int g = 0; g < groups; ++g) {
      if (!lay_out_family(state, &state->groups[g].pairs, model.groups[g].present_counts, n))
        return out_of_memory(state);
      // A group's base is the sum of all cells before it. With 26 pooled cells and 20 in group 0,
      // the bases are 26 and 46.
      state->group_cell_base[g] = static_cast<int>(accumulator_cells);
      accumulator_cells += state->groups[g].pairs.total_cells;
    }
  }
  // Each family passed this limit alone, but their sum can still exceed it, and the byte count
  // below must fit 32 bits.
  if (accumulator_cells > INT32_MAX / static_cast<long long>(sizeof(double))) return out_of_memory(state);

  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  // The worker count is needed before the pass starts, as the offset copies must be ready when the
  // workers run.
  const int workers = count_pass_workers(rowpass, &state->pattern_table);
  if (workers < 0 || !copy_offsets_per_worker(state, workers, groups)) return out_of_memory(state);

  RowPassJob &job = state->pair_job;
  // Clears what an earlier pass left in the job, so the fields not set below start at zero.
  job = RowPassJob{};
  job.accumulator_bytes = static_cast<int32_t>(accumulator_cells * static_cast<long long>(sizeof(double)));
  job.context = state;
  job.module = rowpass;
  job.table_holder_1 = &state->pattern_table;
  job.table_holder_1_used = 1;
  job.worker = accumulate_pair_table_rows;
  job.merge = merge_pair_table_counts;
  if (rowpass->run_pass(&job) != ROWPASS_OK || job.merged_result == nullptr) {
    rowpass->end_pass(&job);
    return out_of_memory(state);
  }
  // The merged cells belong to the pass, so they are copied into the family tables before the pass
  // is ended.
  const auto *merged = static_cast<const double *>(job.merged_result);
  if (state->pairs.total_cells > 0)
    std::memcpy(state->pairs.cells, merged, sizeof(double) * state->pairs.total_cells);
  if (groups > 1)
    for (int g = 0; g < groups; ++g) {
      PairTables &family = state->groups[g].pairs;
      if (family.total_cells > 0)
        std::memcpy(family.cells, merged + state->group_cell_base[g], sizeof(double) * family.total_cells);
    }
  rowpass->end_pass(&job);
  return 0;
}
