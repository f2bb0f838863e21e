/* special_missing_value: the missing value of a one-character code. The third
   byte of the pattern is the complement of the (upper-case) code character. */
#include "common/missing_values.h"

double special_missing_value(char16_t code) {
  unsigned character = code;
  if (character >= u'a' && character <= u'z') character -= u'a' - u'A';
  if (character == u'_') character = u'-';  // both share the complement of "-"
  const bool listed = (character >= u'A' && character <= u'Z') || character == u'-';
  if (!listed) return MISSING_STANDARD;
  return missing_from_bits(0xFFFF000000000000ULL | (std::uint64_t(~character & 0xFFu) << 40));
}
