/* Item-pair tables by threaded passes over the pattern table. Every worker counts
   its share of the patterns into its own accumulator (pooled cells first, then each
   group's cells from the group's base) and the merge adds accumulators cell by
   cell. One pass counts a slice of the pairs, as many as keep a worker's counts
   within a cache-sized bound; many items take several passes. The read-only
   offset tables are copied once per worker of the pass, not once per pattern row. */
#include "engine/prepare/pair_tables.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/prepare/pair_counts.h"
#include "engine/prepare/polychoric.h"
#include "engine/state/group_source.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/pass_workers.h"
#include "engine/state/report_message.h"
#include "include/item_records.h"

namespace {

/* Bytes of one worker's counts in one pass: they stay in its core's cache, and all
   the workers' together stay small however many pairs there are. */
constexpr long long PAIR_SLICE_BYTES = 1ll << 20;

int out_of_memory(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

/* Offsets, ends and total of one table family; false when memory ran out or the
   cell count does not fit an int. */
bool lay_out_family(EngineState *state, PairTables *family, const int32_t *levels, int n) {
  const int pairs = n * (n - 1) / 2;
  if (!renew(state, &family->offsets, pairs) || !renew(state, &family->ends, pairs)) return false;
  long long total = 0;
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      const int p = pair_number(i, j);
      const long long cells = static_cast<long long>(levels[i]) * levels[j];
      family->offsets[p] = static_cast<int>(total);
      family->ends[p] = static_cast<int>(total + cells - 1);
      total += cells;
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
  for (int i = 0; i < n; ++i) work.category_start[i + 1] = work.category_start[i] + levels[i];
  if (!renew(state, &work.group_category_position, groups)) return false;
  for (int g = 0; g < groups; ++g) {
    int *&map = work.group_category_position[g];
    map = nullptr;
    if (!renew(state, &map, work.category_start[n])) return false;
    const GroupRecord &record = state->model->groups[g];
    for (int i = 0; i < n; ++i) {
      int *item_map = map + work.category_start[i];
      for (int c = 0; c < levels[i]; ++c) item_map[c] = -1;
      for (int position = 0; position < record.present_counts[i]; ++position) {
        const int c = record.present_categories[i][position];
        if (c >= 0 && c < levels[i]) item_map[c] = position;
      }
    }
  }
  return true;
}

bool copy_offsets_per_worker(EngineState *state, int workers, int groups) {
  StartingWork &work = state->starting;
  const int pairs = work.pair_count;
  const int families = 1 + (groups > 1 ? groups : 0);
  // At least one copy, so that a worker index beyond the count still finds one.
  const int copies = workers > 0 ? workers : 1;
  if (state->pair_offset_copies != nullptr)
    for (int w = 0; w < work.pair_offset_copy_count; ++w) renew(state, &state->pair_offset_copies[w], 0);
  work.pair_offset_copy_count = 0;
  if (!renew(state, &state->pair_offset_copies, copies)) return false;
  work.pair_offset_copy_count = copies;
  for (int w = 0; w < copies; ++w) {
    int *&copy = state->pair_offset_copies[w];
    if (pairs == 0) continue;
    if (!renew(state, &copy, static_cast<long long>(pairs) * families)) return false;
    std::memcpy(copy, state->pairs.offsets, sizeof(int) * pairs);
    for (int g = 0; g + 1 < families; ++g)
      std::memcpy(copy + static_cast<size_t>(g + 1) * pairs, state->groups[g].pairs.offsets, sizeof(int) * pairs);
  }
  return true;
}

/* First cell of item i's pairs in a family: its pairs (i, 0..i-1) follow those of
   the items before it. */
long long item_first_cell(const PairTables &family, int i, int n) {
  return i < n ? family.offsets[pair_number(i, 0)] : family.total_cells;
}

const PairTables &family_of(const EngineState *state, int f) { return f == 0 ? state->pairs : state->groups[f - 1].pairs; }

/* The end of the slice from item `first`: as many items as fit `limit` cells over
   all families, and at least one; -1 when one pass would not fit an int's bytes. */
int next_slice_end(const EngineState *state, int families, int first, long long limit) {
  const int n = state->model->item_count;
  int end = first;
  long long cells = 0;
  while (end < n) {
    long long item_cells = 0;
    for (int f = 0; f < families; ++f)
      item_cells += item_first_cell(family_of(state, f), end + 1, n) - item_first_cell(family_of(state, f), end, n);
    if (end > first && cells + item_cells > limit) break;
    cells += item_cells;
    ++end;
  }
  return cells > INT32_MAX / static_cast<long long>(sizeof(double)) ? -1 : end;
}

/* One pass counting the pairs of items [first, end) and copying the counts into
   the families' cell arrays; 0, or nonzero when the pass failed. */
int count_slice(EngineState *state, int families, int first, int end) {
  const int n = state->model->item_count;
  StartingWork &work = state->starting;
  work.slice_first_item = first;
  work.slice_end_item = end;
  long long accumulator_cells = 0;
  for (int f = 0; f < families; ++f) {
    const PairTables &family = family_of(state, f);
    work.slice_first_cell[f] = static_cast<int>(item_first_cell(family, first, n));
    if (f > 0) state->group_cell_base[f - 1] = static_cast<int>(accumulator_cells);
    accumulator_cells += item_first_cell(family, end, n) - work.slice_first_cell[f];
  }

  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  RowPassJob &job = state->pair_job;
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
    return 1;
  }
  const auto *merged = static_cast<const double *>(job.merged_result);
  for (int f = 0; f < families; ++f) {
    const PairTables &family = family_of(state, f);
    const long long cells = item_first_cell(family, end, n) - work.slice_first_cell[f];
    if (cells > 0) std::memcpy(family.cells + work.slice_first_cell[f], merged, sizeof(double) * cells);
    merged += cells;
  }
  rowpass->end_pass(&job);
  return 0;
}

}  // namespace

