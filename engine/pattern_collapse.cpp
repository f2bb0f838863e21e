/* Pattern records with compact keys, their keyed tables by parts of the hash range,
   and the walk of the stored patterns in the order of their first observation. */
#include "engine/pattern_collapse.h"

#include <cmath>
#include <cstring>

#include "host/api/mod_catcodes.h"

namespace {

// Any one of these status bits keeps an observation out of the used counts.
constexpr int kStatusUnusable = OBS_BAD_GROUP | OBS_BAD_WEIGHT | OBS_BAD_FREQ;
/* Below 2^63: every frequency under it converts to an int64_t. */
constexpr double kLargestCount = 9.2e18;
// A record is an ObservationRecord followed directly by its key bytes, so the buffer must be
// aligned for the header.
constexpr int kKeyOffset = static_cast<int>(sizeof(ObservationRecord));
constexpr int kGroupBytes = 4;

ObservationRecord *header(unsigned char *record) { return reinterpret_cast<ObservationRecord *>(record); }
const ObservationRecord *header(const unsigned char *record) {
  return reinterpret_cast<const ObservationRecord *>(record);
}

/* 0 while the responses are extreme: every present item at the same index as the
   item before it (a missing one counts as -1), and that index is 0 or the item's
   highest. */
uint8_t mixed_flag(const int32_t *codes, const int *levels, int n) {
  for (int j = 0; j < n; ++j) {
    const int32_t c = codes[j];
    if (c < 0) continue;
    // The neighbour is compared even if missing: codes 0, -1, 0 count as mixed, while 2, 2 with
    // three levels each do not.
    if (j > 0 && c != codes[j - 1]) return 1;
    // Without level counts only index 0 passes as extreme.
    const int highest = levels != nullptr ? levels[j] - 1 : 0;
    if (c != 0 && c != highest) return 1;
  }
  return 0;
}

__extension__ typedef unsigned __int128 Product;

// XORs the upper half of the 128-bit product into the lower, so high input bits reach the low bits
// of the result: 2^63 times 2 has a low half of 0 and a high half of 1, giving 1.
inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Reads the key in 8-byte words, so bytes must be a multiple of 8; pattern_keying rounds key_bytes
// up for this.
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
  // Scales the hash to 0 .. parts - 1 without a division: with 4 parts, hash 0xC0000000 goes to
  // part 3. The result stays below parts because the hash is below 2^32.
  return static_cast<int>((static_cast<uint64_t>(hash) * static_cast<uint64_t>(parts)) >> 32);
}

void store_code(unsigned char *at, int bytes, uint32_t code) {
  switch (bytes) {
    case 1: *at = static_cast<unsigned char>(code); break;
    case 2: {
      const uint16_t narrow = static_cast<uint16_t>(code);
      // Copied bytewise because the group and flag bytes, and the codes themselves, follow each
      // other without alignment.
      std::memcpy(at, &narrow, sizeof narrow);
      break;
    }
    default: std::memcpy(at, &code, sizeof code); break;
  }
}

uint32_t load_code(const unsigned char *at, int bytes) {
  switch (bytes) {
    case 1: return *at;
    case 2: {
      uint16_t narrow;
      std::memcpy(&narrow, at, sizeof narrow);
      return narrow;
    }
    default: {
      uint32_t code;
      std::memcpy(&code, at, sizeof code);
      return code;
    }
  }
}

}  // namespace

void pattern_keying(const ModelBlock &model, int most_levels, PatternKeying *keying) {
  const int n = model.item_count > 0 ? model.item_count : 0;
  int most = most_levels;
  // The width has to fit the item with the most levels, so the caller's figure is only a lower
  // bound.
  for (int i = 0; i < n; ++i) most = model.item_levels != nullptr && model.item_levels[i] > most ? model.item_levels[i] : most;
  /* Codes are level index + 1, 0 for a missing response. */
  keying->item_count = n;
  // The largest code equals the level count: up to 254 levels take one byte, 255 already take two.
  keying->code_bytes = most < 0xff ? 1 : most < 0xffff ? 2 : 4;
  // Codes, the optional group and one used byte are rounded up to whole 8-byte words: 10 one-byte
  // codes with a group need 15 bytes and get 16.
  const int bytes = n * keying->code_bytes + (model.has_group ? kGroupBytes : 0) + 1;
  keying->key_bytes = (bytes + 7) / 8 * 8;
  keying->record_bytes = kKeyOffset + keying->key_bytes;
}

