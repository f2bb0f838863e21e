/* setup_roles_from_model_dataset: with INMODEL= the items, the group variable and
   the factors come from the model data set; only FREQ and WEIGHT statements are
   read, and each name is resolved against DATA=. */
#include "front/roles/roles_from_model.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/input_model/input_model_table.h"
#include "front/model/model_scopes.h"
#include "front/roles/role_helpers.h"
#include "front/statements/option_codes.h"
#include "front/statements/statement_messages.h"

namespace {

// Sets up the roles from an input model instead of from the statements, reading the model through
// a table of accessor functions so that the same steps work with another source. The model's
// settings are copied into the run first; then FREQ and WEIGHT are read, entry storage is laid
// out, and factors, items and group are filled in. The overlap and factor name checks come last
// because they need the resolved variable numbers. Apart from a repeated FREQ or WEIGHT statement,
// which raises the return code and lets the set-up go on, the first step that fails ends it.
constexpr int kRolesFailed = 1;

/* A main-pool copy of a name; null when memory runs out. */
const char *copy_text(ProcState *state, const char *text, int length) {
  // The copy has no terminator and must travel with its length. For length 0 the result is also
  // null, which is why callers test the length before they take null for a lack of memory.
  char *copy = role_pool_array<char>(state, length);
  if (copy != nullptr) std::memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

// Tells a failed allocation from an empty one, since role_pool_array returns null in both cases.
bool allocated(const void *block, int count) { return count == 0 || block != nullptr; }

/* Step 3: FREQ and WEIGHT statements. A statement given twice leaves its role
   empty and is an error: fitting or scoring without the frequencies or weights
   the statements name would pass for the analysis asked for. */
int read_freq_and_weight(ProcState *state) {
  RoleLists &roles = state->roles;
  // With score_only set the two statements are not looked at, and both lists stay as they are.
  if (state->options.score_only != 0) return 0;
  auto *proc = static_cast<StatementNode *>(state->parse_tree);
  StatementNode *first = proc != nullptr ? proc->next : nullptr;
  for (auto [statement, list] : {std::pair{&ROLE_STATEMENT_FREQ, &roles.freq}, std::pair{&ROLE_STATEMENT_WEIGHT, &roles.weight}}) {
    const int32_t *numbers = nullptr;
    int count = 0;
    // The loop goes on after a repeated statement, so WEIGHT is still examined after an error in
    // FREQ. The error is then held in the run's return code, not in this function's result.
    if (get_role_statement_list(first, *statement, &count, &numbers) != 0) raise_return_code(state, RC_ERROR);
    list->numbers = role_pool_array<int>(state, count);
    if (!allocated(list->numbers, count)) return kRolesFailed;
    for (int i = 0; i < count; ++i) list->numbers[i] = numbers[i];
    list->count = count;
  }
  return 0;
}

/* Steps 4 and 8: one entry block for items, GROUP, FREQ and WEIGHT, names then labels. */
int allocate_entries(ProcState *state, int items, int groups) {
  RoleLists &roles = state->roles;
  // All names come first and all labels follow at an offset of total. With 3 items, 1 group, 1
  // FREQ and no WEIGHT variable, total is 5 and the block has 10 entries: names of the items at 0
  // to 2, GROUP at 3, FREQ at 4, and their labels at 5 to 9 in the same order.
  const int total = items + groups + roles.freq.count + roles.weight.count;
  roles.entry_block = role_pool_array<NameEntry>(state, 2 * total);
  roles.var.numbers = role_pool_array<int>(state, items);
  // The extra int keeps the array from being empty, so a null pointer here can only mean a failed
  // allocation, even with no items.
  roles.item_int_count = items + 1;
  roles.item_ints = role_pool_array<int>(state, roles.item_int_count);
  if (!allocated(roles.entry_block, total) || !allocated(roles.var.numbers, items) || roles.item_ints == nullptr)
    return kRolesFailed;
  NameEntry *name_at = roles.entry_block;
  NameEntry *label_at = roles.entry_block + total;
  for (auto [list, room] : {std::pair{&roles.var, items}, std::pair{&roles.group, groups},
                            std::pair{&roles.freq, roles.freq.count}, std::pair{&roles.weight, roles.weight.count}}) {
    list->names = room > 0 ? name_at : nullptr;
    list->labels = room > 0 ? label_at : nullptr;
    name_at += room;
    label_at += room;
  }
  // Only FREQ and WEIGHT have their variable numbers by now. Item and group names are filled in
  // later from the model, and their labels stay empty on this path.
  fill_role_entries(roles.freq.names, roles.freq.labels, roles.freq.numbers, roles.freq.count, state->options.data);
  fill_role_entries(roles.weight.names, roles.weight.labels, roles.weight.numbers, roles.weight.count,
                    state->options.data);
  return 0;
}

/* Step 5. */
int make_factor_entries(ProcState *state, const InputModelSource &source, int factors) {
  NameEntry *entries = role_pool_array<NameEntry>(state, factors);
  if (!allocated(entries, factors)) return kRolesFailed;
  for (int k = 0; k < factors; ++k) {
    int length = 0;
    const char *name = source.factor(state, k, &length);
    // The name is copied so that the entry does not depend on how long the source keeps its text.
    entries[k].text = name != nullptr ? copy_text(state, name, length) : nullptr;
    entries[k].length = entries[k].text != nullptr ? length : 0;
    // The code of a factor entry is its zero-based position in the model.
    entries[k].code = k;
    if (name != nullptr && length > 0 && entries[k].text == nullptr) return kRolesFailed;
  }
  return attach_model_factors(state, entries, factors);
}

/* Step 6. */
int resolve_items(ProcState *state, const InputModelSource &source, int items) {
  RoleList &var = state->roles.var;
  for (int i = 0; i < items; ++i) {
    // The graded model is the starting value, so it stands if the accessor leaves the code alone.
    int length = 0, code = MODEL_GRADED;
    const char *name = source.item(state, i, &length, &code);
    int number = 0;
    // A missing name, a failed lookup and a number that is not positive are treated alike: the
    // item can't be read from DATA=, and the set-up stops at the first such item.
    if (name == nullptr || host_find_variable(state->options.data, name, length, &number, 0) != 0 || number <= 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_ITEM_NOT_IN_DATA, name != nullptr ? length : 0,
                   name != nullptr ? name : "");
      return kRolesFailed;
    }
    var.names[i].text = copy_text(state, name, length);
    if (var.names[i].text == nullptr && length > 0) return kRolesFailed;
    var.names[i].length = length;
    var.names[i].code = code;
    var.numbers[i] = number;
    // The count grows with each finished item, so after a failure the list covers just the items
    // that were resolved.
    var.count = i + 1;
  }
  return 0;
}

/* Step 7. */
int resolve_group(ProcState *state, const InputModelRoles &model) {
  // This must be the same test by which the caller reserved a group entry; names[0] exists only
  // when it lets the group through.
  if (model.group_name == nullptr || model.group_name_length <= 0) return 0;
  RoleList &group = state->roles.group;
  int number = 0;
  if (host_find_variable(state->options.data, model.group_name, model.group_name_length, &number, 0) != 0 ||
      number <= 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_GROUP_NOT_IN_DATA, model.group_name_length, model.group_name);
    return kRolesFailed;
  }
  group.numbers = role_pool_array<int>(state, 1);
  group.names[0].text = copy_text(state, model.group_name, model.group_name_length);
  if (group.numbers == nullptr || group.names[0].text == nullptr) return kRolesFailed;
  group.names[0].length = model.group_name_length;
  group.numbers[0] = number;
  // The count is set last, so the role looks empty until its number and name are both in place.
  group.count = 1;
  return 0;
}

