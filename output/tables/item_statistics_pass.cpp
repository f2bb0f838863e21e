/* Classical item analysis of one BY group, read from DATA= apart from the engine:
   weighted item means, item-total and item-rest correlations, Cronbach's alpha
   (source: Cronbach, 1951, Coefficient alpha and the internal structure of tests)
   and the item means within partitions of the rows ranked by total score. Two
   passes over the group: the first counts the rows of each group, the second keeps
   their totals, weights, frequencies and item values. */
#include <cmath>
#include <cstring>
#include <utility>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "include/missing_values.h"
#include "output/tables/report_tables.h"
#include "platform/mod_catcodes.h"

namespace {

enum {
  MSG_FEWER_TOTALS_GROUP = 273,
  MSG_FEWER_TOTALS = 274,
  MSG_NO_TOTAL_GROUP = 275,
  MSG_NO_TOTAL = 276,
  MSG_ITEM_NOT_NUMERIC = 277,
  MSG_NO_ROWS = 279,
  MSG_GROUP_WITHOUT_ROWS = 280,
  BIND_STORED_VALUE = 8,
  NUMERIC_BYTES = 8
};

// These index GroupRecord::stat_work. Four of the arrays hold doubles, WORK_FREQUENCIES holds
// int64_t. The row numbers in WORK_ROW_ORDER are kept as doubles too, because the sort carries
// them along as the companion of the totals.
enum { WORK_ROW_ORDER = 0, WORK_RANKS = 1, WORK_TOTALS = 2, WORK_WEIGHTS = 3, WORK_FREQUENCIES = 4, WORK_ARRAYS = 5 };

/* The pass's reader with the buffers its variables are bound to. */
struct PassReader {
  // Stays null until the host has created the reader, which is how the cleanup in
  // compute_item_statistics knows whether there is one to release.
  HostReader *reader = nullptr;
  // FREQ sits at index k and WEIGHT at k + 1 whether or not the other is in use: with 5 items they
  // are at 5 and 6.
  double *values = nullptr;    /* items, then FREQ and WEIGHT */
  char *group_value = nullptr; /* numeric: 8 bytes; character: its length, then a scratch copy */
  int group_length = 0;
  bool group_numeric = false;
};

HostPool *pool_of(ProcState *state) { return state->by_pool; }

// A count of zero still asks for one element, so a null result means that the pool failed. No
// constructor runs on the block, so T must be a plain type that can be assigned over zero bytes.
template <typename T>
T *take(ProcState *state, int64_t count) {
  HostPool *pool = pool_of(state);
  const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(T);
  return static_cast<T *>(pool->pool_alloc(pool, bytes, ALLOC_ZEROED));
}

// Null is accepted, so callers need not test first. The caller's pointer is not cleared and must
// be replaced or reset before it is used again.
void give_back(ProcState *state, void *block) {
  if (block != nullptr) pool_of(state)->pool_free(pool_of(state), block);
}

// A group count above 1 without a group array is handled as one group, so no group index ever
// reaches a null array.
bool several_groups(const ProcState *state) {
  return state->group_model.group_count > 1 && state->group_model.groups != nullptr;
}

int group_total(const ProcState *state) { return several_groups(state) ? state->group_model.group_count : 1; }

/* Group arguments of the messages: the group variable's name, then the value text. */
void group_message(ProcState *state, int number, const GroupRecord &group) {
  const ModelBlock &block = state->model_block;
  host_message(PROC_MESSAGE_CATALOGUE, number, block.group_var_name_length, block.group_var_name, group.value_length,
               group.value_text);
}

/* Message counts fit an int; a count beyond that shows as the largest int. */
int as_int(int64_t count) { return count > INT32_MAX ? INT32_MAX : static_cast<int>(count); }

// On false, whatever was already obtained stays in out, and compute_item_statistics releases it. A
// variable number of -1 means that the role is not used.
bool open_reader(ProcState *state, PassReader *out) {
  HostDataSet *data = state->options.data;
  const int k = state->item_count;
  const bool freq = state->freq_variable != -1;
  const bool weight = state->weight_variable != -1;
  const bool group = state->group_variable != -1;
  const int variables = k + (freq ? 1 : 0) + (weight ? 1 : 0) + (group ? 1 : 0);
  out->values = take<double>(state, k + 2);
  if (out->values == nullptr) return false;
  for (int j = 0; j < k; ++j) {
    HostVarInfo *info = nullptr;
    host_describe_variable(data, state->item_variable_numbers[j], &info);
    // The pointer is nulled before each call, so an item the host gives no description for is
    // refused in the same way as a character item.
    if (info == nullptr || info->type != HOST_VAR_NUMERIC) {
      const NameEntry &name = state->roles.var.names[j];
      host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEM_NOT_NUMERIC, name.length, name.text);
      return false;
    }
  }
  if (group) {
    HostVarInfo *info = nullptr;
    host_describe_variable(data, state->group_variable, &info);
    if (info == nullptr) return false;
    out->group_numeric = info->type == HOST_VAR_NUMERIC;
    // This length sizes the buffer and the binding and is the offset of the scratch copy in
    // find_group: a 12-byte variable has its value in bytes 0 to 11 and the copy from byte 12.
    out->group_length = out->group_numeric ? NUMERIC_BYTES : info->length;
    /* Two copies: the value as read, and its left-justified copy for the search. */
    out->group_value = take<char>(state, 2 * static_cast<int64_t>(out->group_length) + 1);
    if (out->group_value == nullptr) return false;
  }
  // The variable count must agree with the bindings made below, so a new role has to be added both
  // to the count and to the bind steps.
  if (host_create_reader(data, variables, &out->reader) != 0 || out->reader == nullptr) return false;
  // Variables are bound by address: each fetch writes straight into these buffers, so they must
  // not move or be released while the reader exists.
  for (int j = 0; j < k; ++j)
    host_bind_variable(out->reader, state->item_variable_numbers[j], 0, &out->values[j], NUMERIC_BYTES,
                       BIND_STORED_VALUE, 0, 0);
  if (freq)
    host_bind_variable(out->reader, state->freq_variable, 0, &out->values[k], NUMERIC_BYTES, BIND_STORED_VALUE, 0, 0);
  if (weight)
    host_bind_variable(out->reader, state->weight_variable, 0, &out->values[k + 1], NUMERIC_BYTES, BIND_STORED_VALUE,
                       0, 0);
  if (group)
    host_bind_variable(out->reader, state->group_variable, 0, out->group_value, out->group_length, BIND_STORED_VALUE,
                       0, 0);
  host_ds_end_setup(data);
  host_reader_end_setup(out->reader);
  return true;
}

