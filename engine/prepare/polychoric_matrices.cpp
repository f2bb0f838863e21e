/* Polychoric matrices: one task per distinct item-pair table, solved in a row pass
   whose accumulators serve as the workers' scratch, and its outcome shared by every
   pair of every family with that table. Each outcome is written by the one worker
   that solves it, so the matrices do not depend on how the tasks are split;
   messages follow afterwards in pair order. */
#include "engine/prepare/polychoric_matrices.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/prepare/distinct_pair_tables.h"
#include "engine/prepare/pair_tables.h"
#include "engine/prepare/polychoric.h"
#include "engine/state/group_source.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "include/item_records.h"
#include "include/missing_values.h"

namespace {

constexpr uint32_t MSG_POLYCHORIC_BOUND = 0x863ff8dcu;
constexpr uint32_t MSG_POLYCHORIC_BOUND_GROUP = 0x863ff8ddu;
constexpr uint32_t MSG_EMPTY_CATEGORIES_DROPPED = 0x863ff927u;
constexpr int MAX_ITERATIONS = 100;
// The solver compares these limits with the largest change of a parameter in one step, taken
// relative to the parameter's size, or absolute where that size is below 0.01. A pooled table must
// settle ten times more closely than a group's.
constexpr double POOLED_TOLERANCE = 0.001;
constexpr double GROUP_TOLERANCE = 0.01;

/* One row of the task table: the distinct table to solve. */
enum { TASK_TABLE, TASK_COLUMNS };

// The estimate means something only with status POLYCHORIC_OK: a table refused for an empty margin
// leaves the field at its initial 0.0, which would otherwise pass for a correlation.
struct PairOutcome {
  double estimate;
  int32_t status;
  uint8_t reduced; /* empty rows or columns were dropped */
};

// Lives on the stack of solve_distinct_tables and is shared by the workers, so it must outlast the
// pass.
struct SolveContext {
  EngineState *state;
  const DistinctPairTable *tables;
  PairOutcome *outcomes; /* per distinct table */
};

/* Copies the table without its empty rows and columns into reduced; returns
   whether anything was dropped and the kept dimensions. */
bool reduce_table(const double *cells, int rows, int columns, double *reduced, int *kept_rows, int *kept_columns) {
  int out_rows = 0, out_columns = 0;
  bool dropped = false;
  for (int c = 0; c < columns; ++c) {
    double sum = 0.0;
    for (int r = 0; r < rows; ++r) sum += cells[r * columns + c];
    if (sum > 0.0) ++out_columns;
  }
  // Rows {4,0,1}, {0,0,0}, {2,0,3} have column totals 6, 0, 4, so 4, 1, 2, 3 are written as a 2 x
  // 2 table and the result is true.
  for (int r = 0; r < rows; ++r) {
    double sum = 0.0;
    for (int c = 0; c < columns; ++c) sum += cells[r * columns + c];
    if (!(sum > 0.0)) {
      dropped = true;
      continue;
    }
    // Column totals are formed again for each kept row, as there is no buffer for them. Summing
    // over dropped rows too is harmless, since nonnegative counts that total zero add nothing.
    for (int c = 0; c < columns; ++c) {
      double column_sum = 0.0;
      for (int s = 0; s < rows; ++s) column_sum += cells[s * columns + c];
      if (column_sum > 0.0) *reduced++ = cells[r * columns + c];
    }
    ++out_rows;
  }
  // The row loop notices empty rows only; an empty column shows up as a shortfall in the column
  // count.
  dropped = dropped || out_columns < columns;
  *kept_rows = out_rows;
  *kept_columns = out_columns;
  return dropped;
}

// Runs once on each worker. The accumulator holds no sums: its first max_pair_cells doubles take
// the reduced table and the rest is the solver's scratch, both overwritten by the next task.
void solve_pair_rows(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  auto *context = static_cast<SolveContext *>(head->context);
  const EngineState *state = context->state;
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table->get_reader(table, head->worker->worker_index);
  if (reader == nullptr) return;
  auto *reduced = static_cast<double *>(accumulator);
  double *scratch = reduced + state->starting.max_pair_cells;

  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    const int task = static_cast<int>(row[TASK_TABLE]);
    const DistinctPairTable &distinct = context->tables[task];
    const int family = distinct.family, i = distinct.item_i, j = distinct.item_j;
    const PairTables &tables = family_tables(state, family);
    const int32_t *levels = family_levels(state, family);
    const double *cells = tables.cells + tables.offsets[pair_number(i, j)];

    // Item j supplies the rows and item i the columns. These two variables are then overwritten
    // with the kept dimensions, which are what the solver must be given.
    int rows = levels[j], columns = levels[i];
    // The solver rejects a table with an empty row or column, so these go first. If fewer than two
    // rows or columns remain, it returns POLYCHORIC_TOO_FEW_CATEGORIES and the pair ends up
    // missing.
    const bool dropped = reduce_table(cells, levels[j], levels[i], reduced, &rows, &columns);
    // Zeroing leaves use_start at 0, so each fit begins at the solver's default correlation and
    // owes nothing to the task solved before it.
    PolychoricProblem problem{};
    problem.relative_criterion = 1;
    problem.max_iterations = MAX_ITERATIONS;
    problem.rows = rows;
    problem.columns = columns;
    problem.tolerance = family == POOLED_FAMILY ? POOLED_TOLERANCE : GROUP_TOLERANCE;
    problem.table = dropped ? reduced : cells;
    problem.scratch = scratch;
    const int status = polychoric_correlation(&problem);
    context->outcomes[task] = PairOutcome{problem.correlation, status, static_cast<uint8_t>(dropped ? 1 : 0)};
  }
  reader->reader_close(reader, 0);
}

