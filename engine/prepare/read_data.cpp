/* read_data: reads the levels view "Initial Model" a wave of observations at a
   time. Each observation becomes a pattern record (on the pass threads when the
   levels module reads blocks of observations, else walking the view), the
   records are counted (observations and frequencies, overall and per group), kept
   as raw rows when scores, item fit or item statistics want them, and collapsed
   by parts of their key hash into distinct response patterns, whose key is the
   item columns, the group column and the used flag. The pattern table gets one
   row per pattern in the order of its first observation. */
#include "engine/prepare/read_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine_state.h"
#include "engine/prepare/pattern_collapse.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"
#include "platform/mod_catcodes.h"

namespace {

constexpr char16_t kViewName[] = u"Initial Model";
constexpr int kViewNameLength = 13;
/* The waves hold the records of this many bytes' worth of observations (at least
   kLeastWave of them, and half as many in each of two waves, one collapsed while
   the next is made), few enough that the memory they take, given back to the heap
   before the pattern rows come, stays small; the levels module is read
   kBlockObservations at a time. */
constexpr int64_t kWaveBytes = int64_t{2} << 20;
constexpr int64_t kLeastWave = 4096;
constexpr int kBlockObservations = 512;
/* Parts of the pattern tables, each record's part kept in 16 bits. */
constexpr int kMostParts = UINT16_MAX;
/* Records up to this size are built on the stack and then stored past the caches
   when the passes run on several threads (see stream_record). */
constexpr size_t kMostStreamedRecord = 256;
constexpr int kStreamBatch = 16;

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

/* One worker's arrays for a block of observations read from the levels module. */
struct BlockArrays {
  int32_t *item_levels;
  int32_t *group_levels;
  int32_t *status;
  double *freq_values;
  double *weight_values;
};

/* A wave of observations, first .. first + count - 1, and what its passes share. */
struct Wave {
  EngineState *state;
  const ModelBlock *model;
  PatternKeying keying;
  LevelsInstance *levels;
  LevelsView *view;
  BlockArrays *arrays; /* one per worker */
  unsigned char *records;
  uint16_t *record_parts; /* the part of each record */
  uint32_t *record_hashes; /* and its hash */
  int64_t first;
  int64_t count;
  int group_count;
  bool stream_records; /* records stored past the caches */
  /* Placing the patterns in the pattern table: the observations read, scratch of
     a bit and a rank word per 64 of them, the parts of the pass and the first word
     of each part (place_parts + 1 of them). */
  int64_t observations;
  uint64_t *place_bits;
  uint32_t *place_ranks;
  int place_parts;
  int64_t *place_cuts;
};

/* A worker's accumulator, all 64-bit counts: its failures, the observation counts
   (overall, then per group), then its records in each part of the pattern tables. */
struct CountsHead {
  int64_t failures;
};

size_t counts_bytes(const Wave &wave) {
  return sizeof(CountsHead) + sizeof(ObservationCounts) * static_cast<size_t>(1 + wave.group_count) +
         sizeof(int64_t) * static_cast<size_t>(wave.state->pattern_part_count);
}

ObservationCounts *counts_of(void *accumulator) {
  return reinterpret_cast<ObservationCounts *>(static_cast<unsigned char *>(accumulator) + sizeof(CountsHead));
}

int64_t *members_of(void *accumulator, const Wave &wave) {
  return reinterpret_cast<int64_t *>(counts_of(accumulator) + 1 + wave.group_count);
}

void merge_counts(void *destination, const void *source) {
  auto *to = static_cast<int64_t *>(destination);
  const auto *from = static_cast<const int64_t *>(source);
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(destination);
  const auto words = static_cast<int64_t>(counts_bytes(*static_cast<const Wave *>(head->context)) / sizeof(int64_t));
  for (int64_t i = 0; i < words; ++i) to[i] += from[i];
}

/* The hash and part of the wave's record `index` (at `record`), counted. */
void count_record(const Wave &wave, int64_t index, unsigned char *record, int64_t *members) {
  hash_record(wave.keying, record);
  const auto *head = reinterpret_cast<const ObservationRecord *>(record);
  const int part = pattern_part_of(head->hash, wave.state->pattern_part_count);
  wave.record_parts[index] = static_cast<uint16_t>(part);
  wave.record_hashes[index] = head->hash;
  ++members[part];
}

/* A record built elsewhere stored in the wave, bypassing the caches where it can:
   the collapsing pass reads it on another thread, and a store through the cache
   would first fetch the line from the cache of the thread that read it in the
   wave before. On one thread the records stay where the collapsing finds them. */
void stream_record(const unsigned char *built, unsigned char *record, size_t bytes) {
#if defined(__SSE2__)
  if ((reinterpret_cast<uintptr_t>(record) & 15) == 0 && bytes % 16 == 0) {
    for (size_t at = 0; at < bytes; at += 16)
      _mm_stream_si128(reinterpret_cast<__m128i *>(record + at), _mm_load_si128(reinterpret_cast<const __m128i *>(built + at)));
    return;
  }
#if defined(__x86_64__)
  // Records are whole words apart.
  if ((reinterpret_cast<uintptr_t>(record) & 7) == 0 && bytes % 8 == 0) {
    for (size_t at = 0; at < bytes; at += 8) {
      long long word;
      std::memcpy(&word, built + at, sizeof word);
      _mm_stream_si64(reinterpret_cast<long long *>(record + at), word);
    }
    return;
  }
#endif
#endif
  std::memcpy(record, built, bytes);
}

/* The streamed stores made visible before the pass ends. */
void finish_streaming() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

ObservationBlock block_of(const BlockArrays &arrays, int count) {
  return ObservationBlock{count, arrays.item_levels, arrays.group_levels, arrays.freq_values, arrays.weight_values,
                          arrays.status};
}

/* The records of share `worker` of `workers` of the wave, its observations read a
   block at a time. */
void record_share(void *accumulator, const Wave &wave, int worker, int workers) {
  const int64_t begin = wave.count * worker / workers;
  const int64_t end = wave.count * (worker + 1) / workers;
  const BlockArrays &arrays = wave.arrays[worker];
  const ModelBlock &model = *wave.model;
  ObservationCounts *counts = counts_of(accumulator);
  for (int64_t at = begin; at < end; at += kBlockObservations) {
    const int count = static_cast<int>(std::min<int64_t>(kBlockObservations, end - at));
    LevelsObservationBlock read{wave.first + at, count, model.item_count, arrays.item_levels,
                                model.has_group ? arrays.group_levels : nullptr,
                                model.has_freq ? arrays.freq_values : nullptr,
                                model.has_weight ? arrays.weight_values : nullptr, arrays.status};
    if (wave.levels->operations->read_observation_block(wave.levels, wave.view, &read) != 0) {
      static_cast<CountsHead *>(accumulator)->failures += 1;
      return;
    }
    const ObservationBlock block = block_of(arrays, count);
    const size_t stride = static_cast<size_t>(wave.keying.record_bytes);
    int64_t *members = members_of(accumulator, wave);
    if (!wave.stream_records) {
      observation_records(model, wave.keying, block, 0, count, wave.first + at, wave.records + static_cast<size_t>(at) * stride,
                          stride, counts, wave.group_count);
      for (int i = 0; i < count; ++i)
        count_record(wave, at + i, wave.records + static_cast<size_t>(at + i) * stride, members);
      continue;
    }
    /* Built a batch at a time, and hashed once the batch is built, so that the
       hash's loads of a key find its byte stores done rather than wait on them. */
    alignas(16) unsigned char built[kStreamBatch * kMostStreamedRecord];
    for (int from = 0; from < count; from += kStreamBatch) {
      const int batch = std::min(kStreamBatch, count - from);
      observation_records(model, wave.keying, block, from, batch, wave.first + at + from, built, stride, counts,
                          wave.group_count);
      for (int i = 0; i < batch; ++i) {
        count_record(wave, at + from + i, built + i * stride, members);
        stream_record(built + i * stride, wave.records + static_cast<size_t>(at + from + i) * stride, stride);
      }
    }
  }
  if (wave.stream_records) finish_streaming();
}

void record_worker(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  record_share(accumulator, *static_cast<const Wave *>(head->context), head->worker->worker_index,
               head->worker->worker_count);
}

void collapse_worker(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const Wave &wave = *static_cast<const Wave *>(head->context);
  collapse_records(wave.state, wave.keying, head->worker->worker_index, wave.records, wave.record_parts,
                   wave.record_hashes, wave.count);
}

/* One pass that collapses a wave and makes the records of the next, in a buffer of
   their own: the first `parts` workers collapse a part each, the others make a
   share each of the next wave's records, whose counts the pass sums. The next
   wave comes first, so that the counts find their sizes where the other passes
   do. */
struct OverlappedWaves {
  Wave next;
  const Wave *collapsing;
  int parts;
  int record_workers;
};

void overlapped_worker(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const auto &waves = *static_cast<const OverlappedWaves *>(head->context);
  const int worker = head->worker->worker_index;
  if (worker < waves.parts) {
    const Wave &wave = *waves.collapsing;
    collapse_records(wave.state, wave.keying, worker, wave.records, wave.record_parts, wave.record_hashes, wave.count);
  } else {
    record_share(accumulator, waves.next, worker - waves.parts, waves.record_workers);
  }
}

/* Fills the wave's records by walking the view, for a levels module that reads
   no blocks; the wave ends early when the walk does. */
void walk_wave(Wave *wave, int64_t wanted, ObservationCounts *counts, int64_t *members) {
  const LevelsOperations *ops = wave->levels->operations;
  const ModelBlock &model = *wave->model;
  const BlockArrays &arrays = wave->arrays[0];
  const int n = model.item_count;
  const size_t stride = static_cast<size_t>(wave->keying.record_bytes);
  wave->count = 0;
  while (wave->count < wanted) {
    int filled = 0;
    while (filled < kBlockObservations && wave->count + filled < wanted && ops->next_observation(wave->levels) != 0) {
      ops->load_observation(wave->levels, wave->view);
      auto level = [&](int role, int index) {
        const LevelValueRecord *value = ops->get_variable(wave->levels, wave->view, role, index, 0);
        return value != nullptr ? value->level_index : -1;
      };
      auto number = [&](int role) {
        const LevelValueRecord *value = ops->get_variable(wave->levels, wave->view, role, 0, 0);
        return value != nullptr ? value->value : NAN;
      };
      arrays.status[filled] = wave->view->status;
      if (model.has_group) arrays.group_levels[filled] = level(ROLE_GROUP, 0);
      if (model.has_freq) arrays.freq_values[filled] = number(ROLE_FREQ);
      if (model.has_weight) arrays.weight_values[filled] = number(ROLE_WEIGHT);
      for (int i = 0; i < n; ++i) arrays.item_levels[static_cast<int64_t>(filled) * n + i] = level(ROLE_ITEM, i);
      ++filled;
    }
    const ObservationBlock block = block_of(arrays, filled);
    observation_records(model, wave->keying, block, 0, filled, wave->first + wave->count,
                        wave->records + static_cast<size_t>(wave->count) * stride, stride, counts, wave->group_count);
    for (int i = 0; i < filled; ++i)
      count_record(*wave, wave->count + i, wave->records + static_cast<size_t>(wave->count + i) * stride, members);
    wave->count += filled;
    if (filled < kBlockObservations) return;
  }
}

/* A pass in parts over the wave (its context, unless given, the wave); false when
   it could not run or a worker failed. */
bool run_wave_pass(Wave *wave, int parts, void (*worker)(void *), ObservationCounts *counts, int64_t *members,
                   void *context = nullptr) {
  EngineState *state = wave->state;
  RowPassJob job{};
  job.accumulator_bytes = static_cast<int32_t>(counts_bytes(*wave));
  job.context = context != nullptr ? context : wave;
  job.module = reinterpret_cast<RowpassModule *>(state->rowpass);
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = worker;
  job.merge = merge_counts;
  if (job.module->run_parts_pass(&job, parts) != ROWPASS_OK || job.merged_result == nullptr) {
    job.module->end_pass(&job);
    return false;
  }
  const bool failed = static_cast<const CountsHead *>(job.merged_result)->failures != 0;
  const ObservationCounts *merged = counts_of(job.merged_result);
  for (int g = 0; g <= wave->group_count; ++g) {
    ObservationCounts &to = counts[g];
    to.observations_read += merged[g].observations_read;
    to.observations_used += merged[g].observations_used;
    to.frequencies_read += merged[g].frequencies_read;
    to.frequencies_used += merged[g].frequencies_used;
    to.complete_frequencies += merged[g].complete_frequencies;
    to.complete_patterns += merged[g].complete_patterns;
  }
  const int64_t *merged_members = members_of(job.merged_result, *wave);
  for (int p = 0; p < state->pattern_part_count; ++p) members[p] = merged_members[p];
  job.module->end_pass(&job);
  return !failed;
}

/* Appends a record's row to the table; false when memory ran out. */
bool append_record(const Wave &wave, RowTable *table, const unsigned char *record, bool pattern) {
  if (table->row_buffer == nullptr) return false;
  record_row(*wave.model, wave.keying, wave.state->row_layout, record, pattern, static_cast<double *>(table->row_buffer));
  table->append_row(table, table->row_size, table->row_size);
  return table->row_buffer != nullptr;
}

/* What one part of the placing pass writes to: the pattern table and its counts. */
struct PlacedRows {
  const Wave *wave;
  ObservationCounts *counts;
};

int place_pattern(void *context, const unsigned char *record, int64_t position) {
  auto *placed = static_cast<PlacedRows *>(context);
  const Wave &wave = *placed->wave;
  RowTable *table = wave.state->pattern_table;
  auto *row = static_cast<double *>(table->fetch_row(table, static_cast<int32_t>(position), 0));
  if (row == nullptr) return 1;
  record_row(*wave.model, wave.keying, wave.state->row_layout, record, true, row);
  const ObservationRecord *pattern = reinterpret_cast<const ObservationRecord *>(record);
  if (pattern->incomplete != 0) return 0;
  placed->counts[0].complete_patterns += 1;
  const int group = record_group(*wave.model, wave.keying, record);
  if (wave.group_count > 0 && group >= 0 && group < wave.group_count) placed->counts[1 + group].complete_patterns += 1;
  return 0;
}

/* The patterns first observed in one part of the observations, each part's
   bounds at a multiple of 64 of them. */
void place_worker(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const Wave &wave = *static_cast<const Wave *>(head->context);
  const int part = head->worker->worker_index;
  const int64_t first_word = wave.place_cuts[part];
  const int64_t end_word = wave.place_cuts[part + 1];
  if (first_word == end_word) return;
  PlacedRows placed{&wave, counts_of(accumulator)};
  if (place_patterns(wave.state, wave.keying, first_word * 64, std::min(end_word * 64, wave.observations),
                     wave.place_bits + first_word, wave.place_ranks + first_word, place_pattern, &placed) != 0)
    static_cast<CountsHead *>(accumulator)->failures += 1;
}

RowTable *create_row_table(EngineState *state, size_t row_bytes) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  if (rowpass == nullptr) return nullptr;
  RowTableDesc descriptor{};
  descriptor.row_bytes = static_cast<int32_t>(row_bytes);
  descriptor.stored_row_bytes = static_cast<int32_t>(row_bytes);
  return rowpass->create_row_table(rowpass, &descriptor);
}

