/* Pattern records with compact keys, their keyed tables by parts of the hash range,
   and the stored patterns placed in the order of their first observation. */
#include "engine/prepare/pattern_collapse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mod_catcodes.h"

namespace {

constexpr int kStatusUnusable = OBS_BAD_GROUP | OBS_BAD_WEIGHT | OBS_BAD_FREQ;
/* Below 2^63: every frequency under it converts to an int64_t. */
constexpr double kLargestCount = 9.2e18;
constexpr int kKeyOffset = static_cast<int>(sizeof(ObservationRecord));
constexpr int kGroupBytes = 4;
/* Blocks of a part's table take at most this many bytes: large enough that the
   memory of each part's records stays apart from the others'. */
constexpr int64_t kBlockBytes = int64_t{4} << 20;
constexpr uintptr_t kLineBytes = 64;

ObservationRecord *header(unsigned char *record) { return reinterpret_cast<ObservationRecord *>(record); }
const ObservationRecord *header(const unsigned char *record) {
  return reinterpret_cast<const ObservationRecord *>(record);
}

/* The item columns of a row from the key's codes (level index + 1, 0 when
   missing), their raw score (the sum of the present items' indexes), and the
   row's mixed flag: 0 while the responses are extreme, every present item at the
   same index as the item before it (a missing one counts as -1) and that index 0
   or the item's highest. */
template <typename Code>
uint8_t write_items(const unsigned char *__restrict key, const int *__restrict levels, int n, double *__restrict items,
                    int64_t *raw_score) {
  /* Every item is looked at, without branches: where the first item that settles
     the flag lies varies from pattern to pattern, and so would the branch; each
     loop on its own is vectorised. */
  auto index = [key](int j) {
    Code code;
    std::memcpy(&code, key + static_cast<size_t>(j) * sizeof(Code), sizeof code);
    return static_cast<int32_t>(code) - 1;
  };
  for (int j = 0; j < n; ++j) items[j] = static_cast<double>(index(j));
  int64_t sum = 0;
  for (int j = 0; j < n; ++j) {
    const int32_t c = index(j);
    sum += c > 0 ? c : 0;
  }
  *raw_score = sum;
  int32_t mixed = 0;
  if (levels != nullptr) {
    for (int j = 0; j < n; ++j) {
      const int32_t c = index(j);
      mixed |= (c >= 0) & (c != 0) & (c != levels[j] - 1);
    }
  } else {
    for (int j = 0; j < n; ++j) mixed |= index(j) > 0;
  }
  for (int j = 1; j < n; ++j) {
    const int32_t c = index(j);
    mixed |= (c >= 0) & (c != index(j - 1));
  }
  return mixed != 0 ? 1 : 0;
}

__extension__ typedef unsigned __int128 Product;

inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint32_t key_hash(const unsigned char *key, int bytes) {
  uint64_t h = 0x243f6a8885a308d3ull;
  for (int at = 0; at < bytes; at += 8) {
    uint64_t word;
    std::memcpy(&word, key + at, sizeof word);
    h = fold_multiply(h ^ word, 0x9e3779b97f4a7c15ull);
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

/* The part of the hash range a hash falls in. */
inline int part_of(uint32_t hash, int parts) {
  return static_cast<int>((static_cast<uint64_t>(hash) * static_cast<uint64_t>(parts)) >> 32);
}

/* The key's item codes (level index + 1, 0 when missing), with the count of
   present items. */
template <typename Code>
void store_codes(const int32_t *__restrict levels, int n, unsigned char *__restrict key, int *present) {
  int answered = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t c = levels[i];
    const Code code = static_cast<Code>(c + 1);
    std::memcpy(key + i * sizeof(Code), &code, sizeof(Code));
    answered += c == -1 ? 0 : 1;
  }
  *present = answered;
}

#if defined(__SSE2__)
/* Byte codes eight at a time, packed in registers and stored as a word: byte
   codes come with fewer than 255 levels, so every code fits the packing's
   saturation unchanged. */
template <>
void store_codes<uint8_t>(const int32_t *__restrict levels, int n, unsigned char *__restrict key, int *present) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i zero = _mm_setzero_si128();
  int answered = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i low = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + i)), one);
    const __m128i high = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + i + 4)), one);
    const __m128i codes = _mm_packus_epi16(_mm_packs_epi32(low, high), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(key + i), codes);
    // The present codes counted one per byte, summed over the low eight bytes.
    const __m128i answers = _mm_andnot_si128(_mm_cmpeq_epi8(codes, zero), _mm_set1_epi8(1));
    answered += _mm_cvtsi128_si32(_mm_sad_epu8(answers, zero));
  }
  for (; i < n; ++i) {
    const int32_t c = levels[i];
    key[i] = static_cast<uint8_t>(c + 1);
    answered += c == -1 ? 0 : 1;
  }
  *present = answered;
}
#endif

}  // namespace

