// Tables the data layer and the levels module code values with: the distinct
// byte strings of a column in order of first appearance, and one compact code per
// row (packed at as few bits as the count of distinct values requires).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vekhost {

// Codes of one column, one per row, packed at 1, 2, 4, 8, 16 or 32 bits each as
// the count of distinct texts requires: a column of two values takes one bit a row.
class CodeColumn {
 public:
  std::uint32_t at(std::size_t row) const {
    const std::size_t bit = row << shift_;
    return static_cast<std::uint32_t>(words_[bit >> 6] >> (bit & 63)) & mask_;
  }
  std::size_t size() const { return size_; }
  int bits() const { return 1 << shift_; }
  // Room for `rows` codes below `largest`, all zero; replaces what was there.
  void assign(std::size_t rows, std::uint32_t largest);
  void set(std::size_t row, std::uint32_t code) {
    const std::size_t bit = row << shift_;
    std::uint64_t &word = words_[bit >> 6];
    word = (word & ~(std::uint64_t{mask_} << (bit & 63))) | (std::uint64_t{code} << (bit & 63));
  }
  // Appends, widening the codes when the new one needs it.
  void push(std::uint32_t code) {
    if (code > mask_) widen(shift_for(code));
    const std::size_t bit = size_ << shift_;
    if ((bit >> 6) >= words_.size()) words_.push_back(0);
    words_[bit >> 6] |= std::uint64_t{code} << (bit & 63);
    ++size_;
  }
  // Appends `count` codes, widening the codes once when they need it.
  void append(const std::uint32_t *codes, std::size_t count);
  // Appends `count` codes packed `bits` each (a power of two) in `words` from code
  // `first` on, each through `map` (code -> code appended, map_size of them)
  // unless it is null; none appended is above `largest`.
  void append_packed(const std::uint64_t *words, std::size_t first, std::size_t count, int bits,
                     const std::uint32_t *map, std::size_t map_size, std::uint32_t largest);
  // The codes of rows first .. first + count - 1.
  void decode(std::size_t first, std::size_t count, std::uint32_t *out) const;
  // The same of codes packed `bits` each in `words`.
  static void decode_packed(const std::uint64_t *words, int bits, std::size_t first, std::size_t count,
                            std::uint32_t *out);
  // Replaces what was there by `count` codes, none above `largest`.
  void assign_codes(const std::uint16_t *codes, std::size_t count, std::uint32_t largest);
  void reserve(std::size_t rows) { words_.reserve(((rows << shift_) + 63) >> 6); }
  // Room for `rows` codes at the present width, written once now: the thread that
  // calls it takes the page faults, not the one that appends. The codes stay as
  // they are.
  void prepare(std::size_t rows);
  void release() {
    std::vector<std::uint64_t>().swap(words_);
    size_ = 0;
  }
  // The packed codes, bits() each, 64 to a word from the first row's on.
  const std::uint64_t *words() const { return words_.data(); }
  // Bytes the codes take.
  std::size_t bytes() const { return words_.capacity() * sizeof(std::uint64_t); }

 private:
  // log2 of the bits a code below or at `largest` needs.
  static unsigned shift_for(std::uint32_t largest) {
    unsigned shift = 0;
    while (shift < 5 && (largest >> (1u << shift)) != 0) ++shift;
    return shift;
  }
  void widen(unsigned shift);
  // Appends codes of this column's width from `words`, each (bits & keep) ^ flip.
  void copy_bits(const std::uint64_t *words, std::size_t first, std::size_t count, std::uint64_t keep,
                 std::uint64_t flip);
  unsigned shift_ = 0;
  std::uint32_t mask_ = 1;
  std::size_t size_ = 0;
  std::vector<std::uint64_t> words_;
};

// Distinct texts in order of first appearance with an index over them.
class TextTable {
 public:
  static constexpr std::uint32_t kFull = UINT32_MAX;
  // The code of the text, added when new; kFull for a new text when the table
  // already holds `capacity` texts.
  std::uint32_t code_of(std::string_view text, std::size_t capacity = kFull);
  std::size_t size() const { return offsets_.size(); }
  std::string_view text(std::uint32_t code) const {
    return std::string_view(bytes_.data() + offsets_[code], lengths_[code]);
  }

 private:
  static std::uint64_t word_of(std::string_view text);
  static std::uint64_t hash_of(std::string_view text);
  void grow();
  std::vector<char> bytes_;
  std::vector<std::size_t> offsets_;
  std::vector<std::uint32_t> lengths_;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint64_t> words_;  // the bytes of a text of up to 8 bytes
  std::vector<std::uint32_t> slots_;  // code + 1, 0 when empty
};

}  // namespace vekhost