/* What read_data holds from the pool while it reads. */
struct Holdings {
  EngineState *state;
  unsigned char *records;
  uint16_t *record_parts;
  uint32_t *record_hashes;
  BlockArrays *arrays;
  int array_count;
  ObservationCounts *counts;
  int64_t *members; /* records of the wave in each part */
  uint64_t *place_bits;
  uint32_t *place_ranks;
  int64_t *place_cuts;
};

void release(Holdings *held) {
  HostPool *pool = held->state->pool;
  close_pattern_parts(held->state);
  for (int w = 0; held->arrays != nullptr && w < held->array_count; ++w) {
    BlockArrays &arrays = held->arrays[w];
    void *blocks[] = {arrays.item_levels, arrays.group_levels, arrays.status, arrays.freq_values, arrays.weight_values};
    for (void *block : blocks)
      if (block != nullptr) pool->pool_free(pool, block);
  }
  if (held->arrays != nullptr) pool->pool_free(pool, held->arrays);
  free_line_aligned(pool, held->records);
  if (held->record_parts != nullptr) pool->pool_free(pool, held->record_parts);
  held->record_parts = nullptr;
  if (held->record_hashes != nullptr) pool->pool_free(pool, held->record_hashes);
  held->record_hashes = nullptr;
  if (held->counts != nullptr) pool->pool_free(pool, held->counts);
  if (held->members != nullptr) pool->pool_free(pool, held->members);
  held->members = nullptr;
  if (held->place_bits != nullptr) pool->pool_free(pool, held->place_bits);
  if (held->place_ranks != nullptr) pool->pool_free(pool, held->place_ranks);
  if (held->place_cuts != nullptr) pool->pool_free(pool, held->place_cuts);
  held->place_bits = nullptr;
  held->place_ranks = nullptr;
  held->place_cuts = nullptr;
  held->arrays = nullptr;
  held->records = nullptr;
  held->counts = nullptr;
}