void pattern_keying(const ModelBlock &model, int most_levels, PatternKeying *keying) {
  const int n = model.item_count > 0 ? model.item_count : 0;
  int most = most_levels;
  for (int i = 0; i < n; ++i) most = model.item_levels != nullptr && model.item_levels[i] > most ? model.item_levels[i] : most;
  /* Codes are level index + 1, 0 for a missing response. */
  keying->item_count = n;
  keying->code_bytes = most < 0xff ? 1 : most < 0xffff ? 2 : 4;
  const int bytes = n * keying->code_bytes + (model.has_group ? kGroupBytes : 0) + 1;
  keying->key_bytes = (bytes + 7) / 8 * 8;
  keying->record_bytes = kKeyOffset + keying->key_bytes;
  keying->block_shift = 0;
  while ((int64_t{2} << keying->block_shift) * keying->record_bytes <= kBlockBytes) ++keying->block_shift;
}

namespace {

/* The record of entry `index` of the block; its overall counts go to `overall`
   (kept apart from the records, which a byte pointer could otherwise alias), its
   group's to counts[1 + group]. */
inline void build_record(const ModelBlock &model, const PatternKeying &keying, const ObservationBlock &block, int index,
                         int64_t observation, unsigned char *__restrict record, ObservationCounts &overall,
                         ObservationCounts *counts, int group_count) {
  const int n = keying.item_count;
  const int status = block.status[index];
  const bool bad_group = (status & OBS_BAD_GROUP) != 0;
  const int group = model.has_group ? block.group_levels[index] : 0;

  double f = 1.0;
  if (model.has_freq) {
    f = (status & OBS_BAD_FREQ) ? 0.0 : std::floor(block.freq_values[index]);
    /* A FREQ value the levels module let through as a NaN, or beyond what a 64-bit
       count holds, adds nothing. */
    if (!(std::fabs(f) < kLargestCount)) f = 0.0;
  }
  const int64_t whole = static_cast<int64_t>(f);
  overall.observations_read += 1;
  overall.frequencies_read += whole;
  ObservationCounts *in_group = nullptr;
  if (!bad_group && group_count > 0 && group >= 0 && group < group_count) {
    in_group = &counts[1 + group];
    in_group->observations_read += 1;
    in_group->frequencies_read += whole;
  }

  const int32_t *codes = block.item_levels + static_cast<int64_t>(index) * n;
  unsigned char *key = record + kKeyOffset;
  // The key's words cleared, then its codes, group and used flag written over them.
  const uint64_t zero = 0;
  for (int at = 0; at < keying.key_bytes; at += 8) std::memcpy(key + at, &zero, sizeof zero);
  int present = 0;
  switch (keying.code_bytes) {
    case 1: store_codes<uint8_t>(codes, n, key, &present); break;
    case 2: store_codes<uint16_t>(codes, n, key, &present); break;
    default: store_codes<uint32_t>(codes, n, key, &present); break;
  }
  const bool all_missing = present == 0;
  const bool used = (status & kStatusUnusable) == 0 && f > 0.0 && !all_missing;
  const bool complete = used && present == n;
  if (used) {
    overall.observations_used += 1;
    overall.frequencies_used += whole;
    if (in_group != nullptr) {
      in_group->observations_used += 1;
      in_group->frequencies_used += whole;
    }
  }
  if (complete) {
    overall.complete_frequencies += whole;
    if (in_group != nullptr) in_group->complete_frequencies += whole;
  }
  unsigned char *tail = key + n * keying.code_bytes;
  if (model.has_group) {
    std::memcpy(tail, &group, kGroupBytes);
    tail += kGroupBytes;
  }
  *tail = used ? 1 : 0;

  ObservationRecord *head = header(record);
  head->observation = observation;
  head->frequency = f;
  head->weight = model.has_weight ? block.weight_values[index] : 1.0;
  head->weighted = head->weight * f;
  head->hash = 0;
  head->used = used ? 1 : 0;
  head->response = !all_missing && !(model.has_group && bad_group) ? 1 : 0;
  head->incomplete = complete ? 0 : 1;
}

}  // namespace

