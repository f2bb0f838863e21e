/* Host module keymap: a table of fixed-size records keyed on declared fields that
   are compared bit for bit. Records live in blocks that never move, so addresses
   handed out stay valid until the table is closed; a linear-probing index over
   the key hash finds them, and their insertion order is kept for keywalk. */
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/modules/engine_modules.h"
#include "host/modules/keyed_store.h"

namespace vekhost {
namespace {

// Stores fixed-size records under keys made of declared byte fields and finds them by hash.
// Callers declare the key fields and the record size first, since both are frozen once a record is
// in. An insert hashes the key, looks for its slot, grows the index if needed, takes the next
// place in the record blocks and only then fills the slot. The index holds hash bits and insertion
// positions, not addresses, so it can be rebuilt without touching the records. The free functions
// at the end adapt the class to the engine's function pointers.
constexpr std::size_t DEFAULT_SLOTS = 256;
constexpr std::size_t DEFAULT_GROWTH = 2;
constexpr std::size_t DEFAULT_BLOCK_RECORDS = 16;
// Record blocks stop doubling once one holds this much.
constexpr std::size_t LARGE_BLOCK_BYTES = std::size_t{8} << 20;
constexpr std::size_t MAX_RECORDS = UINT32_MAX - 1;  // positions + 1 fit an index slot

// Zero and negative hints mean that the caller has no preference.
std::size_t hint_or(int32_t hint, std::size_t fallback) {
  return hint > 0 ? static_cast<std::size_t>(hint) : fallback;
}

// Slot numbers are taken as hash & (count - 1), which works only for powers of two. 100 gives 128,
// 256 stays 256, and anything up to 16 gives 16.
std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 16;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

KeyedStore::KeyedStore(const KeyedTableAttributes *attributes) : growth_factor_(DEFAULT_GROWTH) {
  std::size_t slots = DEFAULT_SLOTS;
  std::size_t first_block = DEFAULT_BLOCK_RECORDS;
  if (attributes) {
    slots = hint_or(attributes->initial_slots, DEFAULT_SLOTS);
    // A factor below 2 would never make room.
    growth_factor_ = std::max<std::size_t>(2, hint_or(attributes->growth_factor, DEFAULT_GROWTH));
    first_block = hint_or(attributes->records_per_block, DEFAULT_BLOCK_RECORDS);
  }
  // Rounds the block size up to a power of two, kept as its exponent: 16 records give
  // bit_width(15) = 4, 20 give bit_width(19) = 5 and so 32 records, 1 gives 0. The cap holds the
  // first block to 2^20 records.
  first_shift_ = static_cast<unsigned>(std::bit_width(std::min<std::size_t>(first_block, 1u << 20) - 1));
  slot_count_ = power_of_two_at_least(slots);
  // Zeroed memory is a valid empty index, since position 0 marks an empty slot.
  index_ = KeyedArea(slot_count_ * sizeof(Slot));
  if (index_.data() == nullptr) throw std::bad_alloc();
}

int KeyedStore::add_key_field(const KeyFieldDesc &field) {
  // Stored hashes were computed over the present key ranges; changing these with records in place
  // would make the records unfindable.
  if (count_ > 0) return KEYMAP_LAYOUT_FIXED;
  if (field.width <= 0 || field.offset < 0) return KEYMAP_BAD_ARGUMENT;
  fields_.push_back(field);
  try {
    merge_key_ranges();
  } catch (...) {
    // merge_key_ranges changes the ranges only at its very end, so dropping the new field restores
    // the state before the call.
    fields_.pop_back();
    throw;
  }
  return KEYMAP_OK;
}

// Fields (offset 0, width 8), (8, 4), (20, 4) and (22, 4) become the ranges 0..11 and 20..25, with
// key_end_ = 26. The order in which fields were declared does not matter.
void KeyedStore::merge_key_ranges() {
  std::vector<KeyRange> ranges;
  ranges.reserve(fields_.size());
  for (const KeyFieldDesc &f : fields_)
    ranges.push_back({static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width)});
  std::sort(ranges.begin(), ranges.end(), [](const KeyRange &a, const KeyRange &b) { return a.offset < b.offset; });
  std::vector<KeyRange> merged;
  merged.reserve(ranges.size());
  for (const KeyRange &r : ranges) {
    if (!merged.empty() && r.offset <= merged.back().offset + merged.back().bytes) {
      KeyRange &last = merged.back();
      // The maximum matters when a field lies wholly inside the range so far: the range must not
      // shrink.
      last.bytes = std::max(last.bytes, r.offset + r.bytes - last.offset);
    } else {
      merged.push_back(r);
    }
  }
  ranges_.swap(merged);
  key_end_ = ranges_.empty() ? 0 : ranges_.back().offset + ranges_.back().bytes;
}

// Whether the key fits into these sizes is checked by insert, so fields and sizes may be set in
// either order.
int KeyedStore::set_record_size(int32_t probe_bytes, int32_t record_bytes) {
  if (count_ > 0) return KEYMAP_LAYOUT_FIXED;
  if (probe_bytes <= 0 || record_bytes <= 0) return KEYMAP_BAD_ARGUMENT;
  probe_bytes_ = probe_bytes;
  record_bytes_ = record_bytes;
  // Keep every record 8-byte aligned: the engine stores rows of doubles.
  record_stride_ = (static_cast<std::size_t>(record_bytes) + 7) & ~std::size_t{7};
  geometric_blocks_ = 0;
  // Counts the blocks that double. With records of 20 bytes (stride 24) and 16 in the first block,
  // 24 << 18 is still below 8 MiB and 24 << 19 is not, so 15 blocks double and hold 524272
  // records; each later block holds 524288.
  while (geometric_blocks_ < 24 && (record_stride_ << (first_shift_ + geometric_blocks_)) < LARGE_BLOCK_BYTES)
    ++geometric_blocks_;
  geometric_records_ = ((std::size_t{1} << geometric_blocks_) - 1) << first_shift_;
  return KEYMAP_OK;
}

namespace {

__extension__ typedef unsigned __int128 Product;

// The folded 128-bit product of two words.
inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

}  // namespace

// Reads only the key ranges, so bytes between the fields do not affect the result. Equal keys must
// hash alike, which holds because the ranges are walked in the same order for each key.
uint32_t KeyedStore::hash_key(const unsigned char *key) const {
  // Each 8-byte word of the key is folded with a multiplier of its own position and
  // the products are summed: the multiplications do not wait on one another, and
  // the high bits of a double (where small whole numbers differ) reach the low
  // bits that pick the slot.
  constexpr uint64_t kSeed = 0x243f6a8885a308d3ull;
  constexpr uint64_t kStep = 0x9e3779b97f4a7c16ull;
  uint64_t multiplier = 0x452821e638d01377ull;
  uint64_t h = 0;
  for (const KeyRange &range : ranges_) {
    const unsigned char *at = key + range.offset;
    std::size_t left = range.bytes;
    for (; left >= sizeof(uint64_t); left -= sizeof(uint64_t), at += sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, at, sizeof word);
      // The lowest bit is forced on so that the multiplier is never zero, which would wipe out the
      // word.
      h += fold_multiply(word ^ kSeed, multiplier | 1);
      multiplier += kStep;
    }
    if (left > 0) {
      // The last bytes of a range are padded with zeros to a full word, so nothing past the range
      // is read.
      uint64_t word = 0;
      std::memcpy(&word, at, left);
      h += fold_multiply(word ^ kSeed, multiplier | 1);
      multiplier += kStep;
    }
  }
  // Mixes the sum once more before cutting it to 32 bits, because the low bits choose the slot.
  return static_cast<uint32_t>(fold_multiply(h ^ kSeed, 0xbe5466cf34e90c6dull));
}

