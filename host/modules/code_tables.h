// Tables the data layer and the levels module code values with: the distinct
// byte strings of a column in order of first appearance, and one compact code per
// row (1, 2 or 4 bytes as the count of distinct values requires).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vekhost {

// Codes of one column, one per row, 1, 2 or 4 bytes each as the count of
// distinct texts requires.
class CodeColumn {
 public:
  std::uint32_t at(std::size_t row) const {
    switch (width_) {
      case 1: return bytes_[row];
      case 2: {
        std::uint16_t code;
        __builtin_memcpy(&code, bytes_.data() + 2 * row, 2);
        return code;
      }
      default: {
        std::uint32_t code;
        __builtin_memcpy(&code, bytes_.data() + 4 * row, 4);
        return code;
      }
    }
  }
  std::size_t size() const { return bytes_.size() / width_; }
  int width() const { return width_; }
  // Room for `rows` codes below `largest`, all zero; replaces what was there.
  void assign(std::size_t rows, std::uint32_t largest);
  void set(std::size_t row, std::uint32_t code);
  // Appends, widening the codes when the new one needs it.
  void push(std::uint32_t code);
  void reserve(std::size_t rows) { bytes_.reserve(rows * width_); }
  void release() { std::vector<unsigned char>().swap(bytes_); }

 private:
  static int width_for(std::uint32_t code) { return code < 0x100 ? 1 : code < 0x10000 ? 2 : 4; }
  void widen(int width);
  int width_ = 1;
  std::vector<unsigned char> bytes_;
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