/* A row that passes the filter: its group (0 with one group), frequency and weight. */
struct Row {
  int group;
  int64_t frequency;
  // FREQ times WEIGHT: a row with frequency 3 and weight 0.5 enters the weighted sums with 1.5.
  double weight;
};

/* The group of the observation just read, or -1 when it matches none (both passes
   skip it alike). */
int find_group(const ProcState *state, PassReader &pass) {
  // With one group the value of the group variable is not compared at all; filter_row has already
  // dropped the rows where it is missing.
  if (!several_groups(state)) return 0;
  const GroupModel &model = state->group_model;
  if (pass.group_numeric) {
    double value;
    // The value is copied out because the buffer is a char array, through which a double may not
    // be read directly. The match below is exact equality, without tolerance.
    std::memcpy(&value, pass.group_value, sizeof value);
    for (int g = 0; g < model.group_count; ++g)
      if (model.groups[g].numeric_value == value) return g;
    return -1;
  }
  // Only the second half of the buffer is changed, so the bound half keeps the value as it was
  // read.
  char *justified = pass.group_value + pass.group_length;
  std::memcpy(justified, pass.group_value, static_cast<size_t>(pass.group_length));
  justify_text(justified, pass.group_length, 'l', nullptr, nullptr);
  for (int g = 0; g < model.group_count; ++g)
    if (wzstcom_(justified, pass.group_length, model.groups[g].value_text, model.groups[g].value_length) == 0)
      return g;
  return -1;
}

