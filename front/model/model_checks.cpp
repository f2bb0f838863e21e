/* The model checks of a BY group on the statements path: the layout the parameter
   records are built on (from the item and group records), the EQUALITY statements
   and their identifier matrices, the factor count against rotation, items and
   response models, and the equality classes of one-parameter slopes and of
   parameters named alike. */
#include "front/model/model_checks.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/model/equality_classes.h"
#include "front/model/equality_ids.h"
#include "front/model/equality_statements.h"
#include "front/model/model_internal.h"
#include "front/model/model_lookups.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "front/statements/option_codes.h"

namespace {

/* Group values of the equality lists are ints of at most four digits. */
constexpr int kGroupLimit = 9999;

// Accepts the statement under either keyword and reports only whether it was given; the node found
// is not used.
bool has_equality_statement(ProcState *state) {
  StatementNode *node = nullptr;
  return find_statement_or_alias("EQCON   ", "EQUALITY", static_cast<StatementNode *>(state->parse_tree), &node) != 0;
}

}  // namespace

int gather_group_layout(ProcState *state) {
  GroupModel &gm = state->group_model;
  GroupLayout &layout = state->structure.layout;
  // Starting from an empty layout keeps pointers of the previous BY group out of the fields that
  // are set only under a condition below.
  layout = GroupLayout{};
  const int items = state->roles.var.count;
  const int groups = gm.group_count > 0 ? gm.group_count : 1;
  /* Group records are not built for so many groups; the item records' message said why. */
  if (groups >= kGroupLimit || (groups > 1 && gm.groups == nullptr) || (items > 0 && gm.items == nullptr)) return 1;
  HostPool *pool = state->by_pool;
  // The product is formed in long long, so many groups times many items cannot overflow int before
  // the allocation.
  int32_t *counts = pool_array<int32_t>(pool, static_cast<long long>(groups) * items);
  int32_t *models = pool_array<int32_t>(pool, items);
  const char **texts = pool_array<const char *>(pool, groups);
  int32_t *lengths = pool_array<int32_t>(pool, groups);
  int32_t *values = pool_array<int32_t>(pool, groups);
  const uint8_t *const **present = pool_array<const uint8_t *const *>(pool, groups);
  if (counts == nullptr || models == nullptr || texts == nullptr || lengths == nullptr || values == nullptr ||
      present == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  // Codes in item_model_codes take precedence over the response model stored in the item record.
  for (int i = 0; i < items; ++i)
    models[i] = gm.item_model_codes != nullptr ? gm.item_model_codes[i] : gm.items[i].response_model;
  for (int g = 0; g < groups; ++g) {
    // A single group is described by the item records even if it has a GroupRecord of its own.
    const GroupRecord *record = groups > 1 ? &gm.groups[g] : nullptr;
    // One row per group: with 3 items, item 2 of group 1 is at 1 * 3 + 2 = 5. Readers of
    // intercept_counts need the same item count as the stride.
    for (int i = 0; i < items; ++i)
      counts[g * items + i] = record != nullptr && record->present_counts != nullptr ? record->present_counts[i]
                                                                                     : gm.items[i].category_count;
    if (record != nullptr) {
      texts[g] = record->value_text;
      lengths[g] = record->value_length;
      present[g] = record->present_flags;
    }
    values[g] = gm.entries != nullptr && g < gm.entry_count ? gm.entries[g].value : 0;
  }
  layout.group_count = groups;
  layout.item_count = items;
  layout.factor_count = state->factor_count;
  layout.item_models = models;
  layout.intercept_counts = counts;
  layout.category_counts = gm.category_counts;
  layout.rasch = state->model_block.rasch;
  layout.partial_credit = state->model_block.partial_credit_family;
  // For one group these arrays were never filled, so the layout keeps its empty pointers instead.
  if (groups > 1) {
    layout.group_texts = texts;
    layout.group_text_lengths = lengths;
    layout.present = present;
  }
  layout.group_values = values;
  if (state->roles.group.count > 0 && state->roles.group.names != nullptr) {
    layout.group_variable = state->roles.group.names[0].text;
    layout.group_variable_length = state->roles.group.names[0].length;
  }
  return 0;
}

// The layout comes first because later checks read it. Some findings only produce a message or
// switch an option off, while others return 1 and end the checks for this BY group.
int check_model_and_constraints(ProcState *state) {
  ModelStructure &m = state->structure;
  ModelBlock &block = state->model_block;
  if (gather_group_layout(state) != 0) return 1;
  const GroupLayout &layout = m.layout;
  const int factors = state->factor_count;
  const bool exploratory = state->exploratory != 0;

  // Constraints do not apply to an exploratory model with several factors. A given statement is
  // reported as ignored, and constraints and identifier matrices are cleared so that none carry
  // over.
  if (factors > 1 && exploratory) {
    if (has_equality_statement(state)) host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_EXPLORATORY_IGNORED);
    m.constraint_count = 0;
    m.constraints = nullptr;
    for (int32_t *&ids : m.identifiers) ids = nullptr;
  } else {
    // Returns nothing, so control goes on either way. What stops the group is m.constraint_error,
    // tested after the other checks.
    read_equality_statements(state);
    hand_over_model_return_code(state);
    if (build_equality_parameter_ids(state) != 0) {
      model_out_of_memory(state);
      hand_over_model_return_code(state);
      return 1;
    }
    hand_over_model_return_code(state);
  }

  // A rotation that was not asked for is switched off without a message. The method itself is kept
  // here, so a confirmatory one-factor model enters the next test too.
  if (factors < 2 && block.rotation_method != ROTATE_NONE) {
    if (block.rotation_given != 0) host_message(PROC_MESSAGE_CATALOGUE, MSG_ROTATE_ONE_FACTOR);
    block.rotate = 0;
  }
  if (!exploratory && block.rotation_method != ROTATE_NONE) {
    block.rotation_method = ROTATE_NONE;
    block.rotate = 0;
    if (block.rotation_given != 0) host_message(PROC_MESSAGE_CATALOGUE, MSG_ROTATE_CONFIRMATORY);
  }
  // As many factors as items is still accepted: 3 factors on 3 items pass, 4 do not.
  if (factors > layout.item_count) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_MORE_FACTORS_THAN_ITEMS);
    return 1;
  }
  // This message and the OUTMODEL one below do not stop the run.
  if (!exploratory && state->options.nfactor_given != 0) host_message(PROC_MESSAGE_CATALOGUE, MSG_NFACTOR_CONFIRMATORY);
  if (factors > 1 && exploratory && state->options.outmodel != nullptr)
    host_message(PROC_MESSAGE_CATALOGUE, MSG_OUTMODEL_EXPLORATORY);
  // Counts as specified only with at least one covariance link; a missing factor structure gives
  // 0. The value is kept in both places for later readers.
  m.latent_cov_specified = m.factor_structure != nullptr && m.factor_structure->covariance_links.count > 0 ? 1 : 0;
  state->covariance_specified = m.latent_cov_specified;
  if (factors > 1) {
    // The first item in order with either model decides which message appears, and the rest are
    // not looked at.
    for (int i = 0; i < layout.item_count; ++i) {
      if (layout.item_models[i] == MODEL_ONEP) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_ONEP_FACTORS);
        return 1;
      }
      if (layout.item_models[i] == MODEL_RASCH) {
        host_message(PROC_MESSAGE_CATALOGUE, MSG_RASCH_FACTORS);
        return 1;
      }
    }
    if (block.item_fit != 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEMFIT_FACTORS);
      return 1;
    }
  }
  // Applies to any number of factors, so it also catches a one-factor confirmatory model that
  // skipped the block above.
  if (!exploratory && layout.rasch != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_RASCH_CONFIRMATORY);
    return 1;
  }
  /* A group is never fitted with only some of its constraints. */
  if (m.constraint_error != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_EQ_CONSTRAINTS_DROPPED);
    return 1;
  }
  // Runs only when every check above has passed, and its result becomes the result of the whole
  // check.
  return complete_equality_classes(state);
}
