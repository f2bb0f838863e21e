/* check_item_response_models: for a model from statements, the categories each
   response model allows, which models may be mixed, the limits by number of
   factors and link, the distinct models; then the group entry list of the
   equality constraints. */
#include "front/model/response_models.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/model/item_records.h"
#include "front/statements/option_codes.h"

namespace {

constexpr int kMaxCategories = 11;
constexpr int kParameterWidth = 12;
// Shared by the buffer in check_item_response_models and the bound in category_value_list; the two
// must agree.
constexpr int kValueListBytes = 512;

enum {
  MSG_ONE_LEVEL_GROUP = 121,
  MSG_NO_LEVEL_GROUP = 122,
  MSG_ONE_CATEGORY = 201,
  MSG_NO_USABLE_RESPONSE = 203,
  MSG_TOO_MANY_CATEGORIES = 202,
  MSG_RASCH_MIXED = 210,
  MSG_RASCH_FACTORS = 211,
  MSG_ONEP_FACTORS = 212,
  MSG_GPC_MIXED = 214,
  MSG_GPC_FACTORS = 215,
  MSG_GPC_PROBIT = 216,
  MSG_ONEP_POLYTOMOUS = 230 /* 230..234: ONEP, TWOP, THREEP, FOURP, RASCH */
};

// 0 means the model accepts more than two categories, as for GRADED, NOMINAL and GPC, so the
// caller uses the result both as the test and as the message number.
int polytomous_message(int model) {
  switch (model) {
    case MODEL_ONEP: return MSG_ONEP_POLYTOMOUS;
    case MODEL_TWOP: return MSG_ONEP_POLYTOMOUS + 1;
    case MODEL_THREEP: return MSG_ONEP_POLYTOMOUS + 2;
    case MODEL_FOURP: return MSG_ONEP_POLYTOMOUS + 3;
    case MODEL_RASCH: return MSG_ONEP_POLYTOMOUS + 4;
    default: return 0;
  }
}

// Asks for at least one element, so a count of 0 still gives a pointer and null can be read as a
// failed allocation. Entries not written later read as 0.
template <typename T>
T *by_array(ProcState *state, int count) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 1;
  return static_cast<T *>(state->by_pool->pool_alloc(state->by_pool, sizeof(T) * n, ALLOC_ZEROED));
}

int build_group_entries(ProcState *state) {
  GroupModel &model = state->group_model;
  const bool has_group = state->group_variable != -1;
  // Without a GROUP variable the model still gets one entry, left zero-filled because the loop
  // below is skipped.
  const int count = has_group ? model.group_count : 1;
  if (has_group && count < 2) {
    host_message(PROC_MESSAGE_CATALOGUE, count == 1 ? MSG_ONE_LEVEL_GROUP : MSG_NO_LEVEL_GROUP);
    raise_return_code(state, RC_ERROR);
    return 1;
  }
  GroupEntry *entries = by_array<GroupEntry>(state, count);
  if (entries == nullptr) return 1;
  for (int g = 0; has_group && g < count; ++g) {
    const GroupRecord &group = model.groups[g];
    if (model.group_var_type == HOST_VAR_NUMERIC) {
      entries[g].value = static_cast<int32_t>(group.numeric_value);
      continue;
    }
    // The extra zeroed byte ends the copied text; length does not count it.
    char *copy = by_array<char>(state, group.value_length + 1);
    if (copy == nullptr) return 1;
    std::memcpy(copy, group.value_text, static_cast<size_t>(group.value_length));
    entries[g].text = copy;
    entries[g].length = group.value_length;
  }
  // Stored only once every entry is complete, so a failed copy leaves the model's previous pointer
  // and count in place.
  model.entries = entries;
  model.entry_count = count;
  return 0;
}

}  // namespace