void accumulate_pair_table_rows(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *state = static_cast<EngineState *>(head->context);
  const int worker = head->worker->worker_index;
  RowTable *table = *head->worker->job->table_holder_1;
  RowReader *reader = table->get_reader(table, worker);
  if (reader == nullptr) return;

  const ModelBlock &model = *state->model;
  const StartingWork &work = state->starting;
  const RowLayout &layout = state->row_layout;
  const int pairs = work.pair_count;
  const int groups = source_group_count(state);
  const int32_t *levels = model.item_levels;
  const int copy = worker < work.pair_offset_copy_count ? worker : 0;
  const int *offsets = state->pair_offset_copies[copy];
  auto *cells = static_cast<double *>(accumulator);
  const int first = work.slice_first_item, end = work.slice_end_item;
  const int pooled_start = work.slice_first_cell[0];

  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    if (row[ROW_USED] != 1.0) continue;
    const double f = row[layout.frequency];
    const double *items = row + layout.first_item;
    for (int i = first; i < end; ++i) {
      const int ci = static_cast<int>(items[i]);
      if (items[i] < 0.0 || ci >= levels[i]) continue;
      for (int j = 0; j < i; ++j) {
        const int cj = static_cast<int>(items[j]);
        if (items[j] < 0.0 || cj >= levels[j]) continue;
        cells[offsets[pair_number(i, j)] - pooled_start + cj * levels[i] + ci] += f;
      }
    }
    if (groups == 1 || layout.group < 0) continue;
    const int g = static_cast<int>(row[layout.group]);
    if (!(row[layout.group] >= 0.0) || g >= groups) continue;
    const int *position = work.group_category_position[g];
    const int32_t *present = model.groups[g].present_counts;
    const int *group_offsets = offsets + static_cast<size_t>(g + 1) * pairs;
    double *group_cells = cells + state->group_cell_base[g];
    const int group_start = work.slice_first_cell[g + 1];
    for (int i = first; i < end; ++i) {
      if (items[i] < 0.0 || static_cast<int>(items[i]) >= levels[i]) continue;
      const int pi = position[work.category_start[i] + static_cast<int>(items[i])];
      if (pi < 0) continue;
      for (int j = 0; j < i; ++j) {
        if (items[j] < 0.0 || static_cast<int>(items[j]) >= levels[j]) continue;
        const int pj = position[work.category_start[j] + static_cast<int>(items[j])];
        if (pj < 0) continue;
        group_cells[group_offsets[pair_number(i, j)] - group_start + pj * present[i] + pi] += f;
      }
    }
  }
  reader->reader_close(reader, 0);
}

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
        const long size = polychoric_scratch_size(levels[j], levels[i]);
        if (size > scratch) scratch = size;
        const int cells = levels[i] * levels[j];
        if (cells > largest) largest = cells;
      }
  }
  state->solver_scratch_size = static_cast<int>(scratch);
  work.max_pair_cells = largest;

  const int families = 1 + (groups > 1 ? groups : 0);
  if (!renew(state, &work.slice_first_cell, families)) return out_of_memory(state);
  if (groups > 1) {
    if (!renew(state, &state->group_cell_base, groups) || !map_group_categories(state, n, groups))
      return out_of_memory(state);
    for (int g = 0; g < groups; ++g)
      if (!lay_out_family(state, &state->groups[g].pairs, model.groups[g].present_counts, n))
        return out_of_memory(state);
  }

  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  const int workers = count_pass_workers(rowpass, &state->pattern_table);
  if (workers < 0 || !copy_offsets_per_worker(state, workers, groups)) return out_of_memory(state);

  // Whole frequencies are counted exactly from bit sets of the rows; others by the
  // pass, whose sums of doubles follow the row order.
  const int exact = count_pairs_exactly(state);
  if (exact < 0) return out_of_memory(state);
  if (exact > 0) return 0;
  const long long slice_limit = PAIR_SLICE_BYTES / static_cast<long long>(sizeof(double));
  int first = 1;
  do {
    const int end = next_slice_end(state, families, first, slice_limit);
    if (end < 0 || count_slice(state, families, first, end) != 0) return out_of_memory(state);
    first = end;
  } while (first < n);
  return 0;
}
