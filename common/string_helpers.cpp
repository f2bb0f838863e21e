/* Plain loops over texts and 16-bit slot arrays. */
#include "common/string_helpers.h"

int string_length(const char *text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

int wide_string_length(const char16_t *text) {
  if (text == nullptr) return 0;
  int length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

void fill_int16(std::int16_t *slots, int value, int count) {
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  int i = 0;
  for (; i + 1 < count; i += 2) {  // two slots per step, the odd one after
    slots[i] = low;
    slots[i + 1] = low;
  }
  if (i < count) slots[i] = low;
}