// Builds the record of one observation and adds it to the counters: counts[0] is the total and
// counts[1 + g] belongs to group g, so the array needs group_count + 1 entries. The counters are
// only added to; the caller has to set them to zero first.
void observation_record(const ModelBlock &model, const PatternKeying &keying, const ObservationBlock &block,
                        int index, int64_t observation, unsigned char *record, ObservationCounts *counts,
                        int group_count) {
  const int n = keying.item_count;
  const int status = block.status[index];
  const bool bad_group = (status & OBS_BAD_GROUP) != 0;
  const int group = model.has_group ? block.group_levels[index] : 0;

  double f = 1.0;
  if (model.has_freq) {
    // Fractions are dropped, so a frequency of 2.7 counts as 2, and 0.5 becomes 0, which leaves
    // the observation unused.
    f = (status & OBS_BAD_FREQ) ? 0.0 : std::floor(block.freq_values[index]);
    /* A FREQ value the levels module let through as a NaN, or beyond what a 64-bit
       count holds, adds nothing. */
    if (!(std::fabs(f) < kLargestCount)) f = 0.0;
  }
  const int64_t whole = static_cast<int64_t>(f);
  counts[0].observations_read += 1;
  counts[0].frequencies_read += whole;
  ObservationCounts *in_group = nullptr;
  // An observation with a bad or out-of-range group still counts in the totals, but in no group.
  if (!bad_group && group_count > 0 && group >= 0 && group < group_count) {
    in_group = &counts[1 + group];
    in_group->observations_read += 1;
    in_group->frequencies_read += whole;
  }

  const int32_t *codes = block.item_levels + static_cast<int64_t>(index) * n;
  unsigned char *key = record + kKeyOffset;
  // Padding has to be zero, because hash and key comparison both cover all key_bytes; leftover
  // bytes would split equal patterns.
  std::memset(key, 0, static_cast<size_t>(keying.key_bytes));
  int present = 0;
  int64_t raw_score = 0;
  for (int i = 0; i < n; ++i) {
    const int32_t c = codes[i];
    const bool missing = c == -1;
    present += missing ? 0 : 1;
    raw_score += missing ? 0 : c;
    // Shifted by one so that a missing response, -1, becomes 0 and level index 2 becomes 3.
    // record_row takes the one off again.
    store_code(key + i * keying.code_bytes, keying.code_bytes, static_cast<uint32_t>(c + 1));
  }
  const bool all_missing = present == 0;
  const bool used = (status & kStatusUnusable) == 0 && f > 0.0 && !all_missing;
  // Only a used observation can be complete, so one with all items present but a zero frequency is
  // still flagged incomplete.
  const bool complete = used && present == n;
  if (used) {
    counts[0].observations_used += 1;
    counts[0].frequencies_used += whole;
    if (in_group != nullptr) {
      in_group->observations_used += 1;
      in_group->frequencies_used += whole;
    }
  }
  if (complete) {
    counts[0].complete_frequencies += whole;
    if (in_group != nullptr) in_group->complete_frequencies += whole;
  }
  // Group and used flag are part of the key. Equal responses from two groups stay separate
  // patterns, and an unused observation never merges into a used one.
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
  // Kept as a product so that merging can add it up: weight 0.5 with frequency 4 contributes 2.
  head->weighted = head->weight * f;
  head->raw_score = raw_score;
  head->group = group;
  // Taken only once codes, group and used flag are all in the key.
  head->hash = key_hash(key, keying.key_bytes);
  head->used = used ? 1 : 0;
  // Depends on the responses and the group alone; a bad weight or frequency does not clear it.
  head->response = !all_missing && !(model.has_group && bad_group) ? 1 : 0;
  head->incomplete = complete ? 0 : 1;
  head->mixed = mixed_flag(codes, model.item_levels, n);
}

