/* setup_roles_from_statements: the role lists from the VAR, MODEL, FACTOR, FREQ,
   WEIGHT, ID, GROUP and BY statements. The items are the VAR variables, then
   FACTOR and MODEL variables not yet listed; every duplicate and overlap is
   reported before the step stops. */
#include "front/roles/roles_from_statements.h"

#include <initializer_list>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "front/roles/default_items.h"
#include "front/roles/role_helpers.h"
#include "front/statements/option_codes.h"
#include "front/statements/parse_tree_access.h"
#include "front/statements/statement_messages.h"

namespace {

// Builds the run's role lists from the parsed statements. MODEL, FACTOR and the plain role
// statements are read into number arrays first; if they give no item, the host supplies the
// default ones. Then names and labels are filled in, response models are assigned, and FACTOR and
// MODEL variables are merged into VAR, after which the overlaps are checked and the texts packed.
// The steps hand back an outcome instead of raising the return code themselves; that happens once,
// at the end. Lists are empty, not absent, when their statement is missing.
enum Outcome { ROLES_DONE = 0, ROLES_ERROR = 1, ROLES_NO_MEMORY = 2 };

// The keywords are padded to eight characters because find_role_statement compares the whole
// keyword field of a node.
const RoleStatement kModelStatement = {"MODEL   ", nullptr, "MODEL", 5};
const RoleStatement kFactorStatement = {"FACTOR  ", nullptr, "FACTOR", 6};

/* Variables of the MODEL or FACTOR statement with their own entries. */
struct StatementVariables {
  int count = 0;
  int *numbers = nullptr;
  int *codes = nullptr;    /* MODEL: the entry's ResponseModel code, 99 when none */
  NameEntry *names = nullptr;
  NameEntry *labels = nullptr;
};

// Gives null for an empty list as well as for a lack of memory, so callers pass the result and the
// count to allocated. The loop does not run on a null copy.
int *copy_numbers(ProcState *state, const int32_t *numbers, int count) {
  int *copy = role_pool_array<int>(state, count);
  for (int i = 0; copy != nullptr && i < count; ++i) copy[i] = numbers[i];
  return copy;
}

// Null counts as a failure only when something was asked for.
bool allocated(const void *block, int count) { return count == 0 || block != nullptr; }

/* Step 2. */
Outcome read_model_statement(ProcState *state, StatementNode *first, StatementVariables *model) {
  StatementNode *node = find_role_statement(kModelStatement, first);
  if (node == nullptr) return ROLES_DONE;
  // A second MODEL statement is refused before anything is read, so the variables of two
  // statements are never mixed.
  if (find_role_statement(kModelStatement, node->next) != nullptr) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_STATEMENT_TWICE, kModelStatement.name_length, kModelStatement.name);
    return ROLES_ERROR;
  }
  const int entries = model_entry_count(node);
  // The entries are walked twice: once to add up their variables for the array size, then to copy
  // them. Entries with 3 and 2 variables give a total of 5, and the codes array then holds the
  // first entry's code three times and the second's twice, so each variable carries its own code.
  int total = 0;
  for (int e = 0; e < entries; ++e) {
    const int32_t *numbers = nullptr;
    int code = 0;
    total += model_entry(node, e, &numbers, &code);
  }
  model->numbers = role_pool_array<int>(state, total);
  model->codes = role_pool_array<int>(state, total);
  if (!allocated(model->numbers, total) || !allocated(model->codes, total)) return ROLES_NO_MEMORY;
  for (int e = 0; e < entries; ++e) {
    const int32_t *numbers = nullptr;
    int code = 0;
    const int n = model_entry(node, e, &numbers, &code);
    for (int i = 0; i < n; ++i) {
      model->numbers[model->count] = numbers[i];
      model->codes[model->count] = code;
      ++model->count;
    }
  }
  return ROLES_DONE;
}