/* Step 9: every case examined before an overlap fails the step. */
bool report_model_overlaps(ProcState *state) {
  RoleLists &roles = state->roles;
  const RoleList &freq = roles.freq, &weight = roles.weight, &group = roles.group, &var = roles.var;
  bool any = false;
  // The operator |= does not short-circuit, so each check runs and sends its messages even after
  // an earlier one has found an overlap.
  any |= report_role_overlap(freq.names, freq.numbers, freq.count, "FREQ", 4, weight.numbers, weight.count,
                             "WEIGHT", 6) != 0;
  any |= report_role_overlap(freq.names, freq.numbers, freq.count, "FREQ", 4, group.numbers, group.count, "GROUP",
                             5) != 0;
  any |= report_role_overlap(weight.names, weight.numbers, weight.count, "WEIGHT", 6, group.numbers, group.count,
                             "GROUP", 5) != 0;
  any |= report_role_in_analysis(freq.names, freq.numbers, freq.count, var.numbers, var.count, "FREQ", 4) != 0;
  any |= report_role_in_analysis(weight.names, weight.numbers, weight.count, var.numbers, var.count, "WEIGHT",
                                 6) != 0;
  any |= report_role_in_analysis(group.names, group.numbers, group.count, var.numbers, var.count, "GROUP", 5) != 0;
  return any;
}

