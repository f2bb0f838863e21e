// What one statement's slots hold while it is read, and the records of the parse
// tree they become: option slots with their number, data-set and list records,
// all in an arena that the parse result owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/statement_records.h"

namespace vekhost::parser {

// Owns every record of one parse result; the records stay put until it goes.
class ParseArena {
 public:
  void *allocate(size_t bytes);
  template <typename T>
  T *make(size_t count = 1) { return static_cast<T *>(allocate(sizeof(T) * (count == 0 ? 1 : count))); }

 private:
  std::vector<std::unique_ptr<std::max_align_t[]>> blocks_;
};

// Entries per chunk of a name list.
inline constexpr int kNameChunkEntries = 16;
// Names in statements are fixed fields of this width.
inline constexpr int kNameWidth = 32;

// One slot while its statement is read.
struct SlotBuild {
  bool given = false;
  enum Kind { None, Value, DataSet, List } kind = None;
  double value = 0;
  HostDataSet *data_set = nullptr;
  int list_type = 0;
  int width = 0;
  std::vector<int32_t> ints;
  std::vector<double> numbers;
  std::vector<std::string> names;
  std::vector<uint8_t> name_token;
  int count() const;
};
// Writes the slot's record; lists are copied into the arena.
void write_option_slot(ParseArena &arena, const SlotBuild &build, OptionSlot *slot);

}  // namespace vekhost::parser
