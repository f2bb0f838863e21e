/* Default items through the host's data-set query: the role lists go into free
   slots of the PROC block, the host writes the remaining variables into slot 6. */
#include "front/roles/default_items.h"

#include "front/host_calls/host_calls.h"
#include "front/roles/role_helpers.h"
#include "front/statements/option_codes.h"
#include "front/statements/parse_tree_access.h"

namespace {

// Builds the item list when the statements name no item: the role lists are put where the host
// query can read them, the host answers into another slot of the same block, and that answer is
// copied into the main pool. The FREQ, WEIGHT, ID and GROUP lists must therefore be read before
// this step runs.
intptr_t slot_word(StatementNode *proc, int slot) { return reinterpret_cast<intptr_t>(statement_slot(proc, slot)); }

}  // namespace

int list_default_items(ProcState *state, StatementNode *proc) {
  RoleLists &roles = state->roles;
  set_slot_variables(proc, SLOT_DEFAULT_FREQ, roles.freq.numbers, roles.freq.count);
  set_slot_variables(proc, SLOT_DEFAULT_WEIGHT, roles.weight.numbers, roles.weight.count);
  set_slot_variables(proc, SLOT_DEFAULT_ID, roles.id.numbers, roles.id.count);
  set_slot_variables(proc, SLOT_DEFAULT_GROUP, roles.group.numbers, roles.group.count);
  // The number of excluded lists has to match the five slot words that follow it.
  host_dataset_query_five(reinterpret_cast<intptr_t>(state->options.data), DEFAULT_ITEMS_QUERY,
                          slot_word(proc, SLOT_DEFAULT_ITEMS), DEFAULT_ITEMS_EXCLUDED_LISTS,
                          slot_word(proc, SLOT_BY), slot_word(proc, SLOT_DEFAULT_FREQ),
                          slot_word(proc, SLOT_DEFAULT_WEIGHT), slot_word(proc, SLOT_DEFAULT_ID),
                          slot_word(proc, SLOT_DEFAULT_GROUP));
  const int32_t *numbers = nullptr;
  const int count = slot_variables(proc, SLOT_DEFAULT_ITEMS, &numbers);
  // The count stays 0 until the copy is complete, so a failed allocation leaves an empty list. A
  // null array is no failure when the host lists nothing.
  roles.var.count = 0;
  roles.var.numbers = role_pool_array<int>(state, count);
  if (count > 0 && roles.var.numbers == nullptr) return 1;
  for (int i = 0; i < count; ++i) roles.var.numbers[i] = numbers[i];
  roles.var.count = count;
  return 0;
}
