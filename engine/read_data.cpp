/* read_data: walks the levels view "Initial Model", turns each observation into a
   work row, counts observations and frequencies (overall and per group), keeps the
   raw rows when scores, item fit or item statistics want them, and collapses the
   rows into distinct response patterns through a keyed table whose key is the item
   columns, the group column and the used flag. */
#include "engine/read_data.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/model_work_arrays.h"
#include "engine/report_message.h"
#include "host/api/mod_catcodes.h"

namespace {

constexpr char16_t kViewName[] = u"Initial Model";
constexpr int kViewNameLength = 13;
constexpr int kStatusUnusable = OBS_BAD_GROUP | OBS_BAD_WEIGHT | OBS_BAD_FREQ;
/* Observations are read in batches of this many rows and then collapsed one after
   another: lookups that follow each other closely overlap their cache misses. */
constexpr int kBatchRows = 32;
/* Below 2^63: every frequency under it converts to an int64_t. */
constexpr double kLargestCount = 9.2e18;

void compute_row_layout(const ModelBlock &model, RowLayout *layout) {
  const int g = model.has_group ? 1 : 0;
  const int w = model.has_weight ? 1 : 0;
  const int n = model.item_count;
  const int k = model.factor_count;
  layout->extended = (model.adaptive_quadrature || model.compute_scores || model.item_fit) ? 1 : 0;
  layout->group = g ? 4 : -1;
  layout->frequency = 4 + g;
  layout->weight = w ? 5 + g : -1;
  layout->first_item = 5 + g + w;
  layout->mixed_flag = ROW_MIXED;
  layout->pattern_probability = layout->first_item + n;
  layout->raw_score = layout->first_item + n + 1;
  layout->width = layout->first_item + n + 2;
  layout->score_block = layout->factor_matrix = layout->jacobian = -1;
  if (layout->extended) {
    layout->score_block = layout->width;
    layout->factor_matrix = layout->score_block + k;
    layout->jacobian = layout->factor_matrix + k * (k + 1) / 2;
    layout->width = layout->jacobian + 1;
  }
}

/* 0 while the responses are extreme: every present item at the same index as the
   item before it (a missing one counts as -1), and that index is 0 or the item's
   highest. */
double mixed_flag(const int32_t *codes, const int *levels, int n) {
  for (int j = 0; j < n; ++j) {
    const int32_t c = codes[j];
    if (c < 0) continue;
    if (j > 0 && c != codes[j - 1]) return 1.0;
    const int highest = levels != nullptr ? levels[j] - 1 : 0;
    if (c != 0 && c != highest) return 1.0;
  }
  return 0.0;
}

struct Reader {
  const ModelBlock &model;
  const RowLayout &layout;
  LevelsInstance *levels;
  LevelsView *view;
  int32_t *codes;  // the level index of each item of the current observation
  size_t row_bytes;
  ObservationCounts totals{};
  /* Per-group counts, kept here until the loop ends so that a failure stores
     none; multi-group models only. */
  ObservationCounts *groups;
  int group_count;

  bool valid_group(int index) const { return groups != nullptr && index >= 0 && index < group_count; }

  int level_index(int role, int index) const {
    const LevelValueRecord *value = levels->operations->get_variable(levels, view, role, index, 0);
    return value != nullptr ? value->level_index : -1;
  }
  double value_of(int role) const {
    const LevelValueRecord *value = levels->operations->get_variable(levels, view, role, 0, 0);
    return value != nullptr ? value->value : NAN;
  }