void observation_records(const ModelBlock &model, const PatternKeying &keying, const ObservationBlock &block, int from,
                         int count, int64_t first_observation, unsigned char *records, size_t stride,
                         ObservationCounts *counts, int group_count) {
  ObservationCounts overall = counts[0];
  for (int i = 0; i < count; ++i)
    build_record(model, keying, block, from + i, first_observation + i, records + static_cast<size_t>(i) * stride, overall,
                 counts, group_count);
  counts[0] = overall;
}

void hash_record(const PatternKeying &keying, unsigned char *record) {
  header(record)->hash = key_hash(record + kKeyOffset, keying.key_bytes);
}

unsigned char *alloc_line_aligned(HostPool *pool, size_t bytes, bool filled) {
  const unsigned flags = filled ? ALLOC_ZEROED | ALLOC_FILLED : ALLOC_ZEROED;
  auto *raw = static_cast<unsigned char *>(pool->pool_alloc(pool, bytes + kLineBytes + sizeof(void *), flags));
  if (raw == nullptr) return nullptr;
  // At least a pointer's room before the line, where the pool's block is kept.
  const uintptr_t at = reinterpret_cast<uintptr_t>(raw) + sizeof(void *);
  unsigned char *block = raw + (kLineBytes - at % kLineBytes) % kLineBytes + sizeof(void *);
  std::memcpy(block - sizeof(void *), &raw, sizeof raw);
  return block;
}

void free_line_aligned(HostPool *pool, unsigned char *block) {
  if (block == nullptr) return;
  unsigned char *raw;
  std::memcpy(&raw, block - sizeof(void *), sizeof raw);
  pool->pool_free(pool, raw);
}

int record_group(const ModelBlock &model, const PatternKeying &keying, const unsigned char *record) {
  if (!model.has_group) return 0;
  int group;
  std::memcpy(&group, record + kKeyOffset + keying.item_count * keying.code_bytes, sizeof group);
  return group;
}

void record_row(const ModelBlock &model, const PatternKeying &keying, const RowLayout &layout,
                const unsigned char *record, bool pattern, double *row) {
  const ObservationRecord *head = header(record);
  const unsigned char *key = record + kKeyOffset;
  row[ROW_USED] = head->used;
  row[ROW_RESPONSE] = head->response;
  row[ROW_INCOMPLETE] = head->incomplete;
  row[layout.frequency] = head->frequency;
  if (layout.group >= 0) row[layout.group] = record_group(model, keying, record);
  if (layout.weight >= 0) row[layout.weight] = pattern ? head->weighted : head->weight;
  double *items = row + layout.first_item;
  /* The mixed flag is a function of the key alone: found once per pattern rather
     than per observation. */
  const int n = keying.item_count;
  uint8_t mixed;
  int64_t raw_score = 0;
  switch (keying.code_bytes) {
    case 1: mixed = write_items<uint8_t>(key, model.item_levels, n, items, &raw_score); break;
    case 2: mixed = write_items<uint16_t>(key, model.item_levels, n, items, &raw_score); break;
    default: mixed = write_items<uint32_t>(key, model.item_levels, n, items, &raw_score); break;
  }
  row[ROW_MIXED] = mixed;
  row[layout.pattern_probability] = 1.0;
  row[layout.raw_score] = static_cast<double>(raw_score);
  if (layout.extended) {
    /* Score block zero, the factor matrix the identity, the Jacobian 1. */
    std::memset(row + layout.score_block, 0, sizeof(double) * static_cast<size_t>(layout.width - layout.score_block));
    const int k = model.factor_count;
    for (int d = 0; d < k; ++d) row[layout.factor_matrix + d * (d + 1) / 2 + d] = 1.0;
    row[layout.jacobian] = 1.0;
  }
}