bool append_task(RowTable *table, const double (&row)[TASK_COLUMNS]) {
  if (table->row_buffer == nullptr) return false;
  std::memcpy(table->row_buffer, row, sizeof(row));
  table->append_row(table, table->row_size, table->row_size);
  // The buffer is tested again because append_row may leave it null, which is taken as memory
  // having run out.
  return table->row_buffer != nullptr;
}

/* Solves every distinct table on the row-pass threads; false when memory ran out. */
bool solve_distinct_tables(EngineState *state, const DistinctPairTables &distinct, PairOutcome *outcomes) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  if (rowpass == nullptr) return false;
  RowTableDesc descriptor{};
  descriptor.row_bytes = descriptor.stored_row_bytes = TASK_COLUMNS * sizeof(double);
  RowTable *table = rowpass->create_row_table(rowpass, &descriptor);
  if (table == nullptr) return false;

  bool ok = true;
  for (int task = 0; ok && task < distinct.count; ++task) {
    const double row[TASK_COLUMNS] = {double(task)};
    ok = append_task(table, row);
  }
  if (ok) table->close_table(table);

  SolveContext context{state, distinct.tables, outcomes};
  RowPassJob job{};
  const long long bytes =
      (static_cast<long long>(state->starting.max_pair_cells) + state->solver_scratch_size) * sizeof(double);
  // accumulator_bytes is 32 bits wide, so the size is computed in 64 bits and an oversized one
  // stops the pass from running. With 25 cells and 185 scratch doubles it is 210 * 8 = 1680 bytes.
  ok = ok && bytes <= INT32_MAX;
  job.accumulator_bytes = static_cast<int32_t>(bytes);
  job.context = &context;
  job.module = rowpass;
  job.table_holder_2 = &table;
  job.table_holder_2_used = 1;
  job.worker = solve_pair_rows;
  ok = ok && rowpass->run_pass(&job) == ROWPASS_OK;
  // Reached on failure as well, so the job and the task table are given up whether or not the pass
  // ran.
  rowpass->end_pass(&job);
  table->destroy_table(&table);
  return ok;
}

void report_bound(EngineState *state, int family, int i, int j) {
  const char *name_i, *name_j;
  int length_i, length_j;
  item_name(state, i, &name_i, &length_i);
  item_name(state, j, &name_j, &length_j);
  if (family == POOLED_FAMILY) {
    report_message(state, SEVERITY_WARNING, MSG_POLYCHORIC_BOUND, length_i, name_i, length_j, name_j);
    return;
  }
  const ModelBlock &model = *state->model;
  GroupSource source;
  group_source(state, family, &source);
  report_message(state, SEVERITY_WARNING, MSG_POLYCHORIC_BOUND_GROUP, length_i, name_i, length_j, name_j,
                 model.group_var_name_length, model.group_var_name, source.value_length, source.value_text);
}