// Decides whether a row counts and fills row for the visitor. Both passes go through this same
// test, so that the second finds the rows the first counted. On false, row may be partly filled
// and must not be used.
bool filter_row(const ProcState *state, PassReader &pass, Row *row) {
  const int k = state->item_count;
  row->frequency = 1;
  row->weight = 1.0;
  const bool freq = state->freq_variable != -1;
  const bool weight = state->weight_variable != -1;
  if (freq || weight) {
    if (freq) {
      // The fraction is cut off: 2.7 counts as 2, while 0.4 becomes 0 and the row is dropped. The
      // range has to be tested before the cast, since converting a double that does not fit an
      // int64_t is undefined.
      const double value = pass.values[k];
      /* Missing counts as 0; a value the levels module finds unusable (infinite or
         beyond what the counts hold) skips the row as it skips the observation. */
      row->frequency =
          is_missing(value) || !(value >= 1.0) || !(value <= LEVELS_LARGEST_FREQUENCY) ? 0 : static_cast<int64_t>(value);
    }
    if (row->frequency <= 0) return false;
    double w = weight ? pass.values[k + 1] : 1.0;
    if (is_missing(w)) w = 0.0;
    // Written as a negation so that a NaN fails as well. A kept row thus adds a positive amount to
    // the weight sum that finish_groups divides by.
    if (!(w > 0.0) || std::isinf(w)) return false;
    row->weight = static_cast<double>(row->frequency) * w;
  }
  // One missing item drops the whole row, so all items, totals and rest scores of a group rest on
  // the same rows.
  for (int j = 0; j < k; ++j)
    if (is_missing(pass.values[j])) return false;
  // This applies with a single group as well: a row whose group value is missing is left out even
  // though find_group would put it in group 0.
  if (state->group_variable != -1) {
    if (pass.group_numeric) {
      double value;
      std::memcpy(&value, pass.group_value, sizeof value);
      if (is_missing(value)) return false;
    } else if (wzstrip_(pass.group_value, pass.group_length) == 0) {
      /* An all-blank value is the missing character value. */
      return false;
    }
  }
  row->group = find_group(state, pass);
  return row->group >= 0;
}

/* Reads the BY group from its start; calls visit(row) for each row that passes. */
template <typename Visit>
bool read_rows(ProcState *state, PassReader &pass, Visit visit) {
  HostDataSet *data = state->options.data;
  // Going back to the start is what allows the same BY group to be read twice with one reader.
  host_reposition(data, 'B');
  HostReadFrame frame{data, pass.reader};
  Row row{};
  while (host_read_next(&frame) == HOST_READ_OBSERVATION) {
    host_fetch_observation(pass.reader, nullptr);
    if (filter_row(state, pass, &row)) visit(row);
  }
  // The loop ends in the same way at the end of the group and on a read error; only the status
  // tells them apart. After an error the visits already made stand, so the caller has to discard
  // what they gathered.
  if (data->status != 0) {
    host_io_status(&frame, data->status, HOST_IO_READ);
    return false;
  }
  return true;
}

/* Takes the item arrays anew; a second pass in the same group returns the first's. */
bool take_item_arrays(ProcState *state, ItemRecord *items, int64_t rows, int partitions) {
  // All three pointers of an item are replaced before the check, so a failed request never leaves
  // a pointer to a block that was given back.
  for (int j = 0; j < state->item_count; ++j) {
    ItemRecord &item = items[j];
    give_back(state, item.partition_means);
    give_back(state, item.row_values);
    give_back(state, item.row_rest_scores);
    item.partition_means = take<double>(state, partitions);
    item.row_values = take<double>(state, rows);
    item.row_rest_scores = take<double>(state, rows);
    // During the second pass these two fields are running weighted sums; finish_groups divides
    // them into means.
    item.item_mean = item.rest_mean = 0.0;
    if (item.partition_means == nullptr || item.row_values == nullptr || item.row_rest_scores == nullptr) return false;
  }
  return true;
}

