/* Lookups the model statements share: statements by keyword, names among name
   entries and group values (case and trailing blanks ignored), pairs of names and
   the count of items with a response model. */
#include "front/model/model_lookups.h"

#include <cstring>

#include "front/host_calls/name_helpers.h"
#include "front/model_structure.h"
#include "platform/statement_records.h"

namespace {
// Finds statements in the linked parse tree and names in arrays of entries by linear search.
// Statement keywords are compared as fixed 8-byte fields, while names go through names_match,
// which the name, group and pair searches share. The searches return 1 for the first match and 0
// for none. The name searches also set the index to the count on a miss, which a caller building a
// list can use as the place of the new entry.
constexpr int kKeywordBytes = 8;

bool keyword_is(const StatementNode *node, const char *keyword) {
  // A null keyword matches nothing, which lets callers pass nullptr for a missing alias. Keywords
  // must be blank-padded to 8 bytes, as in "MEAN    ", since the comparison always reads all 8.
  return keyword != nullptr && std::memcmp(node->keyword, keyword, kKeywordBytes) == 0;
}
}  // namespace

int find_statement_in_block(const char *keyword, const char *alias, StatementNode *start, StatementNode **found,
                            int barrier_count, const char *const *barriers, int search_all) {
  for (StatementNode *node = start; node != nullptr; node = node->next) {
    // The match is tested before the barriers, so a barrier keyword can itself be searched for.
    // The found pointer is left untouched when nothing matches.
    if (keyword_is(node, keyword) || keyword_is(node, alias)) {
      *found = node;
      return 1;
    }
    // Barriers end the search only when search_all is 0; otherwise the whole list is walked.
    if (search_all == 0)
      for (int b = 0; b < barrier_count; ++b)
        if (keyword_is(node, barriers[b])) return 0;
  }
  return 0;
}

int find_statement_or_alias(const char *keyword, const char *alias, StatementNode *start, StatementNode **found) {
  return find_statement_in_block(keyword, alias, start, found, 0, nullptr, 1);
}

int names_match(const char *text1, int length1, const char *text2, int length2) {
  if (text1 == nullptr || text2 == nullptr) return 0;
  if (length1 == length2) return compare_names_nocase(text1, length1, text2, length2, 0) == 0 ? 1 : 0;
  const int trimmed1 = wzstrip_(text1, length1);
  const int trimmed2 = wzstrip_(text2, length2);
  // Unequal lengths may differ only by trailing blanks: "AB  " and "ab" both trim to 2 and go on
  // to the comparison, while "AB  " and "abc" stop here with 2 against 3.
  if (trimmed1 != trimmed2) return 0;
  return compare_names_nocase(text1, trimmed1, text2, trimmed2, 0) == 0 ? 1 : 0;
}

int find_name_index(const char *name, int length, const NameEntry *entries, int count, int *index) {
  for (int k = 0; k < count; ++k)
    if (names_match(name, length, entries[k].text, entries[k].length)) {
      *index = k;
      return 1;
    }
  *index = count;
  return 0;
}

int find_name_index_entry(const char *name, int length, const NameEntry *entries, int count, int *index) {
  return find_name_index(name, length, entries, count, index);
}

int find_entry_for_name(int *index, const GroupLayout *layout, int length, const char *name) {
  // A layout without group texts is searched as an empty one, giving index 0 and result 0.
  const int count = layout->group_texts != nullptr ? layout->group_count : 0;
  for (int g = 0; g < count; ++g)
    if (names_match(name, length, layout->group_texts[g], layout->group_text_lengths[g])) {
      *index = g;
      return 1;
    }
  *index = count;
  return 0;
}

int find_name_pair_index(const NameEntry *a, const NameEntry *b, const NameEntry *list1, const NameEntry *list2,
                         int count, int *index, int one_way) {
  for (int k = 0; k < count; ++k)
    if (names_match(a->text, a->length, list1[k].text, list1[k].length) &&
        names_match(b->text, b->length, list2[k].text, list2[k].length)) {
      *index = k;
      return 1;
    }
  // The swapped order is tried only after the full direct pass, so a direct match later in the
  // list wins over a swapped one earlier. With one_way 0, the pair F2, F1 finds a stored F1, F2.
  if (one_way == 0)
    for (int k = 0; k < count; ++k)
      if (names_match(b->text, b->length, list1[k].text, list1[k].length) &&
          names_match(a->text, a->length, list2[k].text, list2[k].length)) {
        *index = k;
        return 1;
      }
  *index = count;
  return 0;
}

int count_items_with_model(const NameEntry *entries, int count, int code) {
  int n = 0;
  for (int k = 0; k < count; ++k)
    if (entries[k].code == code) ++n;
  return n;
}
