/* Role list entries: statement lists, names and labels from the host, merging
   FACTOR and MODEL variables into the analysis list, packing the texts, and the
   accessors set-up reads the lists through. */
#include <cstring>
#include <initializer_list>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/roles/role_helpers.h"
#include "front/statements/parse_tree_access.h"
#include "front/statements/statement_messages.h"

namespace {
// Turns variable numbers from the role statements into lists with names and labels that the run
// can keep. A list is first read from its statement node, then its entries are filled from the
// host's descriptions, and FACTOR and MODEL variables are merged into the items. At the end the
// texts are measured and packed into one buffer. Numbers, names and labels are parallel arrays
// throughout, so an index means the same variable in all three.
enum { ROLE_STATEMENT_LIST_SLOT = 1 };
}  // namespace

const RoleStatement ROLE_STATEMENT_VAR = {"VAR     ", "VARIABLE", "VAR", 3};
const RoleStatement ROLE_STATEMENT_FREQ = {"FREQ    ", "FREQUENC", "FREQ", 4};
const RoleStatement ROLE_STATEMENT_WEIGHT = {"WEIGHT  ", "WEIGHTS ", "WEIGHT", 6};
const RoleStatement ROLE_STATEMENT_ID = {"ID      ", nullptr, "ID", 2};
const RoleStatement ROLE_STATEMENT_GROUP = {"GROUP   ", "GPVAR   ", "GROUP", 5};

// Callers rely on the zero fill: an entry that is never filled in has a null text and length 0.
void *role_pool_block(ProcState *state, size_t bytes) {
  HostPool *pool = state->main_pool;
  return pool != nullptr ? pool->pool_alloc(pool, bytes, ALLOC_ZEROED) : nullptr;
}

StatementNode *find_role_statement(const RoleStatement &statement, StatementNode *first) {
  for (StatementNode *node = first; node != nullptr; node = node->next) {
    // Keywords are compared over the full width of the node's field, without a terminator, so the
    // table strings must be blank-padded to that width.
    if (std::memcmp(node->keyword, statement.keyword, sizeof node->keyword) == 0) return node;
    if (statement.alias != nullptr && std::memcmp(node->keyword, statement.alias, sizeof node->keyword) == 0)
      return node;
  }
  return nullptr;
}

int get_role_statement_list(StatementNode *first, const RoleStatement &statement, int *count,
                            const int32_t **numbers) {
  *count = 0;
  *numbers = nullptr;
  StatementNode *node = find_role_statement(statement, first);
  if (node == nullptr) return 0;
  *count = slot_variables(node, ROLE_STATEMENT_LIST_SLOT, numbers);
  // The search goes on behind the first node, and through the alias too, so one VAR and one
  // VARIABLE statement also count as given twice.
  if (find_role_statement(statement, node->next) == nullptr) return 0;
  host_message(PROC_MESSAGE_CATALOGUE, MSG_STATEMENT_TWICE, statement.name_length, statement.name);
  *count = 0;
  *numbers = nullptr;
  return 1;
}

void fill_role_entries(NameEntry *names, NameEntry *labels, const int *numbers, int count, HostDataSet *data_set) {
  for (int i = 0; i < count; ++i) {
    HostVarInfo *info = nullptr;
    // A variable the host can't describe is skipped and its entry left as it was; the rest of the
    // list is still filled.
    if (host_describe_variable(data_set, numbers[i], &info) != 0 || info == nullptr) continue;
    // The text pointers refer to the host's own strings until pack_role_names copies them.
    names[i].text = info->name;
    names[i].length = wzstrip_(info->name, info->name_length);
    labels[i].text = info->label;
    labels[i].length = info->label != nullptr ? wzstrip_(info->label, info->label_length) : 0;
  }
}

// The arrays need room for count plus source_count entries, and the caller must add the result to
// its count. With the list 4, 7 and the source 7, 9, 9, the 7 only passes on its code and flag,
// the first 9 goes to index 2, the second 9 is found there, and 1 is returned.
int merge_into_analysis_list(const NameEntry *source_names, const int *source_numbers, int source_count,
                             const NameEntry *source_labels, NameEntry *names, int *numbers, int count,
                             NameEntry *labels) {
  int added = 0;
  for (int i = 0; i < source_count; ++i) {
    int at = 0;
    while (at < count + added && numbers[at] != source_numbers[i]) ++at;
    if (at < count + added) {
      names[at].code = source_names[i].code;
      names[at].flag = source_names[i].flag;
      continue;
    }
    names[at] = source_names[i];
    labels[at] = source_labels[i];
    numbers[at] = source_numbers[i];
    ++added;
  }
  return added;
}

int role_text_bytes(const NameEntry *names, const NameEntry *labels, int count) {
  int bytes = 0;
  for (int i = 0; i < count; ++i) bytes += names[i].length + labels[i].length;
  return bytes;
}

// Writes all names and then all labels without terminators, so a text is usable only together with
// its length. The buffer must hold at least role_text_bytes for the same entries, since no bound
// is checked here. Entries without text are skipped and keep their pointer.
void pack_role_names(NameEntry *names, NameEntry *labels, int count, char **position) {
  for (NameEntry *entries : {names, labels}) {
    for (int i = 0; i < count; ++i) {
      if (entries[i].text == nullptr || entries[i].length <= 0) continue;
      std::memcpy(*position, entries[i].text, static_cast<size_t>(entries[i].length));
      entries[i].text = *position;
      *position += entries[i].length;
    }
  }
}

namespace {

const RoleList *role_list(ProcState *state, RoleKind role) {
  RoleLists &roles = state->roles;
  switch (role) {
    case ROLE_LIST_VAR: return &roles.var;
    case ROLE_LIST_FREQ: return &roles.freq;
    case ROLE_LIST_WEIGHT: return &roles.weight;
    case ROLE_LIST_ID: return &roles.id;
    case ROLE_LIST_GROUP: return &roles.group;
    case ROLE_LIST_BY: return &roles.by;
  }
  return nullptr;
}

}  // namespace

int role_list_count(ProcState *state, RoleKind role) {
  const RoleList *list = role_list(state, role);
  return list != nullptr ? list->count : 0;
}

const int *role_list_variables(ProcState *state, RoleKind role) {
  const RoleList *list = role_list(state, role);
  return list != nullptr ? list->numbers : nullptr;
}

const char *role_list_label(ProcState *state, RoleKind role, int *length) {
  const RoleList *list = role_list(state, role);
  *length = 0;
  // Only the first variable's label is given, and the length stays 0 whenever null is returned.
  if (list == nullptr || list->count == 0 || list->labels == nullptr || list->labels[0].text == nullptr) return nullptr;
  *length = list->labels[0].length;
  return list->labels[0].text;
}
