/* Readers of the FACTOR, VARIANCE, MEAN and COV statements: each fills the parallel
   entry arrays of its kind (left names, parameter entries, values) group by group,
   leaving each group's specification to read_parameter_entry. */
#include "front/model/entry_statements.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/model/model_internal.h"
#include "front/model/model_lookups.h"
#include "front/model/model_messages.h"
#include "front/model/parameter_entry_reader.h"
#include "front/proc_state.h"

namespace {

/* Finds the statement and refuses a second one (message 189). 1: error; found
   stays null when there is no such statement. */
int find_single_statement(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                          StatementNode **found) {
  *found = nullptr;
  // Both searches get the same barriers and the same search_all, so the check for a second
  // statement covers the same block as the search for the first.
  static const char *const kBarriers[] = {"MODEL   ", "GROUP   "};
  StatementNode *node = nullptr;
  if (find_statement_in_block(keyword, nullptr, scope->statements, &node, 2, kBarriers, scope->search_all) == 0)
    return 0;
  StatementNode *again = nullptr;
  // Starts behind the statement just found, so any hit is a repetition. The error returns before
  // found is set, and the caller never sees the first of two statements.
  if (find_statement_in_block(keyword, nullptr, node->next, &again, 2, kBarriers, scope->search_all) != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_STATEMENT_TWICE, scope->name_length, scope->name, keyword_length,
                 keyword);
    model_error(state);
    return 1;
  }
  *found = node;
  return 0;
}

// Entry p of every array describes the same parameter, so all are allocated with one count.
// second_names is null unless pairs is set, and only then does its being null count as lack of
// memory.
bool take_arrays(ProcState *state, EntryArrays *arrays, int count, bool pairs) {
  HostPool *pool = state->main_pool;
  arrays->names = pool_array<NameEntry>(pool, count);
  arrays->second_names = pairs ? pool_array<NameEntry>(pool, count) : nullptr;
  arrays->parameters = pool_array<ParamEntry>(pool, count);
  arrays->values = pool_array<double>(pool, count);
  if (arrays->names == nullptr || arrays->parameters == nullptr || arrays->values == nullptr ||
      (pairs && arrays->second_names == nullptr)) {
    model_out_of_memory(state);
    return false;
  }
  return true;
}

// Keeps the pointer and copies no characters, so the text must live as long as the entry arrays.
void set_name(NameEntry *entry, const char *text, int length) {
  entry->text = text;
  entry->length = length;
}

/* FACTOR, VARIANCE or MEAN: one left name per entry. */
int read_single_name_statement(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                               int statement_kind, int32_t *count, EntryArrays *arrays) {
  StatementNode *node = nullptr;
  *count = 0;
  if (find_single_statement(state, scope, keyword, keyword_length, &node) != 0) return 1;
  if (node == nullptr) return 0;
  EntryStatementView view{};
  view_entry_statement(node, statement_kind == STATEMENT_FACTOR, &view);
  // A statement without left names is no error: the count stays 0 and the arrays are not touched.
  if (view.left_count == 0) return 0;
  if (!take_arrays(state, arrays, view.left_count, false)) return 1;
  *count = view.left_count;

  // The cursors are declared outside the group loop and handed over by address, so each group's
  // reading goes on where the one before it stopped. Groups must be read in order.
  int name_cursor = 0, number_cursor = 0, item_cursor = 0;
  int entry = 0;
  for (int g = 0; g < view.group_count; ++g) {
    // left_ends holds running ends, not counts: with ends 2 and 5, group 0 has names 0 and 1 and
    // group 1 has names 2 to 4.
    const int first = g == 0 ? 0 : view.left_ends[g - 1];
    const int end = view.left_ends[g];
    for (int p = first; p < end; ++p) {
      int length = 0;
      const char *text = list_name(view.left_names, p, &length);
      set_name(&arrays->names[p], text, length);
    }
    // Built anew and zeroed for each group, so factor_name stays null in VARIANCE and MEAN
    // statements and nothing is carried over except through the cursors.
    SpecReading reading{};
    reading.state = state;
    reading.scope = scope;
    reading.keyword = keyword;
    reading.keyword_length = keyword_length;
    reading.arrays = arrays;
    // With entry ends 3 and 5, a group ending at 3 stays with entry 0 and one ending at 5 moves on
    // to entry 1. The entry index only goes forward, which relies on the group ends rising, and it
    // stops at the last entry.
    if (statement_kind == STATEMENT_FACTOR && view.factor_names != nullptr) {
      /* A group belongs to the factor entry whose names it ends within. */
      while (view.entry_left_ends != nullptr && entry < view.entry_count - 1 && view.entry_left_ends[entry] < end)
        ++entry;
      int length = 0;
      const char *text = host_name_list_item(view.factor_names, entry, &length);
      reading.factor_name = text;
      reading.factor_name_length = wzstrip_(text, length);
    }
    reading.first = first;
    reading.count = end - first;
    reading.view = &view;
    reading.name_cursor = &name_cursor;
    reading.number_cursor = &number_cursor;
    reading.item_cursor = &item_cursor;
    // Without item ends the range ends where the cursor stands, so the group has no items to read.
    reading.item_end = view.group_item_ends != nullptr ? view.group_item_ends[g] : item_cursor;
    reading.statement_kind = statement_kind;
    // The count and the arrays are already set when this fails, so after a return of 1 the entries
    // may be incomplete.
    if (read_parameter_entry(&reading) != 0) return 1;
  }
  return 0;
}

}  // namespace