// Sizes the five arrays by the first pass's row count. On failure the arrays already taken stay in
// their slots, where give_back_work finds them.
bool take_work_arrays(ProcState *state, GroupRecord &group) {
  const int64_t n = group.stat_row_count;
  group.stat_work[WORK_ROW_ORDER] = take<double>(state, n);
  group.stat_work[WORK_RANKS] = take<double>(state, n);
  group.stat_work[WORK_TOTALS] = take<double>(state, n);
  group.stat_work[WORK_WEIGHTS] = take<double>(state, n);
  group.stat_work[WORK_FREQUENCIES] = take<int64_t>(state, n);
  for (void *array : group.stat_work)
    if (array == nullptr) return false;
  return true;
}

// Clearing each slot lets this run again on the same group without releasing a block twice.
void give_back_work(ProcState *state, GroupRecord &group) {
  for (void *&array : group.stat_work) {
    give_back(state, array);
    array = nullptr;
  }
}

// Not for WORK_FREQUENCIES, whose elements are int64_t and have to be cast separately.
double *work(GroupRecord &group, int which) { return static_cast<double *>(group.stat_work[which]); }

/* Per group while pass 2 runs: the weighted sums of the means. */
struct GroupSums {
  double weight = 0.0;
  double weighted_total = 0.0;
  double mean_total = 0.0;
  // The next free position in the group's arrays; when the second pass ends it is the number of
  // rows stored.
  int64_t next_row = 0;
};

// Expects item_mean and rest_mean to be finished means, and the totals in row order so that index
// r is the same row in the totals, weights and item arrays.
void correlations_and_alpha(ProcState *state, GroupRecord &group, ItemRecord *items, double mean_total) {
  const int k = state->item_count;
  const int64_t n = group.stat_row_count;
  const double *totals = work(group, WORK_TOTALS);
  const double *weights = work(group, WORK_WEIGHTS);
  double sst = 0.0;
  // The sums of squares and products are not divided by a weight sum, because that divisor would
  // cancel in the ratios below.
  for (int64_t r = 0; r < n; ++r) sst += weights[r] * (totals[r] - mean_total) * (totals[r] - mean_total);
  double ssx_sum = 0.0;
  for (int j = 0; j < k; ++j) {
    ItemRecord &item = items[j];
    double ssx = 0.0, sxt = 0.0, ssr = 0.0, sxr = 0.0;
    for (int64_t r = 0; r < n; ++r) {
      const double dx = item.row_values[r] - item.item_mean;
      const double dt = totals[r] - mean_total;
      // The rest score is the total without the item itself, so this correlation is not raised by
      // the item's own share in the total.
      const double dr = item.row_rest_scores[r] - item.rest_mean;
      ssx += weights[r] * dx * dx;
      sxt += weights[r] * dt * dx;
      ssr += weights[r] * dr * dr;
      sxr += weights[r] * dr * dx;
    }
    ssx_sum += ssx;
    // An item with the same value in all rows has ssx 0 and no correlation; missing is stored in
    // place of a division by zero.
    item.item_total_correlation = sst == 0.0 || ssx == 0.0 ? MISSING_STANDARD : sxt / std::sqrt(ssx * sst);
    item.adjusted_item_total_correlation = ssr == 0.0 || ssx == 0.0 ? MISSING_STANDARD : sxr / std::sqrt(ssr * ssx);
  }
  // With 3 items, an item sum of 6 and a total of 12, alpha is 3 * (1 - 0.5) / 2 = 0.75. The
  // division needs at least two items, which compute_item_statistics checks on entry.
  group.alpha = sst == 0.0 ? MISSING_STANDARD : k * (1.0 - ssx_sum / sst) / (k - 1);
}

