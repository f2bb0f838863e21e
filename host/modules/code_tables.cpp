// Code tables: widening code columns and the open-addressing index of distinct
// byte strings (a multiply-fold hash over 8-byte words).
#include "host/modules/code_tables.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vekhost {
namespace {

// A power of two, because grow doubles it and the probes wrap with count - 1 as a mask.
constexpr std::size_t kFirstSlots = 16;

__extension__ typedef unsigned __int128 Product;

// Multiplies to the full 128 bits and folds the high half into the low with xor, so that the high
// bits of the inputs also reach the low bits that pick a slot.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

namespace {

// A shift is the base-2 logarithm of the code width: 0 gives one bit and mask 1, 2 gives four bits
// and mask 15, 4 gives sixteen bits and mask 65535. From 5 on the mask is written out, since
// shifting a 32-bit one by 32 is undefined.
std::uint32_t mask_of(unsigned shift) { return shift >= 5 ? UINT32_MAX : (std::uint32_t{1} << (1u << shift)) - 1; }

}  // namespace

// Rebuilds the column at another width by reading each code at the old width and storing it at the
// new one, so the cost grows with the rows held. The codes keep their rows, but capacity reserved
// by prepare goes with the old words.
void CodeColumn::widen(unsigned shift) {
  CodeColumn wider;
  wider.shift_ = shift;
  wider.mask_ = mask_of(shift);
  // Bits rounded up to whole words: 100 rows at shift 1 are 200 bits, and (200 + 63) >> 6 is 4
  // words.
  wider.words_.assign(((size_ << shift) + 63) >> 6, 0);
  wider.size_ = size_;
  for (std::size_t r = 0; r < size_; ++r) wider.set(r, at(r));
  *this = std::move(wider);
}

void CodeColumn::assign(std::size_t rows, std::uint32_t largest) {
  shift_ = shift_for(largest);
  mask_ = mask_of(shift_);
  size_ = rows;
  // Swapping with a fresh vector zeroes every row and also gives back the old storage, which an
  // assignment in place could keep.
  std::vector<std::uint64_t>(((rows << shift_) + 63) >> 6, 0).swap(words_);
}

namespace {

// Codes of `bits` bits each, packed into 64-bit words from the low end; codes of
// one bit sixteen at a time, from the signs of their bytes.
template <unsigned bits>
void pack_codes(const std::uint16_t *codes, std::size_t count, std::uint64_t *words) {
  // The codes are not masked here, so in the word loops a code of more than `bits` bits would
  // spill into its neighbours; the caller's largest has to cover them all. Bits after the last
  // code stay zero, which later appends rely on because they OR into that word.
  constexpr std::size_t per_word = 64 / bits;
  const std::size_t whole = count / per_word;
  std::size_t w = 0;
#if defined(__SSE2__)
  // Each pass narrows sixteen 16-bit codes to bytes, turns the positive ones into 0xff and gathers
  // one bit per byte; group k lands at bit 16k, so four groups fill a word. The loop shares w with
  // the scalar one below, which then has no whole word left to do.
  if constexpr (bits == 1) {
    const __m128i zero = _mm_setzero_si128();
    for (; w < whole; ++w) {
      std::uint64_t word = 0;
      for (unsigned k = 0; k < 4; ++k) {
        const auto *at = reinterpret_cast<const __m128i *>(codes + w * 64 + k * 16);
        const __m128i bytes = _mm_packs_epi16(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
        word |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, zero)))) << (16 * k);
      }
      words[w] = word;
    }
  }
#endif
  for (; w < whole; ++w) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < per_word; ++i) word |= std::uint64_t{codes[w * per_word + i]} << (i * bits);
    words[w] = word;
  }
  if (whole * per_word < count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; whole * per_word + i < count; ++i) word |= std::uint64_t{codes[whole * per_word + i]} << (i * bits);
    words[whole] = word;
  }
}

// The codes of one byte of `bits`-bit codes, for every byte value.
template <unsigned bits>
struct ByteCodes {
  static constexpr std::size_t per_byte = 8 / bits;
  // The lowest bits come first: for two-bit codes the byte 0xE4 holds 0, 1, 2, 3.
  std::uint32_t codes[256][per_byte];
  constexpr ByteCodes() : codes{} {
    for (unsigned byte = 0; byte < 256; ++byte)
      for (std::size_t i = 0; i < per_byte; ++i) codes[byte][i] = (byte >> (i * bits)) & ((1u << bits) - 1);
  }
};

