/* Item-pair tables from bit sets of the pattern rows. Every sum is of whole
   frequencies below 2^53 and so exact in any order: the rows may be regrouped and
   the counts split between workers at will, and the tables equal those of the row
   pass bit for bit. The used rows are placed by their group, then by the bit
   length of their frequency, longest first, so that the rows with bit b of their
   frequency set lie within a prefix of their group's rows: a cell of a pair is
   then the sum over the bits b of 2^b times the popcount of the rows in both
   categories with bit b set, over that prefix only. */
#include "engine/prepare/pair_counts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/state/group_source.h"
#include "engine/state/model_work_arrays.h"
#include "include/item_records.h"

namespace {

/* Whole frequencies below 2^53 have bit lengths 1 .. 53. */
constexpr int kLengths = 54;
constexpr double kExactLimit = 9007199254740992.0;
constexpr int64_t kExactSum = int64_t{1} << 53;
/* Categories are kept in a byte per item. */
constexpr int kMostLevels = 255;
constexpr uint8_t kNoCategory = 0xff;
/* Parts of the passes over the words and over the pairs: enough for 16 threads,
   and pairs in parts of similar work. */
constexpr int kWordParts = 16;
constexpr int kPairParts = 64;
/* Words of the bit sets taken at a time, so that a pair's sets stay in L1. */
constexpr int64_t kChunkWords = 256;
/* A pair of at most this many cells is counted from its bit sets when that costs
   less than a tally of its rows, a row costing this many words of popcounts. */
constexpr int kMostBitCells = 256;
constexpr int64_t kRowWords = 4;

struct Counting {
  EngineState *state;
  int n;
  int groups;  /* group tables counted: 0 without them */
  int slots;   /* groups + 1 (rows of no group last), or 1 */
  int workers; /* most workers of a row pass */
  /* Per worker of the row passes: its rows by slot and bit length (then its
     first position for each), a frequency that is not whole, its frequencies'
     sum (capped at 2^53). */
  int64_t *classes;
  uint8_t *faults;
  int64_t *sums;
  int64_t *slot_first; /* slots + 1 positions, multiples of 64 */
  int64_t *slot_rows;
  int64_t *plane_words; /* slots x kLengths: words of the rows with bit length above b */
  int planes;
  int64_t words;
  uint8_t *codes; /* positions x n */
  int64_t *frequencies;
  uint64_t *bits;       /* categories x words */
  uint64_t *plane_bits; /* planes x words */
  int *category_start;  /* n + 1 */
  uint8_t *tallied;     /* per pair */
  int64_t *costs;       /* per pair */
  int *part_first_pair; /* kPairParts + 1 */
  double **group_cells; /* kPairParts x groups: a part's pair's first cells */
};

int64_t *classes_of(const Counting &c, int worker) {
  return c.classes + static_cast<size_t>(worker) * static_cast<size_t>(c.slots) * kLengths;
}

/* The slot, bit length and frequency of a row; length 0 for a row no table
   counts. False for a frequency that is not a whole number in [0, 2^53). */
bool classify(const Counting &c, const double *row, int *slot, int *length, int64_t *frequency) {
  const RowLayout &layout = c.state->row_layout;
  *length = 0;
  if (row[ROW_USED] != 1.0) return true;
  const double f = row[layout.frequency];
  if (!(f >= 0.0 && f < kExactLimit) || f != std::floor(f)) return false;
  *frequency = static_cast<int64_t>(f);
  if (*frequency == 0) return true;
  *length = 64 - __builtin_clzll(static_cast<uint64_t>(*frequency));
  *slot = 0;
  if (c.groups > 0) {
    const double g = row[layout.group];
    *slot = g >= 0.0 && g < c.groups ? static_cast<int>(g) : c.groups;
  }
  return true;
}

/* The worker's reader of the pattern rows; null, with the worker's fault set, when
   there is none. */
RowReader *worker_reader(const RowPassAccumulatorHead *head, Counting &c, int worker) {
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table->get_reader(table, worker);
  if (reader == nullptr) c.faults[worker] = 1;
  return reader;
}

/* First pass: each worker's rows by slot and bit length. */
void classify_rows(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  Counting &c = *static_cast<Counting *>(head->context);
  const int worker = head->worker->worker_index;
  RowReader *reader = worker_reader(head, c, worker);
  if (reader == nullptr) return;
  int64_t *classes = classes_of(c, worker);
  int64_t sum = 0;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    int slot = 0, length = 0;
    int64_t f = 0;
    if (!classify(c, row, &slot, &length, &f)) {
      c.faults[worker] = 1;
      break;
    }
    if (length == 0) continue;
    ++classes[slot * kLengths + length];
    sum = std::min(sum + f, kExactSum);
  }
  reader->reader_close(reader, 0);
  c.sums[worker] = sum;
}