// Runs after the sort: WORK_TOTALS must hold the sorted totals and WORK_ROW_ORDER the row each
// came from. WORK_RANKS is overwritten here.
bool partition_means(ProcState *state, GroupRecord &group, ItemRecord *items) {
  const int p_count = group.stat_partition_count;
  give_back(state, group.partition_frequency_sums);
  give_back(state, group.partition_weight_sums);
  group.partition_frequency_sums = take<double>(state, p_count);
  group.partition_weight_sums = take<double>(state, p_count);
  if (group.partition_frequency_sums == nullptr || group.partition_weight_sums == nullptr) return false;
  const int64_t n = group.stat_row_count;
  const double *order = work(group, WORK_ROW_ORDER);
  double *ranks = work(group, WORK_RANKS);
  const double *weights = work(group, WORK_WEIGHTS);
  const auto *frequencies = static_cast<const int64_t *>(group.stat_work[WORK_FREQUENCIES]);
  const double *sorted = work(group, WORK_TOTALS);
  const int ties = state->model_block.itemstat_ties;
  assign_ranks_with_ties(ties, sorted, ranks, n);
  // Dense ranks end at the number of distinct totals, the other kinds at no more than n. The
  // divisor must follow the same scale, or the upper partitions would stay empty.
  const double m = static_cast<double>(ties == TIES_DENSE ? group.stat_distinct_totals : n);
  for (int j = 0; j < state->item_count; ++j)
    for (int p = 0; p < p_count; ++p) items[j].partition_means[p] = 0.0;
  for (int64_t i = 0; i < n; ++i) {
    // Position i is in sorted order, as are the ranks; q is the row it came from, and weights,
    // frequencies and item values are indexed by row.
    const auto q = static_cast<int64_t>(order[i]);
    // With 7 rows and 4 partitions, ranks 1, 4 and 7 give 0.5, 2 and 3.5, so partitions 0, 2 and
    // 3. Dividing by m + 1 keeps the highest rank below p_count, and so the index inside the
    // arrays.
    const int p = static_cast<int>(std::floor(p_count * ranks[i] / (m + 1.0)));
    group.partition_frequency_sums[p] += static_cast<double>(frequencies[q]);
    group.partition_weight_sums[p] += weights[q];
    for (int j = 0; j < state->item_count; ++j) items[j].partition_means[p] += weights[q] * items[j].row_values[q];
  }
  for (int j = 0; j < state->item_count; ++j)
    for (int p = 0; p < p_count; ++p) {
      // Ties can leave a partition empty: ranks 2.5 four times, 5 and 6 with 3 partitions give
      // 7.5/7, 15/7 and 18/7, so nothing falls in partition 0 and its means are missing.
      const double w = group.partition_weight_sums[p];
      items[j].partition_means[p] = w == 0.0 ? MISSING_STANDARD : items[j].partition_means[p] / w;
    }
  return true;
}

/* The statistics proper, once both passes have filled the groups' arrays; the
   result of the last sort, or 1 when no group is left. */