/* Step 10: a factor named like a DATA= variable would make OUT= ambiguous. */
int check_factor_names(ProcState *state, const InputModelSource &source, int factors) {
  for (int k = 0; k < factors; ++k) {
    int length = 0;
    const char *name = source.factor(state, k, &length);
    int number = 0;
    // Here a failed lookup is the good case, because the factor name is then free. Unlike the
    // overlap checks, this one stops at the first clash.
    if (name == nullptr || host_find_variable(state->options.data, name, length, &number, 0) != 0 || number <= 0)
      continue;
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_FACTOR_IS_VARIABLE, length, name);
    return kRolesFailed;
  }
  return 0;
}

}  // namespace

int setup_roles_from_model_source(ProcState *state, const InputModelSource &source) {
  InputModelRoles model{};
  if (source.roles(state, &model) != 0) return kRolesFailed;
  // These settings are stored before the later steps can fail, so they remain in the state even
  // when the set-up returns 1.
  state->factor_count = model.factor_count;
  state->descending = model.descending;
  state->response_order = model.response_order;
  state->covariance_specified = model.covariance_specified;
  state->model_block.free_latent_covariances = model.free_latent_covariances;
  state->model_block.exploratory = model.exploratory;
  state->exploratory = model.exploratory;

  if (model.exploratory == 0) {
    // A confirmatory model is not rotated. A rotation the user asked for is dropped with a
    // message, and the run goes on.
    state->model_block.rotate = 0;
    if (state->options.rotation_given) host_message(PROC_MESSAGE_CATALOGUE, MSG_ROTATE_CONFIRMATORY_MODEL);
  }
  // The FREQ and WEIGHT counts are needed for the size of the entry block, so this has to come
  // before allocate_entries.
  if (read_freq_and_weight(state) != 0) return kRolesFailed;
  const int groups = model.group_name != nullptr && model.group_name_length > 0 ? 1 : 0;
  if (allocate_entries(state, model.item_count, groups) != 0) return kRolesFailed;
  if (make_factor_entries(state, source, model.factor_count) != 0) return kRolesFailed;
  if (resolve_items(state, source, model.item_count) != 0) return kRolesFailed;
  if (resolve_group(state, model) != 0) return kRolesFailed;
  if (report_model_overlaps(state)) return kRolesFailed;
  return check_factor_names(state, source, model.factor_count);
}

int setup_roles_from_model_dataset(ProcState *state) {
  static const InputModelSource kInputModel = {input_model_roles, input_model_item, input_model_factor};
  return setup_roles_from_model_source(state, kInputModel);
}
