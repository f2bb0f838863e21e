// Code tables: widening code columns and the open-addressing index of distinct
// byte strings (a multiply-fold hash over 8-byte words).
#include "host/modules/code_tables.h"

#include <algorithm>
#include <cstring>

namespace vekhost {
namespace {

constexpr std::size_t kFirstSlots = 16;

__extension__ typedef unsigned __int128 Product;

inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

void CodeColumn::widen(int width) {
  std::vector<unsigned char> wider(size() * static_cast<std::size_t>(width));
  const std::size_t rows = size();
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint32_t code = at(r);
    std::memcpy(wider.data() + r * static_cast<std::size_t>(width), &code, static_cast<std::size_t>(width));
  }
  bytes_.swap(wider);
  width_ = width;
}

void CodeColumn::assign(std::size_t rows, std::uint32_t largest) {
  width_ = width_for(largest);
  std::vector<unsigned char>(rows * static_cast<std::size_t>(width_)).swap(bytes_);
}

void CodeColumn::set(std::size_t row, std::uint32_t code) {
  std::memcpy(bytes_.data() + row * static_cast<std::size_t>(width_), &code, static_cast<std::size_t>(width_));
}

void CodeColumn::push(std::uint32_t code) {
  if (width_ == 1 && code < 0x100) {
    bytes_.push_back(static_cast<unsigned char>(code));
    return;
  }
  if (width_for(code) > width_) widen(width_for(code));
  const std::size_t at = bytes_.size();
  bytes_.resize(at + static_cast<std::size_t>(width_));
  std::memcpy(bytes_.data() + at, &code, static_cast<std::size_t>(width_));
}

// Texts of up to 8 bytes, the common case, hash and compare as one word.
std::uint64_t TextTable::word_of(std::string_view text) {
  std::uint64_t word = 0;
  const std::size_t n = std::min<std::size_t>(text.size(), 8);
  for (std::size_t i = 0; i < n; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
  return word;
}

std::uint64_t TextTable::hash_of(std::string_view text) {
  constexpr std::uint64_t kSeed = 0x9e3779b97f4a7c15ull;
  if (text.size() <= 8) return mix(word_of(text) ^ (text.size() * kSeed), 0xbf58476d1ce4e5b9ull);
  std::uint64_t h = text.size() * kSeed;
  const char* at = text.data();
  std::size_t left = text.size();
  for (; left >= 8; left -= 8, at += 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    h = mix(h ^ word, 0xbf58476d1ce4e5b9ull);
  }
  if (left > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, left);
    h = mix(h ^ word, 0x94d049bb133111ebull);
  }
  return mix(h, kSeed);
}

void TextTable::grow() {
  const std::size_t count = slots_.empty() ? kFirstSlots : 2 * slots_.size();
  std::vector<std::uint32_t> slots(count, 0);
  const std::size_t mask = count - 1;
  for (std::uint32_t code = 0; code < offsets_.size(); ++code) {
    std::size_t s = hashes_[code] & mask;
    while (slots[s] != 0) s = (s + 1) & mask;
    slots[s] = code + 1;
  }
  slots_.swap(slots);
}

std::uint32_t TextTable::code_of(std::string_view text, std::size_t capacity) {
  if (2 * (offsets_.size() + 1) > slots_.size()) grow();
  const std::uint64_t hash = hash_of(text);
  const bool short_text = text.size() <= 8;
  const std::uint64_t word = short_text ? word_of(text) : 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots_[s];
    if (slot == 0) {
      if (offsets_.size() >= capacity) return kFull;
      const auto code = static_cast<std::uint32_t>(offsets_.size());
      offsets_.push_back(bytes_.size());
      lengths_.push_back(static_cast<std::uint32_t>(text.size()));
      hashes_.push_back(hash);
      words_.push_back(word);
      bytes_.insert(bytes_.end(), text.begin(), text.end());
      slots_[s] = code + 1;
      return code;
    }
    const std::uint32_t code = slot - 1;
    if (hashes_[code] != hash || lengths_[code] != text.size()) continue;
    if (short_text ? words_[code] == word : std::memcmp(bytes_.data() + offsets_[code], text.data(), text.size()) == 0)
      return code;
  }
}

}  // namespace vekhost