namespace {

constexpr int64_t kFirstSlots = 1024;
/* Records collapsed a run at a time, the index slot of a lookup brought in this
   many lookups ahead and its stored record this many. */
constexpr int kCollapseRun = 256;
constexpr int kSlotAhead = 16;
constexpr int kRecordAhead = 8;

unsigned char *part_record(const PatternPart &part, const PatternKeying &keying, int64_t position) {
  const int64_t in_block = position & ((int64_t{1} << keying.block_shift) - 1);
  return part.blocks[position >> keying.block_shift] + static_cast<size_t>(in_block) * static_cast<size_t>(keying.record_bytes);
}

bool same_key(const unsigned char *a, const unsigned char *b, int bytes) {
  uint64_t differ = 0;
  for (int at = kKeyOffset; at < kKeyOffset + bytes; at += 8) {
    uint64_t u, v;
    std::memcpy(&u, a + at, sizeof u);
    std::memcpy(&v, b + at, sizeof v);
    differ |= u ^ v;
  }
  return differ == 0;
}

inline uint64_t slot_word(uint32_t hash, int64_t position) {
  return (static_cast<uint64_t>(hash) << 32) | static_cast<uint64_t>(position + 1);
}

/* The slot of the record's key, or the empty slot where it goes. */
int64_t locate(const PatternPart &part, const PatternKeying &keying, const unsigned char *record, uint32_t hash) {
  const int64_t mask = part.slot_count - 1;
  for (int64_t s = hash & mask;; s = (s + 1) & mask) {
    const uint64_t word = part.slots[s];
    if (word == 0) return s;
    if (static_cast<uint32_t>(word >> 32) == hash &&
        same_key(part_record(part, keying, static_cast<int64_t>(word & 0xffffffffu) - 1), record, keying.key_bytes))
      return s;
  }
}

void rebuild_index(PatternPart *part, const PatternKeying &keying) {
  const int64_t mask = part->slot_count - 1;
  std::memset(part->slots, 0, sizeof(uint64_t) * static_cast<size_t>(part->slot_count));
  for (int64_t position = 0; position < part->size; ++position) {
    const uint32_t hash = header(part_record(*part, keying, position))->hash;
    int64_t s = hash & mask;
    while (part->slots[s] != 0) s = (s + 1) & mask;
    part->slots[s] = slot_word(hash, position);
  }
  part->rebuild = 0;
}

/* Fills members[*run ..] with the numbers of the records of `part` from record
   `from` on, up to kCollapseRun of them, and gives where the next run starts. The
   parts are compared 16 at a time. */
int64_t gather_members(const uint16_t *record_parts, int64_t from, int64_t count, int part, int64_t *members,
                       int *run) {
  constexpr int kStep = 16;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(part));
  for (; from + kStep <= count && *run <= kCollapseRun - kStep; from += kStep) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(record_parts + from));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(record_parts + from + kStep / 2));
    auto found = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(low, wanted), _mm_cmpeq_epi16(high, wanted))));
    for (; found != 0; found &= found - 1) members[(*run)++] = from + __builtin_ctz(found);
  }
#endif
  for (; from < count && *run < kCollapseRun; ++from)
    if (record_parts[from] == part) members[(*run)++] = from;
  return from;
}

}  // namespace

int pattern_part_of(uint32_t hash, int parts) { return part_of(hash, parts); }

int open_pattern_parts(EngineState *state, int parts) {
  if (parts < 1) return 1;
  state->pattern_parts = static_cast<PatternPart *>(
      state->pool->pool_alloc(state->pool, sizeof(PatternPart) * static_cast<size_t>(parts), ALLOC_ZEROED));
  if (state->pattern_parts == nullptr) return 1;
  state->pattern_part_count = parts;
  return 0;
}