// Compares bits, not numbers: 0.0 and -0.0 are different keys, while a NaN equals one of the same
// bits. Without any key field all keys are equal, so such a table takes one record.
bool KeyedStore::keys_equal(const unsigned char *a, const unsigned char *b) const {
  // Word by word: keys are a few dozen bytes, too short for a library call to pay.
  for (const KeyRange &range : ranges_) {
    const unsigned char *x = a + range.offset;
    const unsigned char *y = b + range.offset;
    std::size_t left = range.bytes;
    uint64_t differ = 0;
    for (; left >= sizeof(uint64_t); left -= sizeof(uint64_t), x += sizeof(uint64_t), y += sizeof(uint64_t)) {
      uint64_t u, v;
      std::memcpy(&u, x, sizeof u);
      std::memcpy(&v, y, sizeof v);
      differ |= u ^ v;
    }
    if (differ != 0 || (left > 0 && std::memcmp(x, y, left) != 0)) return false;
  }
  return true;
}

// Does no bounds check: the block of that position must already exist.
unsigned char *KeyedStore::record_at(std::size_t position) const {
  std::size_t block;
  std::size_t offset;
  if (position < geometric_records_) {
    // Block b starts at position 2^first_shift_ * (2^b - 1).
    const std::size_t scaled = (position >> first_shift_) + 1;
    // With 16 records in the first block, position 50 gives scaled = 4 and block 2; that block
    // starts at 48, so the offset is 2.
    block = static_cast<std::size_t>(std::bit_width(scaled)) - 1;
    offset = position - ((((std::size_t{1} << block) - 1)) << first_shift_);
  } else {
    const std::size_t beyond = position - geometric_records_;
    const unsigned shift = first_shift_ + geometric_blocks_;
    block = geometric_blocks_ + (beyond >> shift);
    offset = beyond & ((std::size_t{1} << shift) - 1);
  }
  return blocks_[block].data() + offset * record_stride_;
}