/* Second pass: each worker's rows written at their positions, which its classes
   now hold. */
void place_rows(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  Counting &c = *static_cast<Counting *>(head->context);
  const int worker = head->worker->worker_index;
  RowReader *reader = worker_reader(head, c, worker);
  if (reader == nullptr) return;
  const RowLayout &layout = c.state->row_layout;
  const int32_t *levels = c.state->model->item_levels;
  int64_t *next = classes_of(c, worker);
  const int n = c.n;
  reader->reader_open(reader, 1);
  for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
       row = static_cast<const double *>(reader->reader_next(reader, 0))) {
    int slot = 0, length = 0;
    int64_t f = 0;
    classify(c, row, &slot, &length, &f);
    if (length == 0) continue;
    const int64_t position = next[slot * kLengths + length]++;
    const double *items = row + layout.first_item;
    uint8_t *codes = c.codes + static_cast<size_t>(position) * static_cast<size_t>(n);
    for (int i = 0; i < n; ++i) {
      const int category = static_cast<int>(items[i]);
      codes[i] = items[i] < 0.0 || category >= levels[i] ? kNoCategory : static_cast<uint8_t>(category);
    }
    c.frequencies[position] = f;
  }
  reader->reader_close(reader, 0);
}

/* Third pass: the bit sets of a part of the words. */
void set_bits(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const Counting &c = *static_cast<const Counting *>(head->context);
  const int part = head->worker->worker_index;
  const int parts = head->worker->worker_count;
  const int64_t first = c.words * part / parts * 64;
  const int64_t end = c.words * (part + 1) / parts * 64;
  const int n = c.n;
  for (int s = 0; s < c.slots; ++s) {
    const int64_t from = std::max(first, c.slot_first[s]);
    const int64_t to = std::min(end, c.slot_first[s] + c.slot_rows[s]);
    for (int64_t position = from; position < to; ++position) {
      const int64_t word = position >> 6;
      const uint64_t bit = uint64_t{1} << (position & 63);
      const uint8_t *codes = c.codes + static_cast<size_t>(position) * static_cast<size_t>(n);
      for (int i = 0; i < n; ++i)
        if (codes[i] != kNoCategory) c.bits[static_cast<size_t>(c.category_start[i] + codes[i]) * c.words + word] |= bit;
      for (uint64_t f = static_cast<uint64_t>(c.frequencies[position]); f != 0; f &= f - 1)
        c.plane_bits[static_cast<size_t>(__builtin_ctzll(f)) * c.words + word] |= bit;
    }
  }
}

/* The rows in both of two categories with one bit of their frequency set. */
__attribute__((always_inline)) inline int64_t common_rows(const uint64_t *a, const uint64_t *b, const uint64_t *plane,
                                                          int64_t words) {
  int64_t count = 0;
  for (int64_t w = 0; w < words; ++w) count += __builtin_popcountll(a[w] & b[w] & plane[w]);
  return count;
}

/* Adds a pair's counts in one slot to its cells: the pooled ones, and those of
   its group at the positions of its present categories. */
struct PairCells {
  int i, j, li, lj;
  double *pooled;
  double **group_cells; /* per group: the pair's first cell */
};