int finish_groups(ProcState *state, GroupSums *sums) {
  const int groups = group_total(state);
  const bool several = several_groups(state);
  const int requested = state->model_block.itemstat_partitions;
  int result = 0;
  bool any = false;
  for (int g = 0; g < groups; ++g) {
    GroupRecord &group = *item_statistics_group(state, g);
    // A skipped group may have no work arrays, so this test must come before anything reads them.
    if (group.stat_skip) continue;
    ItemRecord *items = item_statistics_items(state, g);
    const int64_t n = group.stat_row_count;
    for (int j = 0; j < state->item_count; ++j) {
      // The means must be complete before correlations_and_alpha takes deviations from them.
      items[j].item_mean /= sums[g].weight;
      items[j].rest_mean /= sums[g].weight;
    }
    sums[g].mean_total = sums[g].weighted_total / sums[g].weight;

    /* Sorting first gives the distinct totals without comparing every pair of rows. */
    double *order = work(group, WORK_ROW_ORDER);
    double *sorted = work(group, WORK_TOTALS);
    for (int64_t r = 0; r < n; ++r) order[r] = static_cast<double>(r);
    // The slot for the ranks is free until partition_means fills it, so it holds the unsorted
    // totals in the meantime.
    double *totals_in_row_order = work(group, WORK_RANKS);
    std::memcpy(totals_in_row_order, sorted, static_cast<size_t>(n) * sizeof(double));
    // The row numbers move along with the totals: totals 9, 4, 6 become 4, 6, 9 and the order
    // becomes 1, 2, 0.
    result = sort_doubles_with_companion(sorted, order, 0, static_cast<int>(n - 1));
    int64_t distinct = n > 0 ? 1 : 0;
    for (int64_t i = 1; i < n; ++i)
      if (sorted[i] != sorted[i - 1]) ++distinct;
    group.stat_distinct_totals = distinct;

    group.stat_partition_count = requested;
    if (distinct < requested) {
      // Reached when the first pass counted rows but the second stored none. A single group ends
      // the analysis; with several, only this group is skipped.
      if (distinct == 0) {
        if (!several) {
          host_message(PROC_MESSAGE_CATALOGUE, MSG_NO_TOTAL);
          return 1;
        }
        group_message(state, MSG_NO_TOTAL_GROUP, group);
        group.stat_skip = 1;
        continue;
      }
      if (several) {
        const ModelBlock &block = state->model_block;
        host_message(PROC_MESSAGE_CATALOGUE, MSG_FEWER_TOTALS_GROUP, as_int(distinct), requested,
                     block.group_var_name_length, block.group_var_name, group.value_length, group.value_text,
                     as_int(distinct));
      } else {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_FEWER_TOTALS, as_int(distinct), requested, as_int(distinct));
      }
      // Asking for 10 partitions with 6 distinct totals gives 6. The item arrays were sized for
      // the requested number, so the smaller one fits.
      group.stat_partition_count = static_cast<int>(distinct);
    }

    /* The correlations read the totals in row order: swap the copies back. */
    std::swap(group.stat_work[WORK_TOTALS], group.stat_work[WORK_RANKS]);
    correlations_and_alpha(state, group, items, sums[g].mean_total);
    // Only the pointers change places. partition_means needs the sorted totals back in
    // WORK_TOTALS, and may then write the ranks over the unsorted copy.
    std::swap(group.stat_work[WORK_TOTALS], group.stat_work[WORK_RANKS]);
    if (!partition_means(state, group, items)) return 1;
    any = true;
  }
  return any ? result : 1;
}