// Ends because insert keeps at least half of the slots empty. The stored hash is compared first,
// so a record is read only when all 32 bits agree.
std::size_t KeyedStore::locate(const unsigned char *key, uint32_t hash) const {
  const auto *slots = reinterpret_cast<const Slot *>(index_.data());
  const std::size_t mask = slot_count_ - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const Slot slot = slots[s];
    if (slot.position == 0 || (slot.hash == hash && keys_equal(record_at(slot.position - 1), key))) return s;
  }
}

// Returns the stored record itself, not a copy. The probe must be readable up to the end of the
// last key field.
void *KeyedStore::find(const void *probe) const {
  if (!probe || count_ == 0) return nullptr;
  const auto *key = static_cast<const unsigned char *>(probe);
  const Slot slot = reinterpret_cast<const Slot *>(index_.data())[locate(key, hash_key(key))];
  return slot.position != 0 ? record_at(slot.position - 1) : nullptr;
}

// Returns the place for record number count_ without counting it. If the insert does not get
// further, the same place is handed out next time.
unsigned char *KeyedStore::allocate_record() {
  std::size_t capacity = 0;  // records in the blocks so far
  if (!blocks_.empty()) {
    const std::size_t last = blocks_.size() - 1;
    // Sums the doubling blocks: with two blocks of 16 and 32 records, last = 1 and (4 - 1) << 4 =
    // 48.
    capacity = last < geometric_blocks_ ? ((std::size_t{2} << last) - 1) << first_shift_
                                        : geometric_records_ + ((last - geometric_blocks_ + 1)
                                                                << (first_shift_ + geometric_blocks_));
  }
  if (count_ == capacity) {
    const std::size_t b = blocks_.size();
    const std::size_t records = std::size_t{1} << (first_shift_ + std::min<std::size_t>(b, geometric_blocks_));
    KeyedArea block(records * record_stride_);
    if (block.data() == nullptr) return nullptr;
    blocks_.push_back(std::move(block));
  }
  return record_at(count_);
}

// Fills a new area and swaps it in at the end, so a failed allocation leaves the old index in use.
bool KeyedStore::grow_index() {
  // Placed by the kept hash bits; no stored record is read.
  const std::size_t count = power_of_two_at_least(slot_count_ * growth_factor_);
  KeyedArea area(count * sizeof(Slot));
  if (area.data() == nullptr) return false;
  auto *slots = reinterpret_cast<Slot *>(area.data());
  const auto *old = reinterpret_cast<const Slot *>(index_.data());
  const std::size_t mask = count - 1;
  for (std::size_t i = 0; i < slot_count_; ++i) {
    if (old[i].position == 0) continue;
    // The entries are known to have distinct keys, so the first empty slot will do and no keys are
    // compared.
    std::size_t s = old[i].hash & mask;
    while (slots[s].position != 0) s = (s + 1) & mask;
    slots[s] = old[i];
  }
  index_ = std::move(area);
  slot_count_ = count;
  return true;
}