int read_factor_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                  int32_t *count, EntryArrays *arrays) {
  return read_single_name_statement(state, scope, keyword, keyword_length, STATEMENT_FACTOR, count, arrays);
}

int read_variance_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                    int32_t *count, EntryArrays *arrays) {
  return read_single_name_statement(state, scope, keyword, keyword_length, STATEMENT_VARIANCE, count, arrays);
}

int read_mean_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                                int32_t *count, EntryArrays *arrays) {
  return read_single_name_statement(state, scope, keyword, keyword_length, STATEMENT_MEAN, count, arrays);
}

// Works in two passes: the first counts the pairs of all groups and refuses bad ones, the second
// fills arrays of exactly that size. Both take their ranges from group_counts, and a change to the
// pairs formed in one pass must be made in the other too, or position runs past the arrays or
// stops short.
int read_cov_statement_entries(ProcState *state, ModelScope *scope, const char *keyword, int keyword_length,
                               int32_t *count, EntryArrays *arrays) {
  StatementNode *node = nullptr;
  *count = 0;
  if (find_single_statement(state, scope, keyword, keyword_length, &node) != 0) return 1;
  if (node == nullptr) return 0;
  EntryStatementView view{};
  view_entry_statement(node, false, &view);

  // Gives the start and length of group g in both name lists. A statement without second ends gets
  // a second count of 0, which means pairs within the left list.
  auto group_counts = [&](int g, int *first1, int *c1, int *first2, int *c2) {
    *first1 = g == 0 ? 0 : view.left_ends[g - 1];
    *c1 = view.left_ends[g] - *first1;
    *first2 = view.second_ends == nullptr || g == 0 ? 0 : view.second_ends[g - 1];
    *c2 = view.second_ends == nullptr ? 0 : view.second_ends[g] - *first2;
  };
  int total = 0;
  for (int g = 0; g < view.group_count; ++g) {
    int first1 = 0, c1 = 0, first2 = 0, c2 = 0;
    group_counts(g, &first1, &c1, &first2, &c2);
    /* A lone factor names no pair; saying so beats saying the statement has none. */
    if (c2 == 0 && c1 == 1) {
      int length = 0;
      const char *text = list_name(view.left_names, first1, &length);
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_ONE_FACTOR, scope->name_length, scope->name, length, text,
                   keyword_length, keyword);
      model_error(state);
      return 1;
    }
    // Two lists are crossed, so 3 left and 2 right names make 6 pairs; a single list of 4 names
    // makes 4 * 3 / 2 = 6, each name with each other one once and none with itself.
    total += c2 > 0 ? c1 * c2 : c1 * (c1 - 1) / 2;
  }
  // Reached with 0 when no group holds a name pair, for instance when all the lists are empty; the
  // error comes before anything is allocated.
  if (total == 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_COV_NO_PAIR, scope->name_length, scope->name, keyword_length,
                 keyword);
    model_error(state);
    return 1;
  }
  if (!take_arrays(state, arrays, total, true)) return 1;
  *count = total;

  int name_cursor = 0, number_cursor = 0, item_cursor = 0;
  int position = 0;
  for (int g = 0; g < view.group_count; ++g) {
    int first1 = 0, c1 = 0, first2 = 0, c2 = 0;
    group_counts(g, &first1, &c1, &first2, &c2);
    const int group_first = position;
    if (c2 == 0) {
      // The later name is the outer loop, so A B C gives (A,B), (A,C), (B,C). The position in this
      // order ties a pair to its parameter and value, so changing the loops would assign them to
      // other pairs.
      for (int j = 1; j < c1; ++j)
        for (int i = 0; i < j; ++i) {
          int la = 0, lb = 0;
          const char *a = list_name(view.left_names, first1 + i, &la);
          const char *b = list_name(view.left_names, first1 + j, &lb);
          set_name(&arrays->names[position], a, la);
          set_name(&arrays->second_names[position], b, lb);
          ++position;
        }
    } else {
      // Here the right name changes fastest: A B crossed with C D gives (A,C), (A,D), (B,C),
      // (B,D).
      for (int i = 0; i < c1; ++i)
        for (int j = 0; j < c2; ++j) {
          int la = 0, lb = 0;
          const char *a = list_name(view.left_names, first1 + i, &la);
          const char *b = list_name(view.second_names, first2 + j, &lb);
          set_name(&arrays->names[position], a, la);
          set_name(&arrays->second_names[position], b, lb);
          ++position;
        }
    }
    SpecReading reading{};
    reading.state = state;
    reading.scope = scope;
    reading.keyword = keyword;
    reading.keyword_length = keyword_length;
    reading.arrays = arrays;
    // The reading covers only the pairs this group has just added, from group_first up to
    // position, and not the left names as in the statements with single names.
    reading.first = group_first;
    reading.count = position - group_first;
    reading.view = &view;
    reading.name_cursor = &name_cursor;
    reading.number_cursor = &number_cursor;
    reading.item_cursor = &item_cursor;
    // As with the single names, a missing table of item ends leaves an empty item range at the
    // cursor.
    reading.item_end = view.group_item_ends != nullptr ? view.group_item_ends[g] : item_cursor;
    reading.statement_kind = STATEMENT_COV;
    if (read_parameter_entry(&reading) != 0) return 1;
  }
  return 0;
}