int reserve_pattern_parts(EngineState *state, const PatternKeying &keying, const int64_t *members) {
  HostPool *pool = state->pool;
  for (int p = 0; p < state->pattern_part_count; ++p) {
    PatternPart &part = state->pattern_parts[p];
    const int64_t most = part.size + members[p];
    // A slot holds a position + 1 in 32 bits.
    if (most >= static_cast<int64_t>(UINT32_MAX)) return 1;
    const int64_t block_records = int64_t{1} << keying.block_shift;
    const int64_t blocks = (most + block_records - 1) >> keying.block_shift;
    if (blocks > part.block_room) {
      const int64_t room = std::max(blocks, 2 * part.block_room);
      auto **grown = static_cast<unsigned char **>(pool->pool_alloc(pool, sizeof(unsigned char *) * static_cast<size_t>(room), ALLOC_ZEROED));
      if (grown == nullptr) return 1;
      if (part.blocks != nullptr) {
        std::memcpy(grown, part.blocks, sizeof(unsigned char *) * static_cast<size_t>(part.block_count));
        pool->pool_free(pool, part.blocks);
      }
      part.blocks = grown;
      part.block_room = room;
    }
    /* A single part fills every block but its last; the blocks of many parts
       stay sparse. */
    const bool filled = state->pattern_part_count == 1;
    for (; part.block_count < blocks; ++part.block_count) {
      part.blocks[part.block_count] =
          alloc_line_aligned(pool, static_cast<size_t>(block_records) * static_cast<size_t>(keying.record_bytes), filled);
      if (part.blocks[part.block_count] == nullptr) return 1;
    }
    // At most half the slots full, so that probes stay short.
    if (2 * most > part.slot_count) {
      int64_t slots = std::max(kFirstSlots, 2 * part.slot_count);
      while (slots < 2 * most) slots *= 2;
      // Patterns hash evenly over the index: every page of a large one is written.
      auto *index = static_cast<uint64_t *>(
          pool->pool_alloc(pool, sizeof(uint64_t) * static_cast<size_t>(slots), ALLOC_ZEROED | ALLOC_FILLED));
      if (index == nullptr) return 1;
      if (part.slots != nullptr) pool->pool_free(pool, part.slots);
      part.slots = index;
      part.slot_count = slots;
      part.rebuild = 1;
    }
  }
  return 0;
}

void collapse_records(EngineState *state, const PatternKeying &keying, int part_index, const unsigned char *records,
                      const uint16_t *record_parts, const uint32_t *record_hashes, int64_t count) {
  /* The part's record is worked on here and stored back at the end: the records
     of the parts share cache lines, which every insert would otherwise pass from
     thread to thread. */
  PatternPart part = state->pattern_parts[part_index];
  if (part.rebuild) rebuild_index(&part, keying);
  const size_t stride = static_cast<size_t>(keying.record_bytes);
  const int64_t mask = part.slot_count - 1;
  /* The part's records a run at a time, each lookup's slot, record and stored
     record brought in ahead of it (the slot from the hashes kept apart), so that
     the memory waits of a run overlap. */
  int64_t members[kCollapseRun];
  uint32_t hashes[kCollapseRun];
  for (int64_t from = 0; from < count;) {
    int run = 0;
    from = gather_members(record_parts, from, count, part_index, members, &run);
    for (int m = 0; m < run; ++m) hashes[m] = record_hashes[members[m]];
    for (int m = 0; m < run; ++m) {
      if (m + kSlotAhead < run) {
        __builtin_prefetch(part.slots + (hashes[m + kSlotAhead] & mask));
        const unsigned char *ahead = records + static_cast<size_t>(members[m + kSlotAhead]) * stride;
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + stride - 1);
      }
      if (m + kRecordAhead < run) {
        const uint32_t hash = hashes[m + kRecordAhead];
        const uint64_t word = part.slots[hash & mask];
        if (word != 0 && static_cast<uint32_t>(word >> 32) == hash)
          __builtin_prefetch(part_record(part, keying, static_cast<int64_t>(word & 0xffffffffu) - 1));
      }
      const unsigned char *record = records + static_cast<size_t>(members[m]) * stride;
      const uint32_t hash = hashes[m];
      const int64_t s = locate(part, keying, record, hash);
      if (part.slots[s] == 0) {
        std::memcpy(part_record(part, keying, part.size), record, stride);
        part.slots[s] = slot_word(hash, part.size);
        ++part.size;
        continue;
      }
      auto *stored = header(part_record(part, keying, static_cast<int64_t>(part.slots[s] & 0xffffffffu) - 1));
      /* An unused pattern keeps its first observation's values. */
      if (stored->used != 1) continue;
      stored->frequency += header(record)->frequency;
      stored->weighted += header(record)->weighted;
    }
  }
  state->pattern_parts[part_index] = part;
}

