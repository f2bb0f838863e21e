// Option slots and the list records behind them: number, variable and code lists
// as arrays, name lists as chunks of sixteen entries, fixed-width name lists.
#include "host/parser/slot_records.h"

#include <algorithm>
#include <cstring>

namespace vekhost::parser {

// Rounds the size up to whole max_align_t units, so that a block suits any ordinary type. Zero
// bytes still give a block with an address of its own. The vector may grow, but it moves only the
// owning pointers, not the blocks.
void *ParseArena::allocate(size_t bytes) {
  size_t units = (bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
  blocks_.push_back(std::make_unique<std::max_align_t[]>(units == 0 ? 1 : units));
  std::memset(blocks_.back().get(), 0, units * sizeof(std::max_align_t));
  return blocks_.back().get();
}

// Variables, codes and run ends all live in ints, hence the default case. The builder also uses
// this count to record where a run ends in a pool.
int SlotBuild::count() const {
  switch (list_type) {
    case LIST_NUMBERS: return int(numbers.size());
    case LIST_NAMES:
    case LIST_FIXED_NAMES: return int(names.size());
    case 0: return 0;
    default: return int(ints.size());
  }
}

// The given flag is written for every kind of slot, even one that holds nothing. Apart from the
// data-set pointer, everything the record refers to is copied, so the SlotBuild may go away
// afterwards.
void write_option_slot(ParseArena &arena, const SlotBuild &b, OptionSlot *out) {
  *out = OptionSlot{};
  out->given = b.given ? 1 : 0;
  switch (b.kind) {
    case SlotBuild::None: return;
    case SlotBuild::Value:
      out->holds = SLOT_HOLDS_NUMBER;
      out->u.value = b.value;
      return;
    case SlotBuild::DataSet:
      out->holds = SLOT_HOLDS_DATA_SET;
      out->u.data_set = b.data_set;
      return;
    case SlotBuild::List: break;
  }
  out->holds = SLOT_HOLDS_LIST;
  out->list_type = uint8_t(b.list_type);
  out->count = b.count();
  switch (b.list_type) {
    case LIST_NUMBERS: {
      double *values = arena.make<double>(b.numbers.size());
      std::copy(b.numbers.begin(), b.numbers.end(), values);
      out->u.list = values;
      return;
    }
    case LIST_FIXED_NAMES: {
      HostParseList *list = arena.make<HostParseList>();
      list->width = b.width;
      list->count = int32_t(b.names.size());
      list->texts = arena.make<char>(b.names.size() * size_t(b.width));
      // Fields are padded with blanks and the true lengths kept beside them. No name may be longer
      // than the width, which TreeBuilder::take_name checks before it stores one; a longer one
      // would run into the next field.
      std::memset(list->texts, ' ', b.names.size() * size_t(b.width));
      list->lengths = arena.make<int32_t>(b.names.size());
      list->name_token = arena.make<uint8_t>(b.names.size());
      for (size_t i = 0; i < b.names.size(); ++i) {
        std::memcpy(list->texts + i * size_t(b.width), b.names[i].data(), b.names[i].size());
        list->lengths[i] = int32_t(b.names[i].size());
        list->name_token[i] = b.name_token[i];
      }
      out->u.list = list;
      return;
    }
    case LIST_NAMES: {
      NameChunk *first = nullptr, *previous = nullptr;
      // Twenty names give two chunks: entries 0 to 15 with last_index 15, then 4 entries with
      // last_index 19. An empty list has no chunk and a null pointer.
      for (size_t start = 0; start < b.names.size(); start += kNameChunkEntries) {
        size_t end = std::min(b.names.size(), start + size_t(kNameChunkEntries));
        size_t bytes = 0;
        for (size_t i = start; i < end; ++i) bytes += 1 + b.names[i].size();
        // Header and entries share one block, with the entries directly behind the header. An
        // entry is one length byte and then the text, so "AB" takes 3 bytes. The zeroed block
        // leaves next null in the last chunk.
        NameChunk *chunk = static_cast<NameChunk *>(arena.allocate(sizeof(NameChunk) + bytes));
        chunk->used_bytes = int32_t(bytes);
        chunk->entry_count = int32_t(end - start);
        chunk->last_index = int32_t(end - 1);
        unsigned char *entry = reinterpret_cast<unsigned char *>(chunk + 1);
        for (size_t i = start; i < end; ++i) {
          *entry++ = static_cast<unsigned char>(b.names[i].size());
          std::memcpy(entry, b.names[i].data(), b.names[i].size());
          entry += b.names[i].size();
        }
        if (previous != nullptr) previous->next = chunk;
        else first = chunk;
        previous = chunk;
      }
      out->u.list = first;
      return;
    }
    default: {
      int32_t *values = arena.make<int32_t>(b.ints.size());
      std::copy(b.ints.begin(), b.ints.end(), values);
      out->u.list = values;
      return;
    }
  }
}

}  // namespace vekhost::parser