/* Step 3: the distinct DATA= variables of the FACTOR items, in order of first appearance. */
Outcome read_factor_statement(ProcState *state, StatementNode *first, StatementVariables *factor, bool *present) {
  StatementNode *node = find_role_statement(kFactorStatement, first);
  *present = node != nullptr;
  if (node == nullptr) return ROLES_DONE;
  if (find_role_statement(kFactorStatement, node->next) != nullptr) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_STATEMENT_TWICE, kFactorStatement.name_length, kFactorStatement.name);
    return ROLES_ERROR;
  }
  int names = 0;
  const NameChunk *list = factor_item_names(node, &names);
  // The array has room for every name, repeats included, while count covers the distinct
  // variables: the names a, b, a take room for 3 and leave a count of 2.
  factor->numbers = role_pool_array<int>(state, names);
  if (!allocated(factor->numbers, names)) return ROLES_NO_MEMORY;
  for (int i = 0; i < names; ++i) {
    const char *text = nullptr;
    int length = 0;
    // A list that ends before the announced number of names is accepted with the names read so
    // far.
    if (chunked_list_item(list, i, &text, &length) != 0) break;
    int number = 0;
    // FACTOR items arrive as text, unlike the variable numbers of the other statements, so each
    // has to be looked up in DATA=. The first one not found ends the step.
    if (host_find_variable(state->options.data, text, length, &number, 0) != 0 || number <= 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_FACTOR_ITEM_NOT_IN_DATA, wzstrip_(text, length), text,
                   kFactorStatement.name_length, kFactorStatement.name);
      return ROLES_ERROR;
    }
    // Repeats are dropped without a message, since one item may load on several factors. That is
    // also why the later duplicate checks leave FACTOR out.
    if (!list_contains(factor->numbers, factor->count, number)) factor->numbers[factor->count++] = number;
  }
  return ROLES_DONE;
}

/* Step 4: one statement-list routine per role, all of them run before a duplicate stops. */
Outcome read_role_statements(ProcState *state, StatementNode *first) {
  RoleLists &roles = state->roles;
  struct Target {
    const RoleStatement *statement;
    RoleList *list;
  } targets[] = {{&ROLE_STATEMENT_VAR, &roles.var},
                 {&ROLE_STATEMENT_FREQ, &roles.freq},
                 {&ROLE_STATEMENT_WEIGHT, &roles.weight},
                 {&ROLE_STATEMENT_ID, &roles.id},
                 {&ROLE_STATEMENT_GROUP, &roles.group}};
  // BY comes from the option block and not from a statement node, so it takes no part in the
  // search for repeated statements.
  roles.by.count = state->options.by_count;
  roles.by.numbers = copy_numbers(state, state->options.by_numbers, roles.by.count);
  if (!allocated(roles.by.numbers, roles.by.count)) return ROLES_NO_MEMORY;
  bool twice = false;
  for (Target &target : targets) {
    int count = 0;
    const int32_t *numbers = nullptr;
    // A repeated statement leaves an empty list and only sets the flag, so that the remaining
    // roles are still read and their repeats reported in the same run.
    if (get_role_statement_list(first, *target.statement, &count, &numbers) != 0) twice = true;
    target.list->count = count;
    target.list->numbers = copy_numbers(state, numbers, count);
    if (!allocated(target.list->numbers, count)) return ROLES_NO_MEMORY;
  }
  return twice ? ROLES_ERROR : ROLES_DONE;
}

void report_variable(int message, ProcState *state, int number) {
  HostVarInfo *info = nullptr;
  if (host_describe_variable(state->options.data, number, &info) != 0 || info == nullptr) {
    // The message is sent even when the host can't describe the variable, with an empty name in
    // its place.
    host_message(PROC_MESSAGE_CATALOGUE, message, 0, "");
    return;
  }
  host_message(PROC_MESSAGE_CATALOGUE, message, wzstrip_(info->name, info->name_length), info->name);
}

/* Step 6: with a FACTOR statement every item must load on a factor. */
Outcome check_items_in_factor(ProcState *state, const StatementVariables &factor, const StatementVariables &model) {
  const RoleList &var = state->roles.var;
  // VAR is checked before MODEL, and the first variable outside the FACTOR list ends the check, so
  // one message is given at most.
  for (int i = 0; i < var.count; ++i) {
    if (list_contains(factor.numbers, factor.count, var.numbers[i])) continue;
    report_variable(MSG_VAR_NOT_IN_FACTOR, state, var.numbers[i]);
    return ROLES_ERROR;
  }
  for (int i = 0; i < model.count; ++i) {
    if (list_contains(factor.numbers, factor.count, model.numbers[i])) continue;
    report_variable(MSG_MODEL_NOT_IN_FACTOR, state, model.numbers[i]);
    return ROLES_ERROR;
  }
  return ROLES_DONE;
}

/* Steps 7-8: one block for every role's names and labels (BY, FREQ, WEIGHT, ID,
   GROUP, VAR, names then labels), room in VAR for the FACTOR and MODEL variables. */