void add_count(const Counting &c, const PairCells &pair, int slot, int ci, int cj, int64_t count) {
  if (count == 0) return;
  const double value = static_cast<double>(count);
  pair.pooled[cj * pair.li + ci] += value;
  if (slot >= c.groups) return;
  const int *position = c.state->starting.group_category_position[slot];
  const int pi = position[c.category_start[pair.i] + ci];
  const int pj = position[c.category_start[pair.j] + cj];
  if (pi < 0 || pj < 0) return;
  pair.group_cells[slot][pj * c.state->model->groups[slot].present_counts[pair.i] + pi] += value;
}

__attribute__((always_inline)) inline void count_from_bits_body(const Counting &c, const PairCells &pair) {
  int64_t counts[kMostBitCells];
  for (int s = 0; s < c.slots; ++s) {
    const int cells = pair.li * pair.lj;
    std::fill(counts, counts + cells, int64_t{0});
    const int64_t first_word = c.slot_first[s] >> 6;
    for (int b = 0; b < c.planes; ++b) {
      const int64_t end = first_word + c.plane_words[s * kLengths + b];
      for (int64_t w = first_word; w < end; w += kChunkWords) {
        const int64_t words = std::min(kChunkWords, end - w);
        const uint64_t *plane = c.plane_bits + static_cast<size_t>(b) * c.words + w;
        for (int ci = 0; ci < pair.li; ++ci) {
          const uint64_t *a = c.bits + static_cast<size_t>(c.category_start[pair.i] + ci) * c.words + w;
          for (int cj = 0; cj < pair.lj; ++cj) {
            const uint64_t *other = c.bits + static_cast<size_t>(c.category_start[pair.j] + cj) * c.words + w;
            counts[cj * pair.li + ci] += common_rows(a, other, plane, words) << b;
          }
        }
      }
    }
    for (int cj = 0; cj < pair.lj; ++cj)
      for (int ci = 0; ci < pair.li; ++ci) add_count(c, pair, s, ci, cj, counts[cj * pair.li + ci]);
  }
}

__attribute__((target("avx512f,avx512vpopcntdq"))) void count_from_bits_wide(const Counting &c, const PairCells &pair) {
  count_from_bits_body(c, pair);
}
__attribute__((target("popcnt"))) void count_from_bits_popcnt(const Counting &c, const PairCells &pair) {
  count_from_bits_body(c, pair);
}
void count_from_bits_plain(const Counting &c, const PairCells &pair) { count_from_bits_body(c, pair); }

using BitCounter = void (*)(const Counting &, const PairCells &);

BitCounter bit_counter() {
  static const BitCounter chosen = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) return &count_from_bits_wide;
    if (__builtin_cpu_supports("popcnt")) return &count_from_bits_popcnt;
    return &count_from_bits_plain;
  }();
  return chosen;
}

/* A pair of many cells: its rows tallied one by one. */
void count_by_tally(const Counting &c, const PairCells &pair) {
  const size_t n = static_cast<size_t>(c.n);
  for (int s = 0; s < c.slots; ++s) {
    const int64_t end = c.slot_first[s] + c.slot_rows[s];
    for (int64_t position = c.slot_first[s]; position < end; ++position) {
      const uint8_t *codes = c.codes + static_cast<size_t>(position) * n;
      if (codes[pair.i] == kNoCategory || codes[pair.j] == kNoCategory) continue;
      add_count(c, pair, s, codes[pair.i], codes[pair.j], c.frequencies[position]);
    }
  }
}