template <unsigned bits>
void unpack_codes(const std::uint64_t *words, std::size_t first, std::size_t count, std::uint32_t *out) {
  constexpr std::size_t per_word = 64 / bits;
  constexpr std::uint64_t mask = bits >= 32 ? 0xffffffffull : (std::uint64_t{1} << bits) - 1;
  std::size_t row = first;
  const std::size_t end = first + count;
  // To a word boundary, then whole words, a byte at a time through a table for
  // codes narrower than a byte.
  for (; row < end && row % per_word != 0; ++row) *out++ = static_cast<std::uint32_t>((words[row / per_word] >> ((row % per_word) * bits)) & mask);
  if constexpr (bits < 8) {
    static constexpr ByteCodes<bits> table;
    constexpr std::size_t per_byte = 8 / bits;
    // Here row is on a word boundary, or already at end. A word is taken whole only when all its
    // rows are wanted, so nothing is written past the count codes that out must have room for.
    for (; row + per_word <= end; row += per_word) {
      const std::uint64_t word = words[row / per_word];
      for (unsigned byte = 0; byte < 8; ++byte, out += per_byte)
        std::memcpy(out, table.codes[(word >> (8 * byte)) & 0xff], sizeof table.codes[0]);
    }
  } else {
    for (; row + per_word <= end; row += per_word) {
      const std::uint64_t word = words[row / per_word];
      for (std::size_t i = 0; i < per_word; ++i) *out++ = static_cast<std::uint32_t>((word >> (i * bits)) & mask);
    }
  }
  for (; row < end; ++row) *out++ = static_cast<std::uint32_t>((words[row / per_word] >> ((row % per_word) * bits)) & mask);
}

}  // namespace

void CodeColumn::assign_codes(const std::uint16_t *codes, std::size_t count, std::uint32_t largest) {
  shift_ = shift_for(largest);
  mask_ = mask_of(shift_);
  size_ = count;
  // The new words are built apart from the old and swapped in at the end; whatever the column held
  // before is dropped.
  std::vector<std::uint64_t> words(((count << shift_) + 63) >> 6);
  switch (shift_) {
    case 0: pack_codes<1>(codes, count, words.data()); break;
    case 1: pack_codes<2>(codes, count, words.data()); break;
    case 2: pack_codes<4>(codes, count, words.data()); break;
    case 3: pack_codes<8>(codes, count, words.data()); break;
    default: pack_codes<16>(codes, count, words.data()); break;  // codes of 16 bits or fewer
  }
  words_.swap(words);
}

namespace {

// Appends codes of `bits` bits each after the `size` codes the words hold.
template <unsigned bits>
void append_codes(const std::uint32_t *codes, std::size_t count, std::size_t size, std::uint64_t *words) {
  // Three stages: fill the partly used word, store whole words, then start the last one. With
  // four-bit codes, size 10 and count 30, six codes complete word 0, sixteen make word 1 and eight
  // begin word 2. The first and last stages OR, so the bits past the size must be zero beforehand.
  constexpr std::size_t per_word = 64 / bits;
  std::size_t i = 0;
  for (; i < count && (size + i) % per_word != 0; ++i)
    words[(size + i) / per_word] |= std::uint64_t{codes[i]} << (((size + i) % per_word) * bits);
  for (; i + per_word <= count; i += per_word) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < per_word; ++k) word |= std::uint64_t{codes[i + k]} << (k * bits);
    words[(size + i) / per_word] = word;
  }
  for (; i < count; ++i) words[(size + i) / per_word] |= std::uint64_t{codes[i]} << (((size + i) % per_word) * bits);
}

}  // namespace

void CodeColumn::append(const std::uint32_t *codes, std::size_t count) {
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) largest = std::max(largest, codes[i]);
  // Widening comes before any write, since the codes are packed unmasked. A two-bit column, mask
  // 3, that receives a 9 is rebuilt first; smaller codes never narrow it again.
  if (largest > mask_) widen(shift_for(largest));
  words_.resize((((size_ + count) << shift_) + 63) >> 6, 0);
  switch (shift_) {
    case 0: append_codes<1>(codes, count, size_, words_.data()); break;
    case 1: append_codes<2>(codes, count, size_, words_.data()); break;
    case 2: append_codes<4>(codes, count, size_, words_.data()); break;
    case 3: append_codes<8>(codes, count, size_, words_.data()); break;
    case 4: append_codes<16>(codes, count, size_, words_.data()); break;
    default: append_codes<32>(codes, count, size_, words_.data()); break;
  }
  // Raised only after the packing, which needs the old size to find where the new codes begin.
  size_ += count;
}

