/* Small text and value helpers: integer to decimal text, the missing-value test,
   byte and substring tests, the chunked name lists of the parse tree, min and max. */
#include <cstdint>
#include <cstring>

#include "front/host_calls/name_helpers.h"
#include "platform/statement_records.h"

namespace {
/* Exponent bits of an IEEE double; all ones is a NaN or an infinity. */
constexpr uint64_t kExponentMask = 0x7FF0000000000000ULL;
}  // namespace

int int_to_decimal_text(int value, char *buffer) {
  /* Unsigned, so the smallest int keeps its digits. */
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0u);
  int written = 0;
  if (value < 0) buffer[written++] = '-';
  while (count > 0) buffer[written++] = digits[--count];
  return written;
}

int wzmisn_A(const double *values, int count) {
  for (int i = 0; i < count; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    if ((bits & kExponentMask) == kExponentMask) return 1;
  }
  return 0;
}

int all_bytes_equal(unsigned char value, const char *text, int length) {
  for (int i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) != value) return 0;
  return 1;
}

int find_substring(const char *text, int length, const char *pattern, int pattern_length) {
  if (text == nullptr || length <= 0 || pattern_length > length) return -1;
  if (pattern_length <= 0) return 0;
  for (int at = 0; at + pattern_length <= length; ++at)
    if (std::memcmp(text + at, pattern, static_cast<size_t>(pattern_length)) == 0) return at;
  return -1;
}

int chunked_list_item(const NameChunk *list, int index, const char **text, int *length) {
  if (index < 0) return 1;
  int first = 0;
  const NameChunk *chunk = list;
  while (chunk != nullptr && chunk->last_index < index) {
    first = chunk->last_index + 1;
    chunk = chunk->next;
  }
  if (chunk == nullptr) return 1;
  const auto *entry = reinterpret_cast<const unsigned char *>(chunk + 1);
  for (int skip = index - first; skip > 0; --skip) entry += *entry + 1;
  *length = *entry;
  *text = reinterpret_cast<const char *>(entry + 1);
  return 0;
}

int max_int(int a, int b) { return a > b ? a : b; }
int min_int(int a, int b) { return a < b ? a : b; }