// Expands a record into a table row of layout.width doubles. The pattern argument decides the
// weight column: weight times frequency, summed over merged observations, for a pattern, and the
// plain weight for a single observation.
void record_row(const ModelBlock &model, const PatternKeying &keying, const RowLayout &layout,
                const unsigned char *record, bool pattern, double *row) {
  const ObservationRecord *head = header(record);
  std::memset(row, 0, sizeof(double) * static_cast<size_t>(layout.width));
  row[ROW_USED] = head->used;
  row[ROW_RESPONSE] = head->response;
  row[ROW_INCOMPLETE] = head->incomplete;
  row[ROW_MIXED] = head->mixed;
  row[layout.frequency] = head->frequency;
  if (layout.group >= 0) row[layout.group] = head->group;
  if (layout.weight >= 0) row[layout.weight] = pattern ? head->weighted : head->weight;
  const unsigned char *key = record + kKeyOffset;
  double *items = row + layout.first_item;
  // Widened to a signed type before the subtraction, so that code 0 becomes -1.0, the missing mark
  // the scoring objective tests for, and does not wrap around.
  for (int i = 0; i < keying.item_count; ++i)
    items[i] = static_cast<double>(static_cast<int64_t>(load_code(key + i * keying.code_bytes, keying.code_bytes)) - 1);
  row[layout.pattern_probability] = 1.0;
  row[layout.raw_score] = static_cast<double>(head->raw_score);
  if (layout.extended) {
    /* Score block zero, the factor matrix the identity, the Jacobian 1. */
    const int k = model.factor_count;
    // The matrix is a packed lower triangle, whose diagonal lies at 0, 2, 5 for three factors.
    for (int d = 0; d < k; ++d) row[layout.factor_matrix + d * (d + 1) / 2 + d] = 1.0;
    row[layout.jacobian] = 1.0;
  }
}

// Creates one empty keyed table per part. Returns 1 on failure and leaves what was opened in the
// state, for close_pattern_parts to release.
int open_pattern_parts(EngineState *state, const PatternKeying &keying, int parts) {
  auto *keymap = reinterpret_cast<KeymapModule *>(state->keymap);
  if (keymap == nullptr || parts < 1) return 1;
  state->pattern_parts = static_cast<KeyedTable **>(
      state->pool->pool_alloc(state->pool, sizeof(KeyedTable *) * static_cast<size_t>(parts), ALLOC_ZEROED));
  if (state->pattern_parts == nullptr) return 1;
  // Set before any table exists; since the array starts zeroed, closing after a failure halfway
  // simply skips the null entries.
  state->pattern_part_count = parts;
  KeyedTableAttributes attributes{};
  attributes.initial_slots = 256;
  attributes.growth_factor = 2;
  attributes.records_per_block = 16;
  // The whole key is one field behind the header, so header values such as frequency play no part
  // in the comparison.
  const KeyFieldDesc field{keying.key_bytes, KEY_FIELD_DOUBLE, kKeyOffset};
  for (int p = 0; p < parts; ++p) {
    KeyedTable *table = keymap->create_keyed_table(keymap, &attributes, 0, 0);
    if (table == nullptr) return 1;
    // Stored before it is configured, so a table whose setup fails is still closed.
    state->pattern_parts[p] = table;
    if (table->add_key_field(table, &field) != KEYMAP_OK ||
        table->set_record_size(table, keying.record_bytes, keying.record_bytes) != KEYMAP_OK)
      return 1;
  }
  return 0;
}