int KeyedStore::insert(const void *key, const void *value) {
  // Key bytes are read from the key and written into the record at the same offsets, so the last
  // key byte must lie inside both sizes. Until set_record_size has been called, every insert is
  // refused here.
  const bool layout_valid =
      record_bytes_ > 0 && key_end_ <= static_cast<std::size_t>(std::min(probe_bytes_, record_bytes_));
  if (!key || !layout_valid) return KEYMAP_BAD_ARGUMENT;
  const auto *key_bytes = static_cast<const unsigned char *>(key);
  const uint32_t hash = hash_key(key_bytes);
  std::size_t s = locate(key_bytes, hash);
  auto *slots = reinterpret_cast<Slot *>(index_.data());
  // Checked before growing, so a duplicate costs no memory and leaves the stored record as it is.
  if (slots[s].position != 0) return KEYMAP_DUPLICATE_KEY;
  if (count_ >= MAX_RECORDS) return KEYMAP_NO_MEMORY;
  // Keep the load at most one half so probes stay short.
  if ((count_ + 1) * 2 > slot_count_) {
    if (!grow_index()) return KEYMAP_NO_MEMORY;
    // Growth replaced the slot array and moved the entries, so both the slot number and the
    // pointer must be taken again.
    s = locate(key_bytes, hash);
    slots = reinterpret_cast<Slot *>(index_.data());
  }
  unsigned char *stored = allocate_record();
  if (!stored) return KEYMAP_NO_MEMORY;
  if (value) {
    std::memcpy(stored, value, static_cast<std::size_t>(record_bytes_));
  } else {
    std::memset(stored, 0, record_stride_);
    // Fills whole doubles only: a record of 20 bytes gets the default at 0 and 8, and its last 4
    // bytes stay zero.
    for (std::size_t at = 0; at + sizeof(double) <= static_cast<std::size_t>(record_bytes_); at += sizeof(double))
      std::memcpy(stored + at, &default_value_, sizeof(double));
  }
  // The stored key must be the key's, or a later find with that key would miss.
  for (const KeyRange &range : ranges_) std::memcpy(stored + range.offset, key_bytes + range.offset, range.bytes);

  // Counted first, so the slot holds the position plus 1, as 0 means empty. Every step that can
  // fail is behind, so a failed insert leaves no half-entered record.
  ++count_;
  slots[s] = Slot{hash, static_cast<uint32_t>(count_)};
  return KEYMAP_OK;
}

namespace {

// Frees the blocks too, which ends the validity of every record address handed out, and of the
// table handle, which is part of the store.
int close_keyed_table(KeyedTable *table) {
  if (!table) return KEYMAP_BAD_ARGUMENT;
  delete KeyedStore::of(table);
  return KEYMAP_OK;
}

int insert_record(KeyedTable *table, const void *key, const void *value, intptr_t) {
  if (!table) return KEYMAP_BAD_ARGUMENT;
  try {
    return KeyedStore::of(table)->insert(key, value);
  } catch (const std::bad_alloc &) {
    return KEYMAP_NO_MEMORY;
  }
}

// A key that is not there is no error: the status is KEYMAP_OK and *found is null. *found is
// cleared before the other arguments are checked, so it is never left stale.
int find_record(KeyedTable *table, const void *probe, intptr_t, void **found) {
  if (!found) return KEYMAP_BAD_ARGUMENT;
  *found = nullptr;
  if (!table || !probe) return KEYMAP_BAD_ARGUMENT;
  *found = KeyedStore::of(table)->find(probe);
  return KEYMAP_OK;
}

int add_key_field(KeyedTable *table, const KeyFieldDesc *field) {
  if (!table || !field) return KEYMAP_BAD_ARGUMENT;
  try {
    return KeyedStore::of(table)->add_key_field(*field);
  } catch (const std::bad_alloc &) {
    return KEYMAP_NO_MEMORY;
  }
}

int set_record_size(KeyedTable *table, int32_t probe_bytes, int32_t record_bytes) {
  if (!table) return KEYMAP_BAD_ARGUMENT;
  return KeyedStore::of(table)->set_record_size(probe_bytes, record_bytes);
}

// Affects later inserts without a value; records already stored keep theirs.
int set_default_value(KeyedTable *table, double value) {
  if (!table) return KEYMAP_BAD_ARGUMENT;
  KeyedStore::of(table)->set_default_value(value);
  return KEYMAP_OK;
}

KeyedTable *create_keyed_table(KeymapModule *, const KeyedTableAttributes *attributes, intptr_t, intptr_t) {
  KeyedStore *store = nullptr;
  try {
    // The constructor throws when the index cannot be allocated; the caller then gets null.
    store = new KeyedStore(attributes);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  KeyedTable &t = store->record;
  t.close_keyed_table = close_keyed_table;
  t.insert_record = insert_record;
  t.find_record = find_record;
  t.add_key_field = add_key_field;
  t.set_record_size = set_record_size;
  t.set_default_value = set_default_value;
  // Needed before the handle goes out: each of the functions above finds its store through this
  // pointer.
  t.store = store;
  return &t;
}

}  // namespace

ExtModule *create_keymap_module(HostKernel *) {
  auto *module = new (std::nothrow) KeymapModule{};
  if (!module) return nullptr;
  module->create_keyed_table = create_keyed_table;
  return reinterpret_cast<ExtModule *>(module);
}

// Deleted as the type that create_keymap_module allocated; tables made through the module are
// closed on their own.
void destroy_keymap_module(ExtModule *module) { delete reinterpret_cast<KeymapModule *>(module); }

}  // namespace vekhost