/* Length of the model's keyword in the engine's tables. */
int response_model_word_length(int model) {
  // An unknown code gives 0, which can never widen the column in check_item_response_models.
  switch (model) {
    case MODEL_ONEP: return 4;
    case MODEL_TWOP: return 4;
    case MODEL_THREEP: return 6;
    case MODEL_FOURP: return 5;
    case MODEL_GRADED: return 6;
    case MODEL_RASCH: return 5;
    case MODEL_NOMINAL: return 7;
    case MODEL_GPC: return 3;
    default: return 0;
  }
}

/* The first rule the item breaks, or 0; then records what the item adds. */
int response_model_mix_message(int model, int factors, int link, ResponseModelMix &flags) {
  // The tests read the flags as earlier items left them, and the flags are updated afterwards, so
  // an item is never compared with itself. The order of the tests decides which message wins when
  // several rules are broken.
  int message = 0;
  switch (model) {
    case MODEL_ONEP:
      // A ONEP item with two factors after a GPC item gives 212, not 214, because the factor limit
      // is tested first.
      message = flags.rasch_seen ? MSG_RASCH_MIXED : factors > 1 ? MSG_ONEP_FACTORS : flags.gpc_seen ? MSG_GPC_MIXED : 0;
      break;
    case MODEL_RASCH:
      // No separate GPC test is needed: a GPC item has already set other_than_rasch.
      message = flags.other_than_rasch ? MSG_RASCH_MIXED : factors > 1 ? MSG_RASCH_FACTORS : 0;
      break;
    case MODEL_GPC:
      message = flags.other_than_gpc ? MSG_GPC_MIXED
                : factors > 1        ? MSG_GPC_FACTORS
                : link == LINK_PROBIT ? MSG_GPC_PROBIT
                                      : 0;
      break;
    default:
      // The remaining models have no factor or link limit here; they only must not follow a RASCH
      // or GPC item.
      message = flags.rasch_seen ? MSG_RASCH_MIXED : flags.gpc_seen ? MSG_GPC_MIXED : 0;
      break;
  }
  // The flags work in both directions: a TWOP item sets other_than_gpc, so a later GPC item is
  // refused just as a TWOP item after a GPC item is.
  if (model == MODEL_RASCH) {
    flags.rasch_seen = true;
    flags.other_than_gpc = true;
  } else if (model == MODEL_GPC) {
    flags.gpc_seen = true;
    flags.other_than_rasch = true;
  } else {
    flags.other_than_rasch = true;
    flags.other_than_gpc = true;
  }
  return message;
}

/* "its values are 0, 1, 2": the item's response categories as its format shows
   them, for the message that says the model takes fewer; the length written. */
int category_value_list(ProcState *state, int item, char *list) {
  LevelsInstance *levels = state->levels_instance;
  // Returning 0 leaves the list unwritten, and the caller then passes a zero length with the
  // message.
  if (levels == nullptr || levels->operations == nullptr || levels->operations->get_variable == nullptr) return 0;
  const LevelValueRecord *value = levels->operations->get_variable(levels, nullptr, ROLE_ITEM, item, 0);
  if (value == nullptr || value->levels == nullptr) return 0;
  static constexpr char kLead[] = "its values are ";
  int used = static_cast<int>(sizeof kLead - 1);
  std::memcpy(list, kLead, sizeof kLead - 1);
  for (int c = 0; c < value->levels->level_count; ++c) {
    int length = 0;
    const char *text = formatted_level_text(value, c, &length);
    // Formatted values can be padded on the left; the blanks are dropped so that the list reads
    // evenly.
    while (length > 0 && text[0] == ' ') {
      ++text;
      --length;
    }
    const int separator = c > 0 ? 2 : 0;
    // Stops before a value that would not fit whole, so the list never ends in a cut value. No
    // terminator is written; the returned length alone bounds the text. For values 0, 1 and 2 it
    // grows from 15 to 16, 19 and 22.
    if (text == nullptr || used + separator + length > kValueListBytes) break;
    if (separator != 0) std::memcpy(list + used, ", ", 2);
    std::memcpy(list + used + separator, text, static_cast<size_t>(length));
    used += separator + length;
  }
  return used;
}