Outcome fill_entries(ProcState *state, StatementVariables *factor, StatementVariables *model) {
  RoleLists &roles = state->roles;
  RoleList *lists[] = {&roles.by, &roles.freq, &roles.weight, &roles.id, &roles.group, &roles.var};
  // This is the most VAR can grow to, reached when the three lists have no variable in common.
  // With 3 VAR, 4 FACTOR and 2 MODEL variables the capacity is 9, though the merged list may be
  // shorter. The merge writes without a bound check and relies on this room.
  const int capacity = roles.var.count + factor->count + model->count;
  int total = capacity;
  for (RoleList *list : lists)
    if (list != &roles.var) total += list->count;

  int *analysis = role_pool_array<int>(state, capacity);
  roles.entry_block = role_pool_array<NameEntry>(state, 2 * total);
  if (!allocated(analysis, capacity) || !allocated(roles.entry_block, total)) return ROLES_NO_MEMORY;
  // The VAR numbers move to a larger array because the first one was sized for the statement's
  // variables alone.
  for (int i = 0; i < roles.var.count; ++i) analysis[i] = roles.var.numbers[i];
  roles.var.numbers = analysis;

  NameEntry *name_at = roles.entry_block;
  NameEntry *label_at = roles.entry_block + total;
  for (RoleList *list : lists) {
    // VAR gets its full capacity but only its present entries are filled; the spare ones stay zero
    // until the merge. The room must be the same for names and labels, or the two would no longer
    // match by index.
    const int room = list == &roles.var ? capacity : list->count;
    list->names = room > 0 ? name_at : nullptr;
    list->labels = room > 0 ? label_at : nullptr;
    name_at += room;
    label_at += room;
    fill_role_entries(list->names, list->labels, list->numbers, list->count, state->options.data);
  }
  // FACTOR and MODEL get entries of their own, outside the run's block, because the merge copies
  // from them into VAR.
  for (StatementVariables *own : {factor, model}) {
    NameEntry *entries = role_pool_array<NameEntry>(state, 2 * own->count);
    if (!allocated(entries, own->count)) return ROLES_NO_MEMORY;
    own->names = entries;
    own->labels = entries != nullptr ? entries + own->count : nullptr;
    fill_role_entries(own->names, own->labels, own->numbers, own->count, state->options.data);
  }
  return ROLES_DONE;
}

/* Steps 10-11. */
void assign_models_and_merge(ProcState *state, StatementVariables *factor, StatementVariables *model) {
  const OptionBlock &options = state->options;
  const int default_model = options.response_model_given ? options.response_model : MODEL_GRADED;
  // The flag is 1 when the response model is a plain default, and 0 when it comes from the PROC
  // option or from the variable's own MODEL entry.
  const int default_flag = options.response_model_given ? 0 : 1;
  RoleList &var = state->roles.var;
  auto give_default = [&](NameEntry *entries, int count) {
    for (int i = 0; i < count; ++i) {
      entries[i].code = default_model;
      entries[i].flag = default_flag;
    }
  };
  give_default(var.names, var.count);
  give_default(factor->names, factor->count);
  for (int i = 0; i < model->count; ++i) {
    // A code in the MODEL entry wins over the option; an entry without one falls back on the same
    // default as the other items.
    const bool own = model->codes[i] != MODEL_NOT_GIVEN;
    model->names[i].code = own ? model->codes[i] : default_model;
    model->names[i].flag = own ? 0 : default_flag;
  }
  // The order matters, because a variable already in the list takes over the source's code and
  // flag. FACTOR brings only defaults and so goes first; if it came after MODEL, it would
  // overwrite the codes MODEL gave. With VAR 5, 6 and MODEL 6, 8, variable 6 gets its MODEL code
  // in place, 8 is appended, and the count goes from 2 to 3.
  for (StatementVariables *source : {factor, model})
    var.count += merge_into_analysis_list(source->names, source->numbers, source->count, source->labels,
                                          var.names, var.numbers, var.count, var.labels);
}

/* Step 13: every pair examined before an overlap stops the step. */
bool report_overlaps(ProcState *state) {
  RoleLists &roles = state->roles;
  struct Role {
    const RoleList *list;
    const char *keyword;
    int length;
  };
  const Role by{&roles.by, "BY", 2}, freq{&roles.freq, "FREQ", 4}, weight{&roles.weight, "WEIGHT", 6},
      id{&roles.id, "ID", 2}, group{&roles.group, "GROUP", 5};
  // Five roles make ten pairs, each listed once, so a shared variable is not reported a second
  // time with the roles swapped.
  const Role pairs[][2] = {{by, freq},     {by, weight},    {by, id},       {by, group},     {freq, weight},
                           {freq, id},     {freq, group},   {weight, id},   {weight, group}, {id, group}};
  bool any = false;
  for (const auto &pair : pairs) {
    const Role &a = pair[0], &b = pair[1];
    if (report_role_overlap(a.list->names, a.list->numbers, a.list->count, a.keyword, a.length, b.list->numbers,
                            b.list->count, b.keyword, b.length) != 0)
      any = true;
  }

  /* Step 14, in the same manner. */
  const Role roles_in_order[] = {by, freq, weight, id, group};
  const RoleList &var = roles.var;
  for (const Role &role : roles_in_order) {
    if (report_role_in_analysis(role.list->names, role.list->numbers, role.list->count, var.numbers, var.count,
                                role.keyword, role.length) != 0)
      any = true;
  }
  return any;
}

