/* Building blocks of the role set-up: statement lists, entry filling, merging,
   packing, and the duplicate and overlap checks with their messages; and the
   accessors through which the run reads the role lists. */
#ifndef VEK_FRONT_ROLE_HELPERS_H
#define VEK_FRONT_ROLE_HELPERS_H

#include "front/proc_state.h"
#include "platform/statement_records.h"

/* A role statement: its keyword and alias as nodes carry them (8 bytes), and its
   name as messages give it. */
struct RoleStatement {
  const char *keyword;
  const char *alias;  /* or null */
  const char *name;
  int name_length;
};
extern const RoleStatement ROLE_STATEMENT_VAR, ROLE_STATEMENT_FREQ, ROLE_STATEMENT_WEIGHT, ROLE_STATEMENT_ID,
    ROLE_STATEMENT_GROUP;

/* First node from first on whose keyword is the keyword or the alias. */
StatementNode *find_role_statement(const RoleStatement &statement, StatementNode *first);
/* The variable list (slot 1) of the statement's first node. A second node gives
   message 102, clears the list and returns 1. */
int get_role_statement_list(StatementNode *first, const RoleStatement &statement, int *count,
                            const int32_t **numbers);

/* Name and label of each variable from host_describe_variable (trimmed lengths). */
void fill_role_entries(NameEntry *names, NameEntry *labels, const int *numbers, int count, HostDataSet *data_set);
/* Source variables already in the analysis list pass on their model code and
   flag; the others are appended. Returns how many were appended. */
int merge_into_analysis_list(const NameEntry *source_names, const int *source_numbers, int source_count,
                             const NameEntry *source_labels, NameEntry *names, int *numbers, int count,
                             NameEntry *labels);
int count_common_variables(const int *list_a, int count_a, const int *list_b, int count_b);
/* Copies the texts of count entries into the buffer at *position and repoints them. */
void pack_role_names(NameEntry *names, NameEntry *labels, int count, char **position);
int role_text_bytes(const NameEntry *names, const NameEntry *labels, int count);

/* Message 104 for each variable of A that B also lists; 1 when any. */
int report_role_overlap(const NameEntry *names_a, const int *numbers_a, int count_a, const char *keyword_a,
                        int length_a, const int *numbers_b, int count_b, const char *keyword_b, int length_b);
/* Message 103 for each entry whose variable occurred earlier in the list; 1 when any. */
int report_duplicate_variables(const NameEntry *names, const int *numbers, int count, const char *keyword,
                               int length);
/* Message 105 for each role variable that is also an analysis variable; 1 when any. */
int report_role_in_analysis(const NameEntry *names, const int *numbers, int count, const int *analysis,
                            int analysis_count, const char *keyword, int length);

bool list_contains(const int *numbers, int count, int number);

/* Variable roles: first variable of a role list, or -1; its label when given. */
enum RoleKind { ROLE_LIST_VAR, ROLE_LIST_FREQ, ROLE_LIST_WEIGHT, ROLE_LIST_ID, ROLE_LIST_GROUP, ROLE_LIST_BY };
int role_list_count(ProcState *state, RoleKind role);
const int *role_list_variables(ProcState *state, RoleKind role);
const char *role_list_label(ProcState *state, RoleKind role, int *length);

/* Main-pool array of count elements, zero-filled; null for count 0 or no memory. */
void *role_pool_block(ProcState *state, size_t bytes);
template <typename T>
T *role_pool_array(ProcState *state, int count) {
  return count > 0 ? static_cast<T *>(role_pool_block(state, sizeof(T) * static_cast<size_t>(count))) : nullptr;
}

#endif