  /* Fills the row of the current observation and counts it. */
  void build_row(double *row) {
    const LevelsOperations *ops = levels->operations;
    ops->load_observation(levels, view);
    const int status = view->status;
    const bool bad_group = (status & OBS_BAD_GROUP) != 0;
    const int group = model.has_group ? level_index(ROLE_GROUP, 0) : 0;

    double f = 1.0;
    if (model.has_freq) {
      f = (status & OBS_BAD_FREQ) ? 0.0 : std::floor(value_of(ROLE_FREQ));
      /* A FREQ value the levels module let through as a NaN, or beyond what a
         64-bit count holds, adds nothing. */
      if (!(std::fabs(f) < kLargestCount)) f = 0.0;
    }
    const int64_t whole = static_cast<int64_t>(f);
    totals.observations_read += 1;
    totals.frequencies_read += whole;
    ObservationCounts *counts = nullptr;
    if (!bad_group && valid_group(group)) {
      counts = &groups[group];
      counts->observations_read += 1;
      counts->frequencies_read += whole;
    }
    const double weight = model.has_weight ? value_of(ROLE_WEIGHT) : 1.0;

    /* The level indexes first, so that the loop over the columns makes no calls. */
    const int n = model.item_count;
    for (int i = 0; i < n; ++i) codes[i] = level_index(ROLE_ITEM, i);
    double *items = row + layout.first_item;
    int present = 0;
    int64_t raw_score = 0;
    for (int i = 0; i < n; ++i) {
      const int32_t c = codes[i];
      items[i] = c;
      const bool missing = c == -1;
      present += missing ? 0 : 1;
      raw_score += missing ? 0 : c;
    }
    const bool all_missing = present == 0;
    const bool some_missing = present < n;

    const bool used = (status & kStatusUnusable) == 0 && f > 0.0 && !all_missing;
    row[ROW_USED] = used ? 1.0 : 0.0;
    if (used) {
      totals.observations_used += 1;
      totals.frequencies_used += whole;
      if (counts != nullptr) {
        counts->observations_used += 1;
        counts->frequencies_used += whole;
      }
    }
    row[ROW_RESPONSE] = (!all_missing && !(model.has_group && bad_group)) ? 1.0 : 0.0;
    const bool complete = used && !some_missing;
    row[ROW_INCOMPLETE] = complete ? 0.0 : 1.0;
    if (complete) {
      totals.complete_frequencies += whole;
      if (counts != nullptr) counts->complete_frequencies += whole;
    }
    row[layout.frequency] = f;
    if (layout.group >= 0) row[layout.group] = group;
    if (layout.weight >= 0) row[layout.weight] = weight;
    row[ROW_MIXED] = mixed_flag(codes, model.item_levels, n);
    row[layout.pattern_probability] = 1.0;
    row[layout.raw_score] = static_cast<double>(raw_score);
    if (layout.extended) {
      /* Nothing writes the score block or the factor matrix of a row buffer after
         it was zeroed; only the diagonal and the Jacobian are set. */
      const int k = model.factor_count;
      for (int d = 0; d < k; ++d) row[layout.factor_matrix + d * (d + 1) / 2 + d] = 1.0;
      row[layout.jacobian] = 1.0;
    }
  }

  /* Adds the row to its pattern record; false when memory ran out. */
  bool collapse(KeyedTable *keys, double *row) {
    void *found = nullptr;
    keys->find_record(keys, row, 0, &found);
    const double f = row[layout.frequency];
    if (found == nullptr) {
      if (layout.weight >= 0) row[layout.weight] *= f;
      return keys->insert_record(keys, row, row, 0) == KEYMAP_OK;
    }
    auto *stored = static_cast<double *>(found);
    if (stored[ROW_USED] != 1.0) return true;
    stored[layout.frequency] += f;
    if (layout.weight >= 0) stored[layout.weight] += row[layout.weight] * f;
    return true;
  }
};

bool append_row(RowTable *table, const double *row, size_t bytes) {
  if (table->row_buffer == nullptr) return false;
  std::memcpy(table->row_buffer, row, bytes);
  table->append_row(table, table->row_size, table->row_size);
  return table->row_buffer != nullptr;
}

/* The row buffer and the per-group counts go back to the pool. */
int out_of_memory(EngineState *state, double **row, ObservationCounts **group_counts) {
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  if (*row != nullptr) state->pool->pool_free(state->pool, *row);
  if (*group_counts != nullptr) state->pool->pool_free(state->pool, *group_counts);
  *row = nullptr;
  *group_counts = nullptr;
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

RowTable *create_row_table(EngineState *state, size_t row_bytes) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  if (rowpass == nullptr) return nullptr;
  RowTableDesc descriptor{};
  descriptor.row_bytes = static_cast<int32_t>(row_bytes);
  descriptor.stored_row_bytes = static_cast<int32_t>(row_bytes);
  return rowpass->create_row_table(rowpass, &descriptor);
}

KeyedTable *create_pattern_keys(EngineState *state, const RowLayout &layout, int n, size_t row_bytes) {
  auto *keymap = reinterpret_cast<KeymapModule *>(state->keymap);
  if (keymap == nullptr) return nullptr;
  KeyedTableAttributes attributes{};
  attributes.initial_slots = 256;
  attributes.growth_factor = 2;
  attributes.records_per_block = 16;
  KeyedTable *keys = keymap->create_keyed_table(keymap, &attributes, 0, 0);
  if (keys == nullptr) return nullptr;
  auto add_key = [keys](int column) {
    const KeyFieldDesc field{8, KEY_FIELD_DOUBLE, column * static_cast<int32_t>(sizeof(double))};
    keys->add_key_field(keys, &field);
  };
  for (int i = 0; i < n; ++i) add_key(layout.first_item + i);
  if (layout.group >= 0) add_key(layout.group);
  add_key(ROW_USED);
  keys->set_record_size(keys, static_cast<int32_t>(row_bytes), static_cast<int32_t>(row_bytes));
  keys->set_default_value(keys, 1.0);
  return keys;
}

void close_pattern_keys(EngineState *state) {
  if (state->pattern_walk != nullptr) state->pattern_walk->iter_close(state->pattern_walk);
  state->pattern_walk = nullptr;
  if (state->pattern_keys != nullptr) state->pattern_keys->close_keyed_table(state->pattern_keys);
  state->pattern_keys = nullptr;
}

}  // namespace