/* Fourth pass: the pairs of a part, their cells first cleared. */
void count_pairs(void *accumulator) {
  const RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const Counting &c = *static_cast<const Counting *>(head->context);
  const int part = head->worker->worker_index;
  const EngineState &state = *c.state;
  const int32_t *levels = state.model->item_levels;
  double **groups = c.group_cells + static_cast<size_t>(part) * static_cast<size_t>(c.groups);
  const BitCounter from_bits = bit_counter();
  int i = 1;
  while (pair_number(i + 1, 0) <= c.part_first_pair[part]) ++i;
  for (int p = c.part_first_pair[part]; p < c.part_first_pair[part + 1]; ++p) {
    if (p == pair_number(i + 1, 0)) ++i;
    const int j = p - pair_number(i, 0);
    PairCells pair{i, j, levels[i], levels[j], state.pairs.cells + state.pairs.offsets[p], groups};
    const int cells = pair.li * pair.lj;
    std::fill(pair.pooled, pair.pooled + cells, 0.0);
    for (int g = 0; g < c.groups; ++g) {
      const PairTables &tables = state.groups[g].pairs;
      groups[g] = tables.cells + tables.offsets[p];
      std::fill(groups[g], tables.cells + tables.ends[p] + 1, 0.0);
    }
    if (cells <= 0) continue;
    if (c.tallied[p]) {
      count_by_tally(c, pair);
    } else {
      from_bits(c, pair);
    }
  }
}

bool run_rows_pass(EngineState *state, Counting *c, void (*worker)(void *)) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  RowPassJob job{};
  job.context = c;
  job.module = rowpass;
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = worker;
  const bool ran = rowpass->run_pass(&job) == ROWPASS_OK;
  rowpass->end_pass(&job);
  return ran;
}

bool run_parts(EngineState *state, Counting *c, int parts, void (*worker)(void *)) {
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  RowPassJob job{};
  job.context = c;
  job.module = rowpass;
  job.table_holder_2 = &state->pattern_table;
  job.table_holder_2_used = 1;
  job.worker = worker;
  const bool ran = rowpass->run_parts_pass(&job, parts) == ROWPASS_OK;
  rowpass->end_pass(&job);
  return ran;
}

/* Positions of the slots and of each worker's rows in them; false when the rows
   cannot be counted exactly. */
bool lay_out_positions(Counting *c) {
  int64_t sum = 0;
  for (int w = 0; w < c->workers; ++w) {
    if (c->faults[w] != 0) return false;
    sum = std::min(sum + c->sums[w], kExactSum);
  }
  if (sum >= kExactSum) return false;
  int64_t position = 0;
  c->planes = 0;
  for (int s = 0; s < c->slots; ++s) {
    c->slot_first[s] = position;
    int64_t rows = 0;
    for (int length = kLengths - 1; length >= 1; --length) {
      for (int w = 0; w < c->workers; ++w) {
        int64_t &entry = classes_of(*c, w)[s * kLengths + length];
        const int64_t count = entry;
        entry = position + rows;
        rows += count;
      }
      /* Rows of bit length above b = length - 1 are those counted so far. */
      c->plane_words[s * kLengths + length - 1] = (rows + 63) >> 6;
      if (rows > 0 && length > c->planes) c->planes = length;
    }
    c->slot_rows[s] = rows;
    position = (position + rows + 63) / 64 * 64;
  }
  c->slot_first[c->slots] = position;
  c->words = position >> 6;
  return true;
}

/* Which pairs are tallied, and the parts of the pair pass by their work. */
void divide_pairs(Counting *c, int pairs) {
  const int32_t *levels = c->state->model->item_levels;
  int64_t plane_words = 0, rows = 0;
  for (int s = 0; s < c->slots; ++s) {
    rows += c->slot_rows[s];
    for (int b = 0; b < c->planes; ++b) plane_words += c->plane_words[s * kLengths + b];
  }
  int64_t *cost = c->costs;
  int64_t total = 0;
  for (int i = 1, p = 0; i < c->n; ++i)
    for (int j = 0; j < i; ++j, ++p) {
      const int64_t cells = static_cast<int64_t>(levels[i]) * levels[j];
      const int64_t by_bits = cells * plane_words + (levels[i] + levels[j]) * plane_words / 4;
      c->tallied[p] = cells > kMostBitCells || by_bits > rows * kRowWords ? 1 : 0;
      cost[p] = (c->tallied[p] ? rows * kRowWords : by_bits) + 1;
      total += cost[p];
    }
  int part = 0;
  int64_t done = 0;
  c->part_first_pair[0] = 0;
  for (int p = 0; p < pairs; ++p) {
    done += cost[p];
    while (part + 1 < kPairParts && done * kPairParts >= total * (part + 1)) c->part_first_pair[++part] = p + 1;
  }
  while (part < kPairParts) c->part_first_pair[++part] = pairs;
}

