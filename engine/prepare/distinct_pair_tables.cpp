/* Distinct item-pair tables by open addressing on a hash of each table's
   dimensions and counts; equal hashes are confirmed cell by cell. Many binary items
   on few persons repeat their 2 x 2 tables many times over. */
#include "engine/prepare/distinct_pair_tables.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/prepare/pair_tables.h"
#include "engine/state/model_work_arrays.h"
#include "include/item_records.h"

namespace {

// Must be a power of two, since slot indices come from masking with slot_count - 1, and doubling
// keeps it one.
constexpr int64_t FIRST_SLOT_COUNT = 1024;
constexpr uint64_t HASH_MULTIPLIER = 0x100000001b3ull;  // FNV-1a's 64-bit prime
constexpr uint64_t HASH_SEED = 0xcbf29ce484222325ull;

struct TableView {
  const double *cells;
  int rows, columns;
  bool pooled;
};

// The cell at row cj, column ci lies at cj * columns + ci, so rows follow item j and columns item
// i. A group's table is sized by its present categories, the pooled one by all levels.
TableView view_of(const EngineState *state, int family, int i, int j) {
  const PairTables &tables = family_tables(state, family);
  const int32_t *levels = family_levels(state, family);
  return TableView{tables.cells + tables.offsets[pair_number(i, j)], levels[j], levels[i], family == POOLED_FAMILY};
}

uint64_t mix(uint64_t h, uint64_t word) { return (h ^ word) * HASH_MULTIPLIER; }

/* The finalizer of splitmix64 spreads the low bits that index the slots. */
uint64_t finish(uint64_t h) {
  // The multiplications in mix carry differences only upwards, and small whole counts stored as
  // doubles have zero low bits. Without these shifts, tables of equal shape would share their low
  // hash bits and pile up in one probe chain.
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

uint64_t hash_of(const TableView &t) {
  uint64_t h = mix(mix(mix(HASH_SEED, t.pooled ? 1 : 0), static_cast<uint64_t>(t.rows)), static_cast<uint64_t>(t.columns));
  const int cells = t.rows * t.columns;
  for (int c = 0; c < cells; ++c) {
    uint64_t bits;
    std::memcpy(&bits, &t.cells[c], sizeof bits);
    h = mix(h, bits);
  }
  return finish(h);
}

bool same_table(const TableView &a, const TableView &b) {
  // Comparing bytes matches hash_of, which mixes the cells' bit patterns. The dimensions are
  // checked first, so memcmp reads equally many cells from both.
  return a.pooled == b.pooled && a.rows == b.rows && a.columns == b.columns &&
         std::memcmp(a.cells, b.cells, sizeof(double) * static_cast<size_t>(a.rows) * a.columns) == 0;
}

/* Moves the first `keep` elements of *array into a fresh block of `count`. */
template <typename T>
bool grow(EngineState *state, T **array, long long keep, long long count) {
  T *grown = nullptr;
  // The old block is still in place when this fails, so the caller can release it as usual.
  if (!renew(state, &grown, count)) return false;
  if (keep > 0) std::memcpy(grown, *array, sizeof(T) * static_cast<size_t>(keep));
  renew(state, array, 0);
  *array = grown;
  return true;
}

bool rehash(EngineState *state, DistinctPairTables *d, int64_t slot_count) {
  if (!renew(state, &d->slots, slot_count)) return false;
  d->slot_count = slot_count;
  const uint64_t mask = static_cast<uint64_t>(slot_count - 1);
  // Reinserts from the stored hashes without reading any cells. Table numbers do not change, so
  // entries already written to of_task stay valid. The probing relies on fresh slots reading 0.
  for (int u = 0; u < d->count; ++u) {
    uint64_t slot = d->tables[u].hash & mask;
    while (d->slots[slot] != 0) slot = (slot + 1) & mask;
    d->slots[slot] = u + 1;
  }
  return true;
}

}  // namespace

const PairTables &family_tables(const EngineState *state, int family) {
  return family == POOLED_FAMILY ? state->pairs : state->groups[family].pairs;
}

const int32_t *family_levels(const EngineState *state, int family) {
  return family == POOLED_FAMILY ? state->model->item_levels : state->model->groups[family].present_counts;
}

// Overwrites *d without freeing what it held, so an earlier result must be released first. On
// false, the arrays obtained so far stay in *d for the caller to release.
bool find_distinct_pair_tables(EngineState *state, int families, DistinctPairTables *d) {
  *d = DistinctPairTables{};
  const int n = state->model->item_count;
  const long long pairs = state->starting.pair_count;
  if (!renew(state, &d->of_task, pairs * families)) return false;
  // The tables array grows with the slots: it never holds more than half their count.
  if (!rehash(state, d, FIRST_SLOT_COUNT) || !renew(state, &d->tables, FIRST_SLOT_COUNT / 2)) return false;

  long long task = 0;
  // With families = 3 this visits -1, 0 and 1. For three items, tasks 0 to 2 are the pooled pairs
  // (1,0), (2,0), (2,1), and group 0 starts at task 3.
  for (int family = POOLED_FAMILY; family + 1 < families; ++family)
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j, ++task) {
        const TableView table = view_of(state, family, i, j);
        const uint64_t hash = hash_of(table);
        const uint64_t mask = static_cast<uint64_t>(d->slot_count - 1);
        uint64_t slot = hash & mask;
        int found = -1;
        // Ends at an empty slot, which exists because at most half the slots are filled.
        for (; d->slots[slot] != 0; slot = (slot + 1) & mask) {
          const DistinctPairTable &seen = d->tables[d->slots[slot] - 1];
          if (seen.hash == hash && same_table(table, view_of(state, seen.family, seen.item_i, seen.item_j))) {
            found = d->slots[slot] - 1;
            break;
          }
        }
        if (found < 0) {
          // With 1024 slots the 512th table still fits (2 * 512 = 1024); the 513th doubles the
          // slots to 2048 and the room for tables to 1024.
          if (2 * static_cast<int64_t>(d->count + 1) > d->slot_count) {
            const int64_t grown = 2 * d->slot_count;
            if (!grow(state, &d->tables, d->count, grown / 2) || !rehash(state, d, grown)) return false;
            // The slot found by the search belongs to the old index, so the probe starts again
            // under the new mask.
            slot = hash & static_cast<uint64_t>(grown - 1);
            while (d->slots[slot] != 0) slot = (slot + 1) & static_cast<uint64_t>(grown - 1);
          }
          found = d->count++;
          d->tables[found] = DistinctPairTable{hash, family, i, j};
          d->slots[slot] = found + 1;
        }
        d->of_task[task] = found;
      }
  return true;
}

void release_distinct_pair_tables(EngineState *state, DistinctPairTables *d) {
  renew(state, &d->tables, 0);
  renew(state, &d->of_task, 0);
  renew(state, &d->slots, 0);
  *d = DistinctPairTables{};
}
