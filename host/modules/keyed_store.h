// The keyed-table store behind the keymap records and the keywalk iterator:
// records in blocks that never move, an open-addressing index over their key
// fields, and the insertion order kept for iteration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/mod_keymap.h"

namespace vekhost {

// A zeroed memory area; data() is null when memory ran out.
class KeyedArea {
 public:
  KeyedArea() = default;
  explicit KeyedArea(std::size_t bytes) : data_(static_cast<unsigned char *>(std::calloc(1, bytes))) {}
  unsigned char *data() const { return data_.get(); }

 private:
  struct Free {
    void operator()(unsigned char *p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> data_;
};

class KeyedStore {
 public:
  explicit KeyedStore(const KeyedTableAttributes *attributes);

  KeyedTable record{};  // handed to the engine; record.store points back here

  int add_key_field(const KeyFieldDesc &field);
  int set_record_size(int32_t probe_bytes, int32_t record_bytes);
  void set_default_value(double value) { default_value_ = value; }
  int insert(const void *key, const void *value);
  void *find(const void *probe) const;

  std::size_t size() const { return count_; }
  // The record inserted at that position (0-based, in insertion order).
  unsigned char *record_at(std::size_t position) const;

  static KeyedStore *of(KeyedTable *table) { return static_cast<KeyedStore *>(table->store); }

 private:
  // The key's bytes as contiguous ranges in offset order: the declared fields with
  // overlapping and adjacent ones merged, so equal ranges mean equal fields.
  struct KeyRange {
    std::size_t offset;
    std::size_t bytes;
  };
  // One index slot: 32 bits of the key hash, whose low bits also pick the home
  // slot, so that growth re-places entries without reading a record and probes
  // read a record only when the bits agree.
  struct Slot {
    uint32_t hash;
    uint32_t position;  // insertion position + 1, 0 when the slot is empty
  };

  void merge_key_ranges();
  uint32_t hash_key(const unsigned char *key) const;
  bool keys_equal(const unsigned char *a, const unsigned char *b) const;
  // The slot holding the key, or the empty slot where it would go.
  std::size_t locate(const unsigned char *key, uint32_t hash) const;
  unsigned char *allocate_record();
  bool grow_index();

  std::vector<KeyFieldDesc> fields_;
  std::vector<KeyRange> ranges_;
  std::size_t key_end_ = 0;  // one past the last key byte
  int32_t probe_bytes_ = 0;
  int32_t record_bytes_ = 0;
  std::size_t record_stride_ = 0;
  double default_value_ = 0.0;

  // Record blocks: the first holds 2^first_shift_ records and each next one twice
  // as many, up to geometric_blocks_ blocks; all later blocks have the size the
  // doubling reached, so a position maps to its block by arithmetic alone.
  unsigned first_shift_;
  unsigned geometric_blocks_ = 0;
  std::size_t geometric_records_ = 0;
  std::vector<KeyedArea> blocks_;
  std::size_t count_ = 0;

  std::size_t growth_factor_;
  KeyedArea index_;
  std::size_t slot_count_ = 0;
};

}  // namespace vekhost