void release(Counting *c) {
  EngineState *state = c->state;
  renew(state, &c->classes, 0);
  renew(state, &c->faults, 0);
  renew(state, &c->sums, 0);
  renew(state, &c->slot_first, 0);
  renew(state, &c->slot_rows, 0);
  renew(state, &c->plane_words, 0);
  renew(state, &c->codes, 0);
  renew(state, &c->frequencies, 0);
  renew(state, &c->bits, 0);
  renew(state, &c->plane_bits, 0);
  renew(state, &c->category_start, 0);
  renew(state, &c->tallied, 0);
  renew(state, &c->costs, 0);
  renew(state, &c->group_cells, 0);
  renew(state, &c->part_first_pair, 0);
}

int finish(Counting *c, int result) {
  release(c);
  return result;
}

}  // namespace

int count_pairs_exactly(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int pairs = n > 1 ? n * (n - 1) / 2 : 0;
  auto *rowpass = reinterpret_cast<RowpassModule *>(state->rowpass);
  if (pairs == 0 || rowpass == nullptr || rowpass->run_parts_pass == nullptr || rowpass->max_workers == nullptr)
    return 0;
  for (int i = 0; i < n; ++i)
    if (model.item_levels[i] > kMostLevels) return 0;
  Counting c{};
  c.state = state;
  c.n = n;
  const int groups = source_group_count(state);
  c.groups = groups > 1 && state->row_layout.group >= 0 ? groups : 0;
  c.slots = c.groups > 0 ? c.groups + 1 : 1;
  c.workers = std::max(rowpass->max_workers(), 1);
  const long long classes = static_cast<long long>(c.workers) * c.slots * kLengths;
  if (!renew(state, &c.classes, classes) || !renew(state, &c.faults, c.workers) || !renew(state, &c.sums, c.workers) ||
      !renew(state, &c.slot_first, c.slots + 1) || !renew(state, &c.slot_rows, c.slots) ||
      !renew(state, &c.plane_words, static_cast<long long>(c.slots) * kLengths) ||
      !renew(state, &c.category_start, n + 1) || !renew(state, &c.tallied, pairs) || !renew(state, &c.costs, pairs) ||
      !renew(state, &c.part_first_pair, kPairParts + 1) ||
      (c.groups > 0 && !renew(state, &c.group_cells, static_cast<long long>(kPairParts) * c.groups)))
    return finish(&c, -1);
  for (int i = 0; i < n; ++i) c.category_start[i + 1] = c.category_start[i] + model.item_levels[i];

  if (!run_rows_pass(state, &c, classify_rows)) return finish(&c, -1);
  if (!lay_out_positions(&c)) return finish(&c, 0);
  const long long positions = c.slot_first[c.slots];
  if (positions > 0) {
    if (!renew(state, &c.codes, positions * n) || !renew(state, &c.frequencies, positions) ||
        !renew(state, &c.bits, static_cast<long long>(c.category_start[n]) * c.words) ||
        !renew(state, &c.plane_bits, static_cast<long long>(c.planes) * c.words))
      return finish(&c, -1);
    if (!run_rows_pass(state, &c, place_rows)) return finish(&c, -1);
    for (int w = 0; w < c.workers; ++w)
      if (c.faults[w] != 0) return finish(&c, -1);
    if (!run_parts(state, &c, kWordParts, set_bits)) return finish(&c, -1);
  }
  divide_pairs(&c, pairs);
  if (!run_parts(state, &c, kPairParts, count_pairs)) return finish(&c, -1);
  return finish(&c, 1);
}