// Merges equal records into the table of one part. Equal keys have equal hashes and so fall in the
// same part, which lets each part scan all records and change only its own table. Records must
// arrive in observation order, because the first of a pattern is the one stored. Returns 1 if an
// insertion fails.
int collapse_records(EngineState *state, const PatternKeying &keying, int part, const unsigned char *records,
                     int64_t count) {
  KeyedTable *table = state->pattern_parts[part];
  const int parts = state->pattern_part_count;
  const size_t stride = static_cast<size_t>(keying.record_bytes);
  for (int64_t r = 0; r < count; ++r) {
    const unsigned char *record = records + static_cast<size_t>(r) * stride;
    const ObservationRecord *head = header(record);
    if (part_of(head->hash, parts) != part) continue;
    void *found = nullptr;
    table->find_record(table, record, 0, &found);
    if (found == nullptr) {
      // A new pattern is inserted with its full header, so it keeps the observation number that
      // walk_patterns sorts by.
      if (table->insert_record(table, record, record, 0) != KEYMAP_OK) return 1;
      continue;
    }
    ObservationRecord *stored = static_cast<ObservationRecord *>(found);
    /* An unused pattern keeps its first observation's values. */
    if (stored->used != 1) continue;
    // Frequencies 2 and 3 with weights 1 and 0.5 leave a frequency of 5 and a weighted sum of 2 +
    // 1.5 = 3.5.
    stored->frequency += head->frequency;
    stored->weighted += head->weighted;
  }
  return 0;
}

// Merges the parts' lists into one sequence and hands each pattern to take. A nonzero return from
// take ends the walk and becomes the result; 1 also reports a missing module, failed allocation or
// failed iterator.
int walk_patterns(EngineState *state, int (*take)(void *context, const unsigned char *record), void *context) {
  auto *keywalk = reinterpret_cast<KeywalkModule *>(state->keywalk);
  const int parts = state->pattern_part_count;
  if (keywalk == nullptr) return 1;
  auto **walks = static_cast<KeyedTableIterator **>(
      state->pool->pool_alloc(state->pool, sizeof(KeyedTableIterator *) * static_cast<size_t>(parts), ALLOC_ZEROED));
  auto **heads = static_cast<const unsigned char **>(
      state->pool->pool_alloc(state->pool, sizeof(const unsigned char *) * static_cast<size_t>(parts), ALLOC_ZEROED));
  int result = walks == nullptr || heads == nullptr ? 1 : 0;
  for (int p = 0; p < parts && result == 0; ++p) {
    const KeyedIteratorSource source{0, state->pattern_parts[p]};
    walks[p] = keywalk->create_iterator(keywalk, &source, 0, 0);
    if (walks[p] == nullptr) {
      result = 1;
      break;
    }
    heads[p] = static_cast<const unsigned char *>(walks[p]->iter_first(walks[p]));
  }
  /* Each part keeps its patterns in the order of their first observation: the
     earliest head goes next. */
  while (result == 0) {
    int next = -1;
    // With heads at observations 4, 1 and 7 the second part goes next. Exhausted parts have a null
    // head and are passed over; when all are null the walk is done.
    for (int p = 0; p < parts; ++p)
      if (heads[p] != nullptr && (next < 0 || header(heads[p])->observation < header(heads[next])->observation)) next = p;
    if (next < 0) break;
    result = take(context, heads[next]);
    // Only the part just taken moves on, and only after take has returned, so its record stays
    // current during the call.
    heads[next] = static_cast<const unsigned char *>(walks[next]->iter_next(walks[next]));
  }
  // Reached after success and failure alike, so every iterator opened so far is closed before the
  // arrays are freed.
  for (int p = 0; walks != nullptr && p < parts; ++p)
    if (walks[p] != nullptr) walks[p]->iter_close(walks[p]);
  if (walks != nullptr) state->pool->pool_free(state->pool, walks);
  if (heads != nullptr) state->pool->pool_free(state->pool, heads);
  return result;
}

// Closes the tables and then frees the array that holds them. The pointer and count are reset, so
// a second call returns at once.
void close_pattern_parts(EngineState *state) {
  if (state->pattern_parts == nullptr) return;
  for (int p = 0; p < state->pattern_part_count; ++p)
    if (state->pattern_parts[p] != nullptr) state->pattern_parts[p]->close_keyed_table(state->pattern_parts[p]);
  state->pool->pool_free(state->pool, state->pattern_parts);
  state->pattern_parts = nullptr;
  state->pattern_part_count = 0;
}