int run_passes(ProcState *state, PassReader &pass) {
  const int groups = group_total(state);
  const bool several = several_groups(state);
  const int k = state->item_count;

  // The group records outlive this call, so counts, skip marks and alpha are reset before anything
  // can return early.
  for (int g = 0; g < groups; ++g) {
    GroupRecord &group = *item_statistics_group(state, g);
    group.stat_row_count = group.stat_distinct_totals = group.stat_frequency_sum = 0;
    group.stat_skip = 0;
    group.alpha = MISSING_STANDARD;
  }
  int64_t all_rows = 0;
  if (!read_rows(state, pass, [&](const Row &row) {
        ++item_statistics_group(state, row.group)->stat_row_count;
        ++all_rows;
      }))
    return 1;
  if (all_rows == 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_NO_ROWS);
    return 1;
  }
  const int requested = state->model_block.itemstat_partitions;
  for (int g = 0; g < groups; ++g) {
    GroupRecord &group = *item_statistics_group(state, g);
    // Only possible with several groups, since a single group without rows has already returned
    // above.
    if (group.stat_row_count == 0) {
      if (several) group_message(state, MSG_GROUP_WITHOUT_ROWS, group);
      group.stat_skip = 1;
      continue;
    }
    if (!take_item_arrays(state, item_statistics_items(state, g), group.stat_row_count, requested)) return 1;
    if (!take_work_arrays(state, group)) return 1;
  }

  GroupSums *sums = take<GroupSums>(state, groups);
  if (sums == nullptr) return 1;
  for (int g = 0; g < groups; ++g) sums[g] = GroupSums{};
  if (!read_rows(state, pass, [&](const Row &row) {
        GroupRecord &group = *item_statistics_group(state, row.group);
        GroupSums &sum = sums[row.group];
        /* A row pass 1 did not count (the data changed between the passes) is dropped. */
        if (sum.next_row >= group.stat_row_count) return;
        // The same r is used in all arrays of the group, which is what ties a total to its weight,
        // frequency and item values.
        const int64_t r = sum.next_row++;
        double total = 0.0;
        for (int j = 0; j < k; ++j) total += pass.values[j];
        work(group, WORK_TOTALS)[r] = total;
        work(group, WORK_WEIGHTS)[r] = row.weight;
        static_cast<int64_t *>(group.stat_work[WORK_FREQUENCIES])[r] = row.frequency;
        sum.weighted_total += row.weight * total;
        sum.weight += row.weight;
        ItemRecord *items = item_statistics_items(state, row.group);
        for (int j = 0; j < k; ++j) {
          const double x = pass.values[j];
          items[j].row_values[r] = x;
          // For items 3, 4 and 5 the total is 12, and the rest score stored for the first item is
          // 9.
          items[j].row_rest_scores[r] = total - x;
          items[j].item_mean += row.weight * x;
          items[j].rest_mean += row.weight * (total - x);
        }
        group.stat_frequency_sum += row.frequency;
      })) {
    give_back(state, sums);
    return 1;
  }
  for (int g = 0; g < groups; ++g) {
    GroupRecord &group = *item_statistics_group(state, g);
    // When the second pass yields fewer rows than the first, the count is lowered so that the
    // unfilled zero entries at the end do not enter the statistics.
    if (!group.stat_skip && sums[g].next_row < group.stat_row_count) group.stat_row_count = sums[g].next_row;
  }
  const int result = finish_groups(state, sums);
  give_back(state, sums);
  return result;
}

}  // namespace

// With one group the record is created on the first call and kept in the state for later ones. The
// result is null when the pool fails, so compute_item_statistics tests it once before the other
// functions dereference it.
GroupRecord *item_statistics_group(ProcState *state, int group) {
  if (several_groups(state)) return &state->group_model.groups[group];
  if (state->group_model.statistics == nullptr) state->group_model.statistics = take<GroupRecord>(state, 1);
  return state->group_model.statistics;
}

ItemRecord *item_statistics_items(ProcState *state, int group) {
  return several_groups(state) ? state->group_model.groups[group].items : state->group_model.items;
}

int compute_item_statistics(ProcState *state) {
  if (state == nullptr || state->by_pool == nullptr || state->options.data == nullptr || state->item_count < 2)
    return 1;
  if (state->group_model.items == nullptr || item_statistics_group(state, 0) == nullptr) return 1;
  PassReader pass;
  int result = open_reader(state, &pass) ? run_passes(state, pass) : 1;
  // The cleanup runs after success and failure alike. The item arrays and partition sums are not
  // released, since they hold the results.
  for (int g = 0; g < group_total(state); ++g) give_back_work(state, *item_statistics_group(state, g));
  // The reader goes before the buffers, because its variables are bound to their addresses.
  if (pass.reader != nullptr) host_release_reader(pass.reader);
  give_back(state, pass.values);
  give_back(state, pass.group_value);
  return result;
}