void release_pattern_keys(EngineState *state) { close_pattern_keys(state); }

int read_data(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return static_cast<int>(MSG_OUT_OF_MEMORY);
  EngineState *state = instance->state;
  const ModelBlock &model = *state->model;
  if (int status = allocate_model_work_arrays(state); status != 0) return status;

  RowLayout &layout = state->row_layout;
  compute_row_layout(model, &layout);
  const size_t row_bytes = static_cast<size_t>(layout.width) * sizeof(double);
  auto *levels = static_cast<LevelsInstance *>(model.levels);
  LevelsView *view = nullptr;
  if (levels != nullptr && levels->operations != nullptr && levels->operations->open_view != nullptr)
    view = levels->operations->open_view(levels, kViewName, kViewNameLength);
  state->view = view;
  /* The row buffer of one batch, and behind it the level indexes of one observation. */
  const size_t codes_bytes = static_cast<size_t>(model.item_count > 0 ? model.item_count : 0) * sizeof(int32_t);
  double *row =
      static_cast<double *>(state->pool->pool_alloc(state->pool, kBatchRows * row_bytes + codes_bytes, ALLOC_ZEROED));
  ObservationCounts *group_counts = nullptr;
  if (row == nullptr) return out_of_memory(state, &row, &group_counts);
  const int group_count = model.multi_group && state->groups != nullptr ? model.group_count : 0;
  if (group_count > 0) {
    const size_t bytes = static_cast<size_t>(group_count) * sizeof(ObservationCounts);
    group_counts = static_cast<ObservationCounts *>(state->pool->pool_alloc(state->pool, bytes, ALLOC_ZEROED));
    if (group_counts == nullptr) return out_of_memory(state, &row, &group_counts);
  }

  const bool keep_raw = model.compute_scores || model.item_fit || model.item_statistics;
  if (keep_raw && (state->raw_table = create_row_table(state, row_bytes)) == nullptr)
    return out_of_memory(state, &row, &group_counts);
  if ((state->pattern_keys = create_pattern_keys(state, layout, model.item_count, row_bytes)) == nullptr)
    return out_of_memory(state, &row, &group_counts);

  auto *codes = reinterpret_cast<int32_t *>(row + static_cast<size_t>(kBatchRows) * layout.width);
  Reader reader{model, layout, levels, view, codes, row_bytes, {}, group_counts, group_count};
  if (view != nullptr) {
    const LevelsOperations *ops = levels->operations;
    ops->rewind_observations(levels);
    for (bool more = true; more;) {
      int filled = 0;
      while (filled < kBatchRows && (more = ops->next_observation(levels) != 0))
        reader.build_row(row + static_cast<size_t>(filled++) * layout.width);
      for (int b = 0; b < filled; ++b) {
        double *built = row + static_cast<size_t>(b) * layout.width;
        if (state->raw_table != nullptr && !append_row(state->raw_table, built, row_bytes))
          return out_of_memory(state, &row, &group_counts);
        if (!reader.collapse(state->pattern_keys, built)) return out_of_memory(state, &row, &group_counts);
      }
    }
  }
  if (state->raw_table != nullptr) {
    state->raw_table->close_table(state->raw_table);
    state->raw_row_count = state->raw_table->row_count;
  }
  state->obs_totals = reader.totals;
  state->total_frequency = reader.totals.frequencies_used;
  for (int g = 0; g < group_count; ++g) state->groups[g].counts = group_counts[g];
  if (group_counts != nullptr) state->pool->pool_free(state->pool, group_counts);
  group_counts = nullptr;

  state->pool->pool_free(state->pool, row);
  row = nullptr;
  if ((state->pattern_table = create_row_table(state, row_bytes)) == nullptr)
    return out_of_memory(state, &row, &group_counts);
  auto *keywalk = reinterpret_cast<KeywalkModule *>(state->keywalk);
  const KeyedIteratorSource source{0, state->pattern_keys};
  if (keywalk == nullptr || (state->pattern_walk = keywalk->create_iterator(keywalk, &source, 0, 0)) == nullptr)
    return out_of_memory(state, &row, &group_counts);
  KeyedTableIterator *walk = state->pattern_walk;
  for (void *record = walk->iter_first(walk); record != nullptr; record = walk->iter_next(walk)) {
    const auto *pattern = static_cast<const double *>(record);
    if (!append_row(state->pattern_table, pattern, row_bytes)) return out_of_memory(state, &row, &group_counts);
    if (pattern[ROW_INCOMPLETE] != 0.0) continue;
    state->obs_totals.complete_patterns += 1;
    if (group_count > 0) {
      const int group = static_cast<int>(pattern[layout.group]);
      if (group >= 0 && group < group_count) state->groups[group].counts.complete_patterns += 1;
    }
  }
  state->pattern_table->close_table(state->pattern_table);
  state->pattern_count = state->pattern_table->row_count;
  close_pattern_keys(state);
  return 0;
}