// Settles each item's model code in order, checks it against the items before it and updates the
// ModelBlock as it goes, then builds the group entries. The first broken rule is reported and ends
// the run with 1.
int check_item_response_models(ProcState *state) {
  GroupModel &model = state->group_model;
  ModelBlock &block = state->model_block;
  const int items = state->item_count;
  model.item_model_codes = by_array<int32_t>(state, items);
  // Sized for the worst case of a different model for each item.
  model.distinct_models = by_array<int32_t>(state, items);
  if (model.item_model_codes == nullptr || model.distinct_models == nullptr) return 1;
  model.distinct_model_count = 0;
  // The block shares this array rather than copying it, so codes added below are visible through
  // it.
  block.model_codes = model.distinct_models;

  // A Rasch setting already in the block counts as a RASCH item seen, so a TWOP item in first
  // place gets message 210.
  ResponseModelMix flags{block.rasch != 0, false, false, false};
  for (int i = 0; i < items && model.items != nullptr; ++i) {
    ItemRecord &item = model.items[i];
    const int categories = item.category_count;
    // A count of 0 passes here on purpose of order: it is reported after the group entries are
    // built, so a GROUP variable with too few levels is named first.
    if (categories == 1 || categories > kMaxCategories) {
      host_message(PROC_MESSAGE_CATALOGUE, categories == 1 ? MSG_ONE_CATEGORY : MSG_TOO_MANY_CATEGORIES,
                   item.name_length, item.name);
      return 1;
    }
    int code = item.response_model;
    // Only a defaulted GRADED changes; one that was asked for stays. This must come before the
    // distinct list: defaulted items with 2 and 4 categories become TWOP and GRADED, which makes
    // two distinct models.
    if (categories == 2 && item.default_model != 0 && code == MODEL_GRADED) code = MODEL_TWOP;
    if (categories > 2 && polytomous_message(code) != 0) {
      char values[kValueListBytes];
      const int length = category_value_list(state, i, values);
      host_message(PROC_MESSAGE_CATALOGUE, polytomous_message(code), item.name_length, item.name, length, values);
      return 1;
    }
    // Written back to the item as well, so the record and item_model_codes agree.
    item.response_model = code;
    model.item_model_codes[i] = code;
    bool known = false;
    for (int k = 0; k < model.distinct_model_count; ++k) known = known || model.distinct_models[k] == code;
    // Codes are kept in order of first appearance, so entry 0 is the model of the first item.
    if (!known) model.distinct_models[model.distinct_model_count++] = code;

    // Per-item links take precedence over the default when the block has them; only the GPC rule
    // looks at the link.
    const int link = block.item_links != nullptr ? block.item_links[i] : block.default_link;
    if (const int message = response_model_mix_message(code, state->factor_count, link, flags); message != 0) {
      host_message(PROC_MESSAGE_CATALOGUE, message);
      return 1;
    }
    if (response_model_word_length(code) > block.resmodel_width) block.resmodel_width = response_model_word_length(code);
    // Refreshed after every item, so after an early return these fields describe the items
    // accepted so far.
    block.rasch = flags.rasch_seen ? 1 : 0;
    block.partial_credit_family = flags.gpc_seen ? 1 : 0;
    block.parameter_width = kParameterWidth;
    block.model_count = model.distinct_model_count;
    block.single_response_model = model.distinct_model_count == 1 ? 1 : 0;
    // Set while only one model is known and left alone afterwards, so it keeps the first item's
    // code even when a second model appears.
    if (block.single_response_model != 0) block.first_model_code = model.distinct_models[0];
  }
  if (const int r = build_group_entries(state); r != 0) return r;
  /* An item with no level at all has no usable observation in the group: there is
     nothing to fit it to. */
  for (int i = 0; i < items && model.items != nullptr; ++i) {
    const ItemRecord &item = model.items[i];
    if (item.category_count <= 0) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_NO_USABLE_RESPONSE, item.name_length, item.name);
      return 1;
    }
  }
  return 0;
}