/* Step 16. */
Outcome pack_and_finish(ProcState *state) {
  RoleLists &roles = state->roles;
  RoleList *packed[] = {&roles.var, &roles.freq, &roles.weight, &roles.id, &roles.group};
  int bytes = 0;
  // The lengths are added up before anything is copied, so one allocation holds all texts. BY is
  // not among the packed lists, and its entries keep pointing to the host's strings.
  for (RoleList *list : packed) bytes += role_text_bytes(list->names, list->labels, list->count);
  roles.name_buffer = role_pool_array<char>(state, bytes);
  if (!allocated(roles.name_buffer, bytes)) return ROLES_NO_MEMORY;
  char *position = roles.name_buffer;
  for (RoleList *list : packed) pack_role_names(list->names, list->labels, list->count, &position);

  // One int for each item and one for each group variable. There is at least one item by now, so
  // this is not an empty request.
  roles.item_int_count = roles.var.count + roles.group.count;
  roles.item_ints = role_pool_array<int>(state, roles.item_int_count);
  return allocated(roles.item_ints, roles.item_int_count) ? ROLES_DONE : ROLES_NO_MEMORY;
}

// The order of the steps is fixed: the default items need the other role lists, the entries need
// the final counts, and the checks need the names for their messages. The first outcome other than
// ROLES_DONE is passed straight back.
Outcome build_roles(ProcState *state) {
  auto *proc = static_cast<StatementNode *>(state->parse_tree);
  StatementNode *first = proc != nullptr ? proc->next : nullptr;
  StatementVariables model, factor;
  bool factor_statement = false;
  Outcome outcome = read_model_statement(state, first, &model);
  if (outcome != ROLES_DONE) return outcome;
  outcome = read_factor_statement(state, first, &factor, &factor_statement);
  if (outcome != ROLES_DONE) return outcome;
  outcome = read_role_statements(state, first);
  if (outcome != ROLES_DONE) return outcome;

  RoleList &var = state->roles.var;
  // Any variable in VAR, MODEL or FACTOR turns the default items off. The role statements have
  // been read by now, so the host can leave their variables out.
  if (model.count == 0 && var.count == 0 && factor.count == 0) {
    if (list_default_items(state, proc) != 0) return ROLES_NO_MEMORY;
  }
  // The test is on the statement's presence and not on its count, so a FACTOR statement without
  // names is checked as well.
  if (factor_statement && check_items_in_factor(state, factor, model) != ROLES_DONE) return ROLES_ERROR;

  outcome = fill_entries(state, &factor, &model);
  if (outcome != ROLES_DONE) return outcome;
  // Both checks run before either one stops the step, and both must come before the merge, which
  // would take a repeated MODEL variable as already listed and let its last code win.
  const bool var_twice = report_duplicate_variables(var.names, var.numbers, var.count, "VAR", 3) != 0;
  const bool model_twice = report_duplicate_variables(model.names, model.numbers, model.count, "MODEL", 5) != 0;
  if (var_twice || model_twice) return ROLES_ERROR;

  assign_models_and_merge(state, &factor, &model);
  const RoleList &id = state->roles.id;
  if (report_duplicate_variables(id.names, id.numbers, id.count, "ID", 2) != 0) return ROLES_ERROR;
  // This comes after the merge so that a role variable is also caught when it is an item only
  // through FACTOR or MODEL.
  if (report_overlaps(state)) return ROLES_ERROR;
  // Reached when the statements name no item and the host finds no variable left over for the
  // default list.
  if (var.count == 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_NO_ANALYSIS_VARIABLE);
    return ROLES_ERROR;
  }
  return pack_and_finish(state);
}

}  // namespace

// Nothing is returned, so a caller learns of a failure from the run's return code. Errors in the
// statements and a lack of memory are kept apart there.
void setup_roles_from_statements(ProcState *state) {
  switch (build_roles(state)) {
    case ROLES_DONE: break;
    case ROLES_ERROR: raise_return_code(state, RC_ERROR); break;
    case ROLES_NO_MEMORY: raise_return_code(state, RC_OUT_OF_MEMORY); break;
  }
}
