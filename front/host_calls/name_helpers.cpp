/* Blank-padded name comparison (exact and through the host's upper-case table),
   trimmed length and left justification of a field. */
#include "front/host_calls/name_helpers.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"

namespace {

constexpr unsigned char kBlank = ' ';

/* Identity mapping for the exact comparison. */
inline unsigned char as_is(unsigned char byte, const unsigned char *) { return byte; }
// The unsigned byte indexes the table directly, so the table needs an entry for each of the 256
// values.
inline unsigned char upper(unsigned char byte, const unsigned char *table) { return table[byte]; }

/* The comparison of both public routines; map is applied to every byte, the
   padding of the shorter text included. */
template <unsigned char (*Map)(unsigned char, const unsigned char *)>
int compare_padded(const char *text1, int length1, const char *text2, int length2, const unsigned char *table) {
  // With plain char, bytes from 0x80 up could turn negative, sorting before blanks and indexing
  // ahead of the table.
  const auto *s1 = reinterpret_cast<const unsigned char *>(text1);
  const auto *s2 = reinterpret_cast<const unsigned char *>(text2);
  const int common = length1 < length2 ? length1 : length2;
  for (int k = 0; k < common; ++k) {
    const unsigned char a = Map(s1[k], table);
    const unsigned char b = Map(s2[k], table);
    // "AB" against "AC" differs at k = 1 and gives -2; the + 1 keeps a difference at the first
    // byte distinct from equality.
    if (a != b) return a < b ? -(k + 1) : k + 1;
  }
  // Mapped like the text, so a real trailing blank still equals the padding whatever the table
  // holds for it.
  const unsigned char pad = Map(kBlank, table);
  for (int k = common; k < length2; ++k) {
    const unsigned char b = Map(s2[k], table);
    // The longer text can sort first: "AB" against "AB" plus a tab (9, below blank 32) gives +3.
    if (b != pad) return b > pad ? -(k + 1) : k + 1;
  }
  // At most one of the two tail loops runs, since common equals the shorter length.
  for (int k = common; k < length1; ++k) {
    const unsigned char a = Map(s1[k], table);
    if (a != pad) return a < pad ? -(k + 1) : k + 1;
  }
  return 0;
}

bool multibyte_session(const HostVector *vector) {
  return vector != nullptr && vector->locale_info != nullptr && vector->locale_info->multibyte_text != nullptr &&
         vector->locale_info->multibyte_active > 0;
}

}  // namespace

int wzstcom_(const char *text1, int length1, const char *text2, int length2) {
  // A null text counts as empty and therefore equals a text of blanks.
  if (text1 == nullptr || length1 < 0) length1 = 0;
  if (text2 == nullptr || length2 < 0) length2 = 0;
  return compare_padded<as_is>(text1, length1, text2, length2, nullptr);
}

int compare_names_nocase(const char *text1, int length1, const char *text2, int length2, int flag) {
  const HostVector *vector = module_host_vector();
  // Only this branch uses flag; the table comparison ignores it.
  if (multibyte_session(vector)) return host_compare_names_mb(text1, length1, text2, length2, flag);
  return compare_padded<upper>(text1, length1, text2, length2, vector->upcase_table);
}

// Leading blanks count and tabs are not trimmed: "  AB " gives 4.
int wzstrip_(const char *text, int length) {
  if (text == nullptr || length <= 0) return 0;
  while (length > 0 && text[length - 1] == ' ') --length;
  return length;
}

// Letters other than l or L only measure. With 'l', "  AB " has first = 2 and kept = 2 and becomes
// "AB   ".
void justify_text(char *text, int length, char letter, int *start, int *trimmed) {
  int first = 0;
  while (first < length && text[first] == ' ') ++first;
  int kept = 0;
  if (first < length) {
    kept = wzstrip_(text + first, length - first);
    if (letter == 'l' || letter == 'L') {
      // Source and target can overlap, hence memmove; the blank fill must follow, or it could
      // overwrite text not yet moved.
      std::memmove(text, text + first, static_cast<size_t>(kept));
      std::memset(text + kept, ' ', static_cast<size_t>(length - kept));
    }
  }
  if (start != nullptr) *start = 0;
  if (trimmed != nullptr) *trimmed = kept;
}

int left_justify_text(char *text, int length) {
  int trimmed = 0;
  justify_text(text, length, 'l', nullptr, &trimmed);
  return trimmed;
}