// Makes room for a total of `rows` codes at the present width without changing the size. Later
// appends up to that total need no reallocation unless a larger code widens the column.
void CodeColumn::prepare(std::size_t rows) {
  const std::size_t words = ((rows << shift_) + 63) >> 6;
  if (words <= words_.size()) return;
  const std::size_t kept = words_.size();
  words_.reserve(words);
  // Growing and shrinking back writes to the new memory once now; a vector keeps its capacity when
  // it shrinks, so only the length returns to what it was.
  words_.resize(words, 0);
  words_.resize(kept);
}

void CodeColumn::decode(std::size_t first, std::size_t count, std::uint32_t *out) const {
  decode_packed(words_.data(), 1 << shift_, first, count, out);
}

void CodeColumn::decode_packed(const std::uint64_t *words, int bits, std::size_t first, std::size_t count,
                               std::uint32_t *out) {
  // Static in effect: it reads the given words, not the column's, so it also serves packed codes
  // held elsewhere. A width not listed is read as 32 bits.
  switch (bits) {
    case 1: unpack_codes<1>(words, first, count, out); break;
    case 2: unpack_codes<2>(words, first, count, out); break;
    case 4: unpack_codes<4>(words, first, count, out); break;
    case 8: unpack_codes<8>(words, first, count, out); break;
    case 16: unpack_codes<16>(words, first, count, out); break;
    default: unpack_codes<32>(words, first, count, out); break;
  }
}

