/* The helpers the model structure's sources share: the run's error and memory
   outcomes, names of a name list, and the view of an entry statement's slots. */
#include "front/model/model_internal.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/host_calls/return_codes.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"

namespace {

// Turns the numbered slots of a parsed statement node into typed pointers and counts, and carries
// the error and memory outcomes other sources raise. view_entry_statement reads the slots through
// int_slot and list_slot, which yield null and a count of 0 for an absent slot, and then trims the
// counts so that parallel arrays share one valid index range. The outcome helpers only raise the
// run's return code; hand_over_model_return_code passes it to the host later.
const int32_t *int_slot(const StatementNode *node, int slot, int *count) {
  if (node == nullptr || node->block == nullptr || slot >= node->slot_count || node->block[slot].given == 0) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count != nullptr) *count = node->block[slot].count;
  return static_cast<const int32_t *>(node->block[slot].u.list);
}

// A slot whose list is of another type counts as absent, because the caller casts the untyped
// pointer according to the type it asked for.
const void *list_slot(const StatementNode *node, int slot, int *count, int type) {
  if (node == nullptr || node->block == nullptr || slot >= node->slot_count || node->block[slot].given == 0 ||
      node->block[slot].list_type != type) {
    if (count != nullptr) *count = 0;
    return nullptr;
  }
  if (count != nullptr) *count = node->block[slot].count;
  return node->block[slot].u.list;
}

}  // namespace

void model_out_of_memory(ProcState *state) {
  host_message(PROC_MESSAGE_CATALOGUE, MSG_MODEL_OUT_OF_MEMORY);
  raise_return_code(state, RC_OUT_OF_MEMORY);
}

// Prints nothing, so the reason has to be reported separately. Control comes back here, and the
// caller still has to return its own failure value.
void model_error(ProcState *state) { raise_return_code(state, RC_ERROR); }

void hand_over_model_return_code(ProcState *state) {
  if (state->return_code > RC_ABORT - 1) host_set_rc(state->return_code, 0);
}

const char *list_name(const NameChunk *list, int index, int *length) {
  const char *text = nullptr;
  *length = 0;
  if (list == nullptr || chunked_list_item(list, index, &text, length) != 0) {
    *length = 0;
    return nullptr;
  }
  return text;
}

void view_entry_statement(const StatementNode *node, bool factor_statement, EntryStatementView *view) {
  *view = EntryStatementView{};
  view->node = node;
  view->left_names = static_cast<const NameChunk *>(list_slot(node, ENTRY_LEFT_NAMES, &view->left_count, LIST_NAMES));
  view->left_ends = int_slot(node, ENTRY_LEFT_ENDS, &view->group_count);
  view->spec_names =
      static_cast<const NameChunk *>(list_slot(node, ENTRY_SPEC_NAMES, &view->spec_name_count, LIST_NAMES));
  view->numbers = static_cast<const double *>(list_slot(node, ENTRY_NUMBERS, &view->number_count, LIST_NUMBERS));
  view->item_ends = int_slot(node, ENTRY_ITEM_ENDS, &view->item_count);
  int groups = 0;
  view->group_item_ends = int_slot(node, ENTRY_GROUP_ITEM_ENDS, &groups);
  // Takes the smaller of the two counts, so a group index below group_count is valid in both end
  // arrays. With 3 left-name ends but 2 item ends, 2 groups remain.
  if (groups < view->group_count) view->group_count = groups;
  int kinds = 0;
  view->kinds = int_slot(node, ENTRY_KINDS, &kinds);
  // Same rule for items: an index below item_count is valid in item_ends and in kinds.
  if (kinds < view->item_count) view->item_count = kinds;
  if (factor_statement) {
    view->factor_names =
        static_cast<const HostParseList *>(list_slot(node, ENTRY_FACTOR_NAMES, &view->entry_count, LIST_FIXED_NAMES));
    int ends = 0;
    view->entry_left_ends = int_slot(node, ENTRY_FACTOR_ENDS, &ends);
    // An end array shorter than the entries is dropped as a whole, so readers test for null and
    // never index past its end. factor_entry_of then falls back on the ends of the groups.
    if (ends < view->entry_count) view->entry_left_ends = nullptr;
  } else {
    int count = 0;
    view->second_names = static_cast<const NameChunk *>(list_slot(node, ENTRY_SECOND_NAMES, &count, LIST_NAMES));
    int ends = 0;
    view->second_ends = int_slot(node, ENTRY_SECOND_ENDS, &ends);
    if (ends < view->group_count) view->second_ends = nullptr;
  }
}