int out_of_memory(EngineState *state) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

}  // namespace

int compute_polychoric_matrices(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int groups = source_group_count(state);
  // A single group gets no family of its own, since the pooled matrix serves for it; three groups
  // make four families.
  const int families = 1 + (groups > 1 ? groups : 0);
  const int pairs = state->starting.pair_count;
  const long long packed = static_cast<long long>(n) * (n + 1) / 2;

  // The result matrices are obtained before any local buffer exists, so these early returns have
  // nothing to release.
  if (!renew(state, &state->polychoric, packed)) return out_of_memory(state);
  if (groups > 1)
    for (int g = 0; g < groups; ++g)
      if (!renew(state, &state->groups[g].polychoric, packed)) return out_of_memory(state);

  DistinctPairTables distinct{};
  PairOutcome *outcomes = nullptr;
  if (pairs > 0 && (!find_distinct_pair_tables(state, families, &distinct) ||
                    !renew(state, &outcomes, distinct.count) || !solve_distinct_tables(state, distinct, outcomes))) {
    renew(state, &outcomes, 0);
    release_distinct_pair_tables(state, &distinct);
    return out_of_memory(state);
  }

  bool noted = false;
  // Must advance in the order in which of_task is numbered: by family, then i, then j < i. With
  // three items, tasks 0, 1, 2 are pairs (1,0), (2,0), (2,1), and the next family starts at 3. The
  // increment stands in the loop header so that the continue for a failed pair cannot skip it.
  int task = 0;
  for (int family = POOLED_FAMILY; family + 1 < families; ++family) {
    double *matrix = family == POOLED_FAMILY ? state->polychoric : state->groups[family].polychoric;
    uint8_t &failed = family == POOLED_FAMILY ? state->polychoric_failed : state->groups[family].polychoric_failed;
    failed = 0;
    for (int i = 0; i < n; ++i) {
      matrix[static_cast<long long>(i) * (i + 1) / 2 + i] = 1.0;
      for (int j = 0; j < i; ++j, ++task) {
        const PairOutcome &outcome = outcomes[distinct.of_task[task]];
        // Tested before the status, so a pair that lost categories and then failed still brings
        // the note, which is given once per call.
        if (outcome.reduced && !noted) {
          report_message(state, SEVERITY_NOTE, MSG_EMPTY_CATEGORIES_DROPPED);
          noted = true;
        }
        // Packed lower triangle with its diagonal: element (3,1) is at 3 * 4 / 2 + 1 = 7.
        double &element = matrix[static_cast<long long>(i) * (i + 1) / 2 + j];
        if (outcome.status != POLYCHORIC_OK) {
          element = MISSING_STANDARD;
          failed = 1;
          continue;
        }
        element = outcome.estimate;
        // Exact comparison is enough: the iterations hold the correlation strictly inside the
        // bounds, so 1 and -1 come only from tables with all counts on the diagonal or
        // anti-diagonal.
        if (outcome.estimate == 1.0 || outcome.estimate == -1.0) report_bound(state, family, i, j);
      }
    }
  }
  renew(state, &outcomes, 0);
  release_distinct_pair_tables(state, &distinct);

  // The block for the polychoric table: the pooled matrix, or every group's in order.
  if (!renew(state, &state->group_polychoric, packed * groups)) return out_of_memory(state);
  // With one group the per-group matrices were not filled, so the pooled one is copied. Otherwise
  // group g starts at packed * g, for example 12 for g = 2 with three items.
  if (groups == 1) {
    std::memcpy(state->group_polychoric, state->polychoric, sizeof(double) * packed);
  } else {
    for (int g = 0; g < groups; ++g)
      std::memcpy(state->group_polychoric + packed * g, state->groups[g].polychoric, sizeof(double) * packed);
  }
  return 0;
}