int out_of_memory(Holdings *held) {
  report_message(held->state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  release(held);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

bool allocate_arrays(EngineState *state, const ModelBlock &model, BlockArrays *arrays) {
  HostPool *pool = state->pool;
  const size_t block = kBlockObservations;
  const size_t items = static_cast<size_t>(model.item_count > 0 ? model.item_count : 0);
  arrays->item_levels = static_cast<int32_t *>(pool->pool_alloc(pool, block * std::max<size_t>(items, 1) * sizeof(int32_t), ALLOC_ZEROED));
  arrays->group_levels = static_cast<int32_t *>(pool->pool_alloc(pool, block * sizeof(int32_t), ALLOC_ZEROED));
  arrays->status = static_cast<int32_t *>(pool->pool_alloc(pool, block * sizeof(int32_t), ALLOC_ZEROED));
  arrays->freq_values = static_cast<double *>(pool->pool_alloc(pool, block * sizeof(double), ALLOC_ZEROED));
  arrays->weight_values = static_cast<double *>(pool->pool_alloc(pool, block * sizeof(double), ALLOC_ZEROED));
  return arrays->item_levels != nullptr && arrays->group_levels != nullptr && arrays->status != nullptr &&
         arrays->freq_values != nullptr && arrays->weight_values != nullptr;
}

/* Bounds of the placing pass's parts, in words of the observations, such that
   each part places about as many patterns as the next: patterns are first seen
   far more often early in the data than late, and each part writes its own rows.
   The hash spreads the patterns evenly over the tables, so the observation at a
   fraction of each table's records, averaged over the tables, is close to where
   that fraction of all patterns lies; any bounds place the same rows. */
void cut_placing_parts(const Wave &wave, int64_t words) {
  const int parts = wave.place_parts;
  const int tables = wave.state->pattern_part_count;
  wave.place_cuts[0] = 0;
  for (int p = 1; p < parts; ++p) {
    int64_t sum = 0;
    for (int t = 0; t < tables; ++t) {
      const PatternPart &part = wave.state->pattern_parts[t];
      if (part.size > 0) sum += pattern_observation(part, wave.keying, part.size * p / parts);
    }
    const int64_t word = sum / tables / 64;
    wave.place_cuts[p] = std::clamp(word, wave.place_cuts[p - 1], words);
  }
  wave.place_cuts[parts] = words;
}

/* The pattern table: a row per stored pattern in the order of its first
   observation, written on the pass threads by parts of the observations. 0, or 1
   when memory ran out. */
int place_pattern_rows(Wave *wave, Holdings *held, int parts) {
  EngineState *state = wave->state;
  RowTable *table = state->pattern_table;
  int64_t patterns = 0;
  for (int p = 0; p < state->pattern_part_count; ++p) patterns += state->pattern_parts[p].size;
  if (patterns == 0) return 0;
  if (patterns > INT32_MAX || table->append_rows(table, static_cast<int32_t>(patterns)) != ROWPASS_OK) return 1;
  wave->observations = held->counts[0].observations_read;
  const size_t words = static_cast<size_t>((wave->observations + 63) >> 6);
  HostPool *pool = state->pool;
  held->place_bits = static_cast<uint64_t *>(pool->pool_alloc(pool, sizeof(uint64_t) * words, ALLOC_ZEROED));
  held->place_ranks = static_cast<uint32_t *>(pool->pool_alloc(pool, sizeof(uint32_t) * words, ALLOC_ZEROED));
  if (held->place_bits == nullptr || held->place_ranks == nullptr) return 1;
  wave->place_bits = held->place_bits;
  wave->place_ranks = held->place_ranks;
  wave->place_parts = parts;
  if (parts > 1) {
    held->place_cuts = static_cast<int64_t *>(pool->pool_alloc(pool, sizeof(int64_t) * static_cast<size_t>(parts + 1), ALLOC_ZEROED));
    if (held->place_cuts == nullptr) return 1;
    wave->place_cuts = held->place_cuts;
    cut_placing_parts(*wave, static_cast<int64_t>(words));
  }
  table->open_row_access(table, 0);
  bool placed = true;
  if (parts > 1) {
    placed = run_wave_pass(wave, parts, place_worker, held->counts, held->members);
  } else {
    PlacedRows rows{wave, held->counts};
    placed = place_patterns(state, wave->keying, 0, wave->observations, wave->place_bits, wave->place_ranks,
                            place_pattern, &rows) == 0;
  }
  table->close_row_access(table, 0);
  return placed ? 0 : 1;
}

/* Appends the wave's observation rows to the raw table; false when memory ran out. */
bool append_wave_rows(const Wave &wave) {
  RowTable *table = wave.state->raw_table;
  for (int64_t r = 0; table != nullptr && r < wave.count; ++r)
    if (!append_record(wave, table, wave.records + static_cast<size_t>(r) * static_cast<size_t>(wave.keying.record_bytes),
                       false))
      return false;
  return true;
}

/* The waves of the levels module's blocks read and collapsed, each wave collapsed
   in the pass that makes the next one's records; `wave` holds the buffers of two
   waves of `wave_size`. False when memory ran out or a worker failed. */
bool read_overlapped_waves(Wave *wave, int64_t wave_size, int threads, Holdings *held) {
  EngineState *state = wave->state;
  const int64_t total = wave->levels->operations->group_observation_count(wave->levels);
  OverlappedWaves waves{*wave, wave, state->pattern_part_count, threads};
  waves.next.records = wave->records + static_cast<size_t>(wave_size) * static_cast<size_t>(wave->keying.record_bytes);
  waves.next.record_parts = wave->record_parts + wave_size;
  waves.next.record_hashes = wave->record_hashes + wave_size;
  int64_t *members = held->members;
  Wave current = *wave;
  current.first = 0;
  current.count = std::min(wave_size, total);
  if (current.count <= 0) return true;
  if (!run_wave_pass(&current, threads, record_worker, held->counts, members)) return false;
  for (;;) {
    if (reserve_pattern_parts(state, current.keying, members) != 0 || !append_wave_rows(current)) return false;
    waves.next.first = current.first + current.count;
    waves.next.count = std::min(wave_size, total - waves.next.first);
    if (waves.next.count <= 0) return run_wave_pass(&current, waves.parts, collapse_worker, held->counts, members);
    waves.collapsing = &current;
    if (!run_wave_pass(&current, waves.parts + threads, overlapped_worker, held->counts, members, &waves)) return false;
    std::swap(current.records, waves.next.records);
    std::swap(current.record_parts, waves.next.record_parts);
    std::swap(current.record_hashes, waves.next.record_hashes);
    current.first = waves.next.first;
    current.count = waves.next.count;
  }
}

}  // namespace

void release_pattern_keys(EngineState *state) {
  if (state->pattern_walk != nullptr) state->pattern_walk->iter_close(state->pattern_walk);
  state->pattern_walk = nullptr;
  if (state->pattern_keys != nullptr) state->pattern_keys->close_keyed_table(state->pattern_keys);
  state->pattern_keys = nullptr;
  close_pattern_parts(state);
}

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
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  const bool blocks = view != nullptr && levels->operations->read_observation_block != nullptr &&
                      levels->operations->group_observation_count != nullptr;
  /* Blocks are read on every pass thread; a walk of the view goes on this one. */
  const int threads = rowpass != nullptr && rowpass->max_workers != nullptr ? std::max(rowpass->max_workers(), 1) : 1;
  const int array_count = blocks ? threads : 1;

  /* The levels are formed before the keys are laid out: their counts bound the codes. */
  if (view != nullptr) levels->operations->rewind_observations(levels);
  int most_levels = 0;
  for (int i = 0; view != nullptr && levels->operations->variable_levels != nullptr && i < model.item_count; ++i) {
    const LevelRecord *record = levels->operations->variable_levels(levels, 0, ROLE_ITEM, i);
    if (record != nullptr) most_levels = std::max(most_levels, record->level_count);
  }
  Wave wave{};
  wave.state = state;
  wave.model = &model;
  pattern_keying(model, most_levels, &wave.keying);
  wave.levels = levels;
  wave.view = view;
  wave.group_count = model.multi_group && state->groups != nullptr ? model.group_count : 0;
  wave.stream_records = blocks && rowpass != nullptr && wave.keying.record_bytes <= static_cast<int>(kMostStreamedRecord) &&
                        rowpass->pass_threads != nullptr && rowpass->pass_threads() > 1;
  /* On one thread, parts only add tables to grow and scans of the records' parts:
     a single table collapses the same patterns in the same order. */
  const bool one_thread = rowpass == nullptr || rowpass->pass_threads == nullptr || rowpass->pass_threads() <= 1;
  const int parts = rowpass != nullptr && rowpass->run_parts_pass != nullptr && !one_thread ? std::min(threads, kMostParts) : 1;
  /* On several threads, with parts, each wave is collapsed while the next one's
     records are made, in the other half of the waves' buffers. */
  const bool overlap = blocks && parts > 1 && rowpass->pass_threads != nullptr && rowpass->pass_threads() > 1;
  const int64_t wave_size = std::max(kLeastWave, kWaveBytes / wave.keying.record_bytes / (overlap ? 2 : 1));
  const int64_t buffered = overlap ? 2 * wave_size : wave_size;

  Holdings held{state, nullptr, nullptr, nullptr, nullptr, array_count, nullptr, nullptr, nullptr, nullptr, nullptr};
  HostPool *pool = state->pool;
  /* Huge pages for a buffer the observations fill, on one thread: on several, the
     first writes to a huge page would hold up the others' streaming. */
  const bool filled = blocks && !overlap && levels->operations->group_observation_count(levels) >= buffered;
  held.records = alloc_line_aligned(pool, static_cast<size_t>(buffered) * static_cast<size_t>(wave.keying.record_bytes), filled);
  if (held.records == nullptr) return out_of_memory(&held);
  held.record_parts = static_cast<uint16_t *>(pool->pool_alloc(pool, sizeof(uint16_t) * static_cast<size_t>(buffered), ALLOC_ZEROED));
  if (held.record_parts == nullptr) return out_of_memory(&held);
  held.record_hashes = static_cast<uint32_t *>(pool->pool_alloc(pool, sizeof(uint32_t) * static_cast<size_t>(buffered), ALLOC_ZEROED));
  if (held.record_hashes == nullptr) return out_of_memory(&held);
  held.counts = static_cast<ObservationCounts *>(
      pool->pool_alloc(pool, sizeof(ObservationCounts) * static_cast<size_t>(1 + wave.group_count), ALLOC_ZEROED));
  if (held.counts == nullptr) return out_of_memory(&held);
  held.arrays = static_cast<BlockArrays *>(pool->pool_alloc(pool, sizeof(BlockArrays) * static_cast<size_t>(array_count), ALLOC_ZEROED));
  if (held.arrays == nullptr) return out_of_memory(&held);
  for (int w = 0; w < array_count; ++w)
    if (!allocate_arrays(state, model, &held.arrays[w])) return out_of_memory(&held);
  wave.records = held.records;
  wave.record_parts = held.record_parts;
  wave.record_hashes = held.record_hashes;
  wave.arrays = held.arrays;

  const bool keep_raw = model.compute_scores || model.item_fit || model.item_statistics;
  if (keep_raw && (state->raw_table = create_row_table(state, row_bytes)) == nullptr) return out_of_memory(&held);
  /* The pattern table also holds the passes over the waves. */
  if ((state->pattern_table = create_row_table(state, row_bytes)) == nullptr) return out_of_memory(&held);
  if (open_pattern_parts(state, parts) != 0) return out_of_memory(&held);
  held.members = static_cast<int64_t *>(pool->pool_alloc(pool, sizeof(int64_t) * static_cast<size_t>(parts), ALLOC_ZEROED));
  if (held.members == nullptr) return out_of_memory(&held);

  ObservationCounts *counts = held.counts;
  if (view != nullptr && overlap) {
    if (!read_overlapped_waves(&wave, wave_size, threads, &held)) return out_of_memory(&held);
  } else if (view != nullptr) {
    const LevelsOperations *ops = levels->operations;
    const int64_t total = blocks ? ops->group_observation_count(levels) : -1;
    for (wave.first = 0;; wave.first += wave.count) {
      int64_t *members = held.members;
      if (blocks) {
        wave.count = std::min(wave_size, total - wave.first);
        if (wave.count <= 0) break;
        if (!run_wave_pass(&wave, threads, record_worker, counts, members)) return out_of_memory(&held);
      } else {
        std::fill(members, members + parts, int64_t{0});
        walk_wave(&wave, wave_size, counts, members);
        if (wave.count == 0) break;
      }
      if (reserve_pattern_parts(state, wave.keying, members) != 0 || !append_wave_rows(wave)) return out_of_memory(&held);
      if (parts > 1) {
        if (!run_wave_pass(&wave, parts, collapse_worker, counts, members)) return out_of_memory(&held);
      } else {
        collapse_records(state, wave.keying, 0, wave.records, wave.record_parts, wave.record_hashes, wave.count);
      }
      if (!blocks && wave.count < wave_size) break;
    }
  }
  if (state->raw_table != nullptr) {
    state->raw_table->close_table(state->raw_table);
    state->raw_row_count = state->raw_table->row_count;
  }
  /* The wave's records go before the pattern rows come. */
  free_line_aligned(pool, held.records);
  held.records = nullptr;
  drop_pattern_indexes(state);
  if (place_pattern_rows(&wave, &held, parts) != 0) return out_of_memory(&held);
  state->pattern_table->close_table(state->pattern_table);
  state->pattern_count = state->pattern_table->row_count;
  state->obs_totals = counts[0];
  state->total_frequency = counts[0].frequencies_used;
  for (int g = 0; g < wave.group_count; ++g) state->groups[g].counts = counts[1 + g];
  release(&held);
  return 0;
}
