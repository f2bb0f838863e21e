// The keyed-table store behind the keymap records and the keywalk iterator:
// records in blocks that never move, an open-addressing index over their key
// fields, and the insertion order kept for iteration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/api/mod_keymap.h"

namespace vekhost {

class KeyedStore {
 public:
  explicit KeyedStore(const KeyedTableAttributes *attributes);

  KeyedTable record{};  // handed to the engine; record.store points back here

  int add_key_field(const KeyFieldDesc &field);
  int set_record_size(int32_t probe_bytes, int32_t record_bytes);
  void set_default_value(double value) { default_value_ = value; }
  int insert(const void *key, const void *value);
  void *find(const void *probe) const;

  std::size_t size() const { return records_.size(); }
  void *record_at(std::size_t position) const { return records_[position]; }

  static KeyedStore *of(KeyedTable *table) { return static_cast<KeyedStore *>(table->store); }

 private:
  bool layout_valid() const;
  uint64_t hash_key(const unsigned char *key) const;
  bool keys_equal(const unsigned char *a, const unsigned char *b) const;
  unsigned char *allocate_record();
  int grow_index();

  std::vector<KeyFieldDesc> fields_;
  int32_t probe_bytes_ = 0;
  int32_t record_bytes_ = 0;
  std::size_t record_stride_ = 0;
  double default_value_ = 0.0;

  std::size_t growth_factor_;
  std::size_t next_block_records_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t block_capacity_ = 0;  // records in the newest block
  std::size_t block_used_ = 0;

  std::vector<unsigned char *> records_;  // insertion order
  std::vector<uint32_t> slots_;           // position + 1 in records_, 0 when empty
};

}  // namespace vekhost
