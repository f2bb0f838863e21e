/* Host module keymap: a table of fixed-size records keyed on declared fields that
   are compared bit for bit. Records live in blocks that never move, so addresses
   handed out stay valid until the table is closed; a linear-probing index over
   the key hash finds them, and their insertion order is kept for keywalk. */
#include <algorithm>
#include <cstring>
#include <new>

#include "host/modules/engine_modules.h"
#include "host/modules/keyed_store.h"

namespace vekhost {
namespace {

constexpr std::size_t DEFAULT_SLOTS = 256;
constexpr std::size_t DEFAULT_GROWTH = 2;
constexpr std::size_t DEFAULT_BLOCK_RECORDS = 16;
constexpr std::size_t MAX_BLOCK_RECORDS = 4096;

std::size_t hint_or(int32_t hint, std::size_t fallback) {
  return hint > 0 ? static_cast<std::size_t>(hint) : fallback;
}

std::size_t power_of_two_at_least(std::size_t n) {
  std::size_t p = 16;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

KeyedStore::KeyedStore(const KeyedTableAttributes *attributes)
    : growth_factor_(DEFAULT_GROWTH), next_block_records_(DEFAULT_BLOCK_RECORDS) {
  std::size_t slots = DEFAULT_SLOTS;
  if (attributes) {
    slots = hint_or(attributes->initial_slots, DEFAULT_SLOTS);
    // A factor below 2 would never make room.
    growth_factor_ = std::max<std::size_t>(2, hint_or(attributes->growth_factor, DEFAULT_GROWTH));
    next_block_records_ = std::min(MAX_BLOCK_RECORDS, hint_or(attributes->records_per_block, DEFAULT_BLOCK_RECORDS));
  }
  slots_.assign(power_of_two_at_least(slots), 0);
}

int KeyedStore::add_key_field(const KeyFieldDesc &field) {
  if (!records_.empty()) return KEYMAP_LAYOUT_FIXED;
  if (field.width <= 0 || field.offset < 0) return KEYMAP_BAD_ARGUMENT;
  fields_.push_back(field);
  return KEYMAP_OK;
}

int KeyedStore::set_record_size(int32_t probe_bytes, int32_t record_bytes) {
  if (!records_.empty()) return KEYMAP_LAYOUT_FIXED;
  if (probe_bytes <= 0 || record_bytes <= 0) return KEYMAP_BAD_ARGUMENT;
  probe_bytes_ = probe_bytes;
  record_bytes_ = record_bytes;
  // Keep every record 8-byte aligned: the engine stores rows of doubles.
  record_stride_ = (static_cast<std::size_t>(record_bytes) + 7) & ~std::size_t{7};
  return KEYMAP_OK;
}

bool KeyedStore::layout_valid() const {
  if (record_bytes_ <= 0) return false;
  const int64_t limit = std::min(probe_bytes_, record_bytes_);
  for (const KeyFieldDesc &f : fields_)
    if (static_cast<int64_t>(f.offset) + f.width > limit) return false;
  return true;
}

uint64_t KeyedStore::hash_key(const unsigned char *key) const {
  // FNV-1a, a whole 8-byte field at a time (key fields are doubles), bytes otherwise.
  uint64_t h = 0xcbf29ce484222325ull;
  for (const KeyFieldDesc &f : fields_) {
    if (f.width == 8) {
      uint64_t word;
      std::memcpy(&word, key + f.offset, sizeof word);
      h = (h ^ word) * 0x100000001b3ull;
      h ^= h >> 29;
      continue;
    }
    for (int32_t i = 0; i < f.width; ++i) h = (h ^ key[f.offset + i]) * 0x100000001b3ull;
  }
  // FNV leaves the low bits weak for 8-byte doubles; mix before masking.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

bool KeyedStore::keys_equal(const unsigned char *a, const unsigned char *b) const {
  for (const KeyFieldDesc &f : fields_)
    if (std::memcmp(a + f.offset, b + f.offset, static_cast<std::size_t>(f.width)) != 0) return false;
  return true;
}

void *KeyedStore::find(const void *probe) const {
  if (!probe || records_.empty()) return nullptr;
  const auto *key = static_cast<const unsigned char *>(probe);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash_key(key) & mask;; s = (s + 1) & mask) {
    const uint32_t entry = slots_[s];
    if (entry == 0) return nullptr;
    unsigned char *stored = records_[entry - 1];
    if (keys_equal(stored, key)) return stored;
  }
}

unsigned char *KeyedStore::allocate_record() {
  if (block_used_ == block_capacity_) {
    const std::size_t records = next_block_records_;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[records * record_stride_]);
    if (!block) return nullptr;
    blocks_.push_back(std::move(block));
    block_capacity_ = records;
    block_used_ = 0;
    next_block_records_ = std::min(MAX_BLOCK_RECORDS, records * 2);
  }
  return blocks_.back().get() + record_stride_ * block_used_++;
}

int KeyedStore::grow_index() {
  std::vector<uint32_t> slots(power_of_two_at_least(slots_.size() * growth_factor_), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    std::size_t s = hash_key(records_[i]) & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = static_cast<uint32_t>(i + 1);
  }
  slots_.swap(slots);
  return KEYMAP_OK;
}

int KeyedStore::insert(const void *key, const void *value) {
  if (!key || !layout_valid()) return KEYMAP_BAD_ARGUMENT;
  if (find(key)) return KEYMAP_DUPLICATE_KEY;
  if (records_.size() >= UINT32_MAX - 1) return KEYMAP_NO_MEMORY;
  // Keep the load at most one half so probes stay short.
  if ((records_.size() + 1) * 2 > slots_.size()) grow_index();
  // Grows geometrically; may throw before anything changes.
  if (records_.size() == records_.capacity()) records_.reserve(std::max<std::size_t>(64, records_.capacity() * 2));

  unsigned char *stored = allocate_record();
  if (!stored) return KEYMAP_NO_MEMORY;
  if (value) {
    std::memcpy(stored, value, static_cast<std::size_t>(record_bytes_));
  } else {
    std::memset(stored, 0, record_stride_);
    for (std::size_t at = 0; at + sizeof(double) <= static_cast<std::size_t>(record_bytes_); at += sizeof(double))
      std::memcpy(stored + at, &default_value_, sizeof(double));
  }
  // The stored key must be the key's, or a later find with that key would miss.
  const auto *key_bytes = static_cast<const unsigned char *>(key);
  for (const KeyFieldDesc &f : fields_)
    std::memcpy(stored + f.offset, key_bytes + f.offset, static_cast<std::size_t>(f.width));

  records_.push_back(stored);
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash_key(stored) & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  slots_[s] = static_cast<uint32_t>(records_.size());
  return KEYMAP_OK;
}

namespace {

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

int set_default_value(KeyedTable *table, double value) {
  if (!table) return KEYMAP_BAD_ARGUMENT;
  KeyedStore::of(table)->set_default_value(value);
  return KEYMAP_OK;
}

KeyedTable *create_keyed_table(KeymapModule *, const KeyedTableAttributes *attributes, intptr_t, intptr_t) {
  KeyedStore *store = nullptr;
  try {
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

void destroy_keymap_module(ExtModule *module) { delete reinterpret_cast<KeymapModule *>(module); }

}  // namespace vekhost