namespace {

/* The first of a part's records (in observation order) whose observation is
   `observation` or later. */
int64_t first_at_or_after(const PatternPart &part, const PatternKeying &keying, int64_t observation) {
  int64_t low = 0, high = part.size;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (header(part_record(part, keying, middle))->observation < observation) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

int64_t pattern_observation(const PatternPart &part, const PatternKeying &keying, int64_t position) {
  return header(part_record(part, keying, position))->observation;
}

int64_t patterns_before(const EngineState *state, const PatternKeying &keying, int64_t observation) {
  int64_t before = 0;
  for (int p = 0; p < state->pattern_part_count; ++p)
    before += first_at_or_after(state->pattern_parts[p], keying, observation);
  return before;
}

int place_patterns(const EngineState *state, const PatternKeying &keying, int64_t first, int64_t end, uint64_t *bits,
                   uint32_t *ranks, int (*take)(void *context, const unsigned char *record, int64_t position),
                   void *context) {
  const int parts = state->pattern_part_count;
  const int64_t words = (end - first + 63) >> 6;
  std::fill(bits, bits + words, uint64_t{0});
  /* Patterns before the range in every part come first; within it, a pattern's
     place is that of its first observation among those of the range's patterns. */
  const int64_t before = patterns_before(state, keying, first);
  for (int p = 0; p < parts; ++p) {
    const PatternPart &part = state->pattern_parts[p];
    for (int64_t k = first_at_or_after(part, keying, first); k < part.size; ++k) {
      const int64_t at = header(part_record(part, keying, k))->observation - first;
      if (at >= end - first) break;
      bits[at >> 6] |= uint64_t{1} << (at & 63);
    }
  }
  uint32_t counted = 0;
  for (int64_t w = 0; w < words; ++w) {
    ranks[w] = counted;
    counted += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
  }
  for (int p = 0; p < parts; ++p) {
    const PatternPart &part = state->pattern_parts[p];
    for (int64_t k = first_at_or_after(part, keying, first); k < part.size; ++k) {
      const unsigned char *record = part_record(part, keying, k);
      const int64_t at = header(record)->observation - first;
      if (at >= end - first) break;
      const uint64_t below = bits[at >> 6] & ((uint64_t{1} << (at & 63)) - 1);
      const int64_t position = before + ranks[at >> 6] + __builtin_popcountll(below);
      if (const int result = take(context, record, position); result != 0) return result;
    }
  }
  return 0;
}

void drop_pattern_indexes(EngineState *state) {
  for (int p = 0; p < state->pattern_part_count; ++p) {
    PatternPart &part = state->pattern_parts[p];
    if (part.slots != nullptr) state->pool->pool_free(state->pool, part.slots);
    part.slots = nullptr;
    part.slot_count = 0;
  }
}

void close_pattern_parts(EngineState *state) {
  if (state->pattern_parts == nullptr) return;
  HostPool *pool = state->pool;
  for (int p = 0; p < state->pattern_part_count; ++p) {
    PatternPart &part = state->pattern_parts[p];
    for (int64_t b = 0; b < part.block_count; ++b) free_line_aligned(pool, part.blocks[b]);
    if (part.blocks != nullptr) pool->pool_free(pool, part.blocks);
    if (part.slots != nullptr) pool->pool_free(pool, part.slots);
  }
  pool->pool_free(pool, state->pattern_parts);
  state->pattern_parts = nullptr;
  state->pattern_part_count = 0;
}