namespace {

// Up to 64 bits from bit `at` of the words on, `bits` of them.
inline std::uint64_t bits_at(const std::uint64_t *words, std::size_t at, unsigned bits) {
  const unsigned offset = at & 63;
  std::uint64_t value = words[at >> 6] >> offset;
  // The next word is read only when the range crosses into it, which avoids both a read past the
  // last word and a shift by 64 at offset 0. From bit 60, eight bits take four from this word and
  // four from the next.
  if (offset + bits > 64) value |= words[(at >> 6) + 1] << (64 - offset);
  return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

}  // namespace

// Each copied bit becomes (bit & keep) ^ flip: all ones and 0 copy, all ones twice invert, and
// keep 0 writes flip everywhere. The source codes must have this column's width, and must not lie
// in its own words, which the resize may move.
void CodeColumn::copy_bits(const std::uint64_t *words, std::size_t first, std::size_t count, std::uint64_t keep,
                           std::uint64_t flip) {
  words_.resize((((size_ + count) << shift_) + 63) >> 6, 0);
  std::size_t from = first << shift_, to = size_ << shift_;
  std::size_t left = count << shift_;
  // Copies at most up to the end of the current target word. The mask confines flip to the bits
  // taken; without it an inverting copy would set bits past the size, and the next append would OR
  // its codes onto them.
  auto copy_part = [&](std::size_t limit) {
    const unsigned take = static_cast<unsigned>(std::min<std::size_t>(limit, 64 - (to & 63)));
    const std::uint64_t mask = take >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1;
    words_[to >> 6] |= (((bits_at(words, from, take) & keep) ^ flip) & mask) << (to & 63);
    from += take;
    to += take;
    left -= take;
  };
  // With one-bit codes, size 10 and count 150, this takes 54 bits to finish word 0; one whole word
  // follows, and 32 bits remain for the last part.
  if ((to & 63) != 0 && left > 0) copy_part(left);
  // Whole words from a word boundary here on: each from the one or two it spans there.
  const std::size_t whole = left >> 6;
  const std::uint64_t *source = words + (from >> 6);
  std::uint64_t *target = words_.data() + (to >> 6);
  const unsigned offset = from & 63;
  // Offset 0 has its own loop because the other would shift by 64. At any other offset 64 bits do
  // reach into the following source word, so reading source[w + 1] stays within the range asked
  // for.
  if (offset == 0) {
    for (std::size_t w = 0; w < whole; ++w) target[w] = (source[w] & keep) ^ flip;
  } else {
    for (std::size_t w = 0; w < whole; ++w)
      target[w] = (((source[w] >> offset) | (source[w + 1] << (64 - offset))) & keep) ^ flip;
  }
  from += whole << 6;
  to += whole << 6;
  left -= whole << 6;
  if (left > 0) copy_part(left);
  size_ += count;
}

// Appends codes from another packed run, each replaced by map[code] when there is a map. The
// largest is that of the codes after mapping, and each source code must be below map_size, as the
// general loop does not check it.
void CodeColumn::append_packed(const std::uint64_t *words, std::size_t first, std::size_t count, int bits,
                               const std::uint32_t *map, std::size_t map_size, std::uint32_t largest) {
  if (count == 0) return;
  // Done before the widths are compared, so that a column widened to the source's width can still
  // take the direct copy.
  if (largest > mask_) widen(shift_for(largest));
  // The same width: the bits are copied as they are, a word at a time; codes of one
  // bit onto one bit also when the map swaps them or takes both to one.
  if (map == nullptr && bits == (1 << shift_)) return copy_bits(words, first, count, ~std::uint64_t{0}, 0);
  if (bits == 1 && shift_ == 0 && map != nullptr && map_size >= 1) {
    // A map {1, 0} inverts the bits, {1, 1} writes all ones and {0, 1} copies. With a single entry
    // both values take map[0], so that map[1] is not read past the end.
    const std::uint32_t zero = map[0], one = map_size > 1 ? map[1] : map[0];
    if (zero == one) return copy_bits(words, first, count, 0, zero != 0 ? ~std::uint64_t{0} : 0);
    return copy_bits(words, first, count, ~std::uint64_t{0}, zero != 0 ? ~std::uint64_t{0} : 0);
  }
  // The general case goes through a small stack buffer in runs, so memory use does not depend on
  // count; 2500 codes go as 1024, 1024 and 452.
  constexpr std::size_t kRun = 1024;
  std::uint32_t codes[kRun];
  for (std::size_t done = 0; done < count; done += kRun) {
    const std::size_t n = std::min(kRun, count - done);
    decode_packed(words, bits, first + done, n, codes);
    if (map != nullptr)
      for (std::size_t i = 0; i < n; ++i) codes[i] = map[codes[i]];
    append(codes, n);
  }
}

// Texts of up to 8 bytes, the common case, hash and compare as one word.
std::uint64_t TextTable::word_of(std::string_view text) {
  // The first byte goes to the lowest bits: "ab" gives 0x6261. A text ending in zero bytes gives
  // the same word as the text without them, so the length has to be hashed and compared too.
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
    // Copied rather than read through a cast pointer, since the text may start at any address.
    std::memcpy(&word, at, 8);
    h = mix(h ^ word, 0xbf58476d1ce4e5b9ull);
  }
  if (left > 0) {
    // The last one to seven bytes are padded with zeros; the length in the starting value tells
    // such a tail from real zero bytes.
    std::uint64_t word = 0;
    std::memcpy(&word, at, left);
    h = mix(h ^ word, 0x94d049bb133111ebull);
  }
  return mix(h, kSeed);
}

// Places every code again from its stored hash, without reading the texts. The texts are distinct,
// so the first empty slot will do and nothing is compared. Slots hold code + 1, which leaves 0 to
// mean empty.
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

// Returns the code of a text, adding it if new; codes count up from 0 in order of first
// appearance. At capacity a new text gets kFull and is not stored, while known texts still get
// their codes.
std::uint32_t TextTable::code_of(std::string_view text, std::size_t capacity) {
  // Keeps at least half the slots empty, so the probe below always ends: eight texts fit 16 slots,
  // and the call after that doubles them, even if its text is already known.
  if (2 * (offsets_.size() + 1) > slots_.size()) grow();
  const std::uint64_t hash = hash_of(text);
  const bool short_text = text.size() <= 8;
  const std::uint64_t word = short_text ? word_of(text) : 0;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const std::uint32_t slot = slots_[s];
    // Texts are not removed, so an empty slot on the probe path proves that this one is new.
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
    // Equal lengths are settled here, so the next line may compare single words for short texts;
    // only longer ones with the same hash need their bytes compared.
    if (hashes_[code] != hash || lengths_[code] != text.size()) continue;
    if (short_text ? words_[code] == word : std::memcmp(bytes_.data() + offsets_[code], text.data(), text.size()) == 0)
      return code;
  }
}

}  // namespace vekhost
