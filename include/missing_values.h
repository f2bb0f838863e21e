/* Special missing values shared by both deliverables and the host's data layer:
   quiet NaNs with the sign bit set whose third byte is the complement of the code
   character. Header-only, so it needs nothing linked. */
#ifndef VEK_MISSING_VALUES_H
#define VEK_MISSING_VALUES_H

#include <bit>
#include <cstdint>

/* Bit patterns. The low five bytes are always zero. */
inline constexpr std::uint64_t MISSING_STANDARD_BITS = 0xFFFFD10000000000ULL;   /* "." */
inline constexpr std::uint64_t MISSING_UNDERSCORE_BITS = 0xFFFFD20000000000ULL; /* "_" and "-" */
inline constexpr std::uint64_t MISSING_I_BITS = 0xFFFFB60000000000ULL;          /* letter "I" */

/* Bit pattern of the missing value of a letter; a lower-case letter shares the
   value of its upper-case letter. Only meaningful for "A".."Z" and "a".."z". */
constexpr std::uint64_t missing_letter_bits(char letter) {
  const unsigned upper = (letter >= 'a' && letter <= 'z') ? unsigned(letter - 'a' + 'A') : unsigned(letter);
  return 0xFFFF000000000000ULL | (std::uint64_t((~upper) & 0xFFu) << 40);
}

constexpr double missing_from_bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
constexpr std::uint64_t missing_bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

inline constexpr double MISSING_STANDARD = missing_from_bits(MISSING_STANDARD_BITS);
inline constexpr double MISSING_UNDERSCORE = missing_from_bits(MISSING_UNDERSCORE_BITS);
inline constexpr double MISSING_I = missing_from_bits(MISSING_I_BITS);

constexpr double missing_standard() { return MISSING_STANDARD; }
constexpr double missing_underscore() { return MISSING_UNDERSCORE; }
constexpr double missing_i() { return MISSING_I; }
constexpr double missing_letter(char letter) { return missing_from_bits(missing_letter_bits(letter)); }

/* A value is missing when it is a NaN; an infinity is a value. */
constexpr bool is_missing(double value) { return value != value; }

static_assert(missing_letter_bits('A') == 0xFFFFBE0000000000ULL);
static_assert(missing_letter_bits('z') == 0xFFFFA50000000000ULL);
static_assert(missing_letter_bits('I') == MISSING_I_BITS);

#endif
