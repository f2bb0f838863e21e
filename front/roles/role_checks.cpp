/* Checks of the role lists: variables named twice in one list, variables in two
   role lists, role variables that are also items; each case gets its message. */
#include "front/host_calls/host_calls.h"
#include "front/roles/role_helpers.h"
#include "front/statements/statement_messages.h"

// Compares role lists by DATA= variable number, with linear searches that all go through
// list_contains. The report functions send a message for each hit and go on to the end of the
// list, then return 1 when they found something, so a caller can run several checks and show every
// clash before it stops. An empty list gives no hit and no message.
bool list_contains(const int *numbers, int count, int number) {
  for (int i = 0; i < count; ++i)
    if (numbers[i] == number) return true;
  return false;
}

// Counts positions of list A, not distinct variables: A = 4, 4, 7 against B = 4 gives 2.
int count_common_variables(const int *list_a, int count_a, const int *list_b, int count_b) {
  int common = 0;
  for (int i = 0; i < count_a; ++i)
    if (list_contains(list_b, count_b, list_a[i])) ++common;
  return common;
}

int report_role_overlap(const NameEntry *names_a, const int *numbers_a, int count_a, const char *keyword_a,
                        int length_a, const int *numbers_b, int count_b, const char *keyword_b, int length_b) {
  int any = 0;
  for (int i = 0; i < count_a; ++i) {
    if (!list_contains(numbers_b, count_b, numbers_a[i])) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_VARIABLE_IN_TWO_ROLES, names_a[i].length, names_a[i].text, length_a,
                 keyword_a, length_b, keyword_b);
    any = 1;
  }
  return any;
}

int report_duplicate_variables(const NameEntry *names, const int *numbers, int count, const char *keyword,
                               int length) {
  int any = 0;
  for (int i = 1; i < count; ++i) {
    // The search covers the i entries before this one, so the first occurrence passes and each
    // repeat is reported: 4, 7, 4, 4 gives two messages, at i = 2 and i = 3.
    if (!list_contains(numbers, i, numbers[i])) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_VARIABLE_TWICE, names[i].length, names[i].text, length, keyword);
    any = 1;
  }
  return any;
}

int report_role_in_analysis(const NameEntry *names, const int *numbers, int count, const int *analysis,
                            int analysis_count, const char *keyword, int length) {
  int any = 0;
  for (int i = 0; i < count; ++i) {
    if (!list_contains(analysis, analysis_count, numbers[i])) continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_ROLE_VARIABLE_IS_ITEM, names[i].length, names[i].text, length, keyword);
    any = 1;
  }
  return any;
}
