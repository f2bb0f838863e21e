/* Parse-tree accessors. Lists of the MODEL and FACTOR statements accumulate over
   the statement's entries: the list slot holds every element, and the slot the
   grammar appends it to (action 31) holds the running element count after each
   entry. */
#include "front/statements/parse_tree_access.h"

namespace {

/* MODEL: variables in slot 1 with run ends in slot 2; codes in slot 3 with run ends in slot 4. */
enum { MODEL_VARIABLES = 1, MODEL_VARIABLE_ENDS = 2, MODEL_CODES = 3 };
/* FACTOR: the item names after the arrows. */
enum { FACTOR_ITEM_NAMES = 1 };
constexpr int kNoModelCode = 99;

const int32_t *int_list(const OptionSlot *slot) {
  return slot != nullptr && slot->given != 0 ? static_cast<const int32_t *>(slot->u.list) : nullptr;
}

int list_count(const OptionSlot *slot) { return slot != nullptr && slot->given != 0 ? slot->count : 0; }

}  // namespace

bool proc_flag(const StatementNode *proc, int flag) {
  if (proc == nullptr || flag < 0 || flag >= PROC_FLAG_COUNT) return false;
  return (proc->proc_flags[flag / 8] & (0x80u >> (flag % 8))) != 0;
}

OptionSlot *statement_slot(const StatementNode *node, int slot) {
  if (node == nullptr || node->block == nullptr || slot < 0 || slot >= node->slot_count) return nullptr;
  return &node->block[slot];
}

bool slot_given(const StatementNode *node, int slot) {
  const OptionSlot *s = statement_slot(node, slot);
  return s != nullptr && s->given != 0;
}

double slot_number(const StatementNode *node, int slot, double fallback) {
  const OptionSlot *s = statement_slot(node, slot);
  return s != nullptr && s->given != 0 ? s->u.value : fallback;
}

int slot_int(const StatementNode *node, int slot, int fallback) {
  return slot_given(node, slot) ? static_cast<int>(slot_number(node, slot, 0.0)) : fallback;
}

HostDataSet *slot_data_set(const StatementNode *node, int slot) {
  const OptionSlot *s = statement_slot(node, slot);
  return s != nullptr && s->given != 0 ? s->u.data_set : nullptr;
}

int slot_variables(const StatementNode *node, int slot, const int32_t **numbers) {
  const OptionSlot *s = statement_slot(node, slot);
  *numbers = int_list(s);
  return *numbers != nullptr ? list_count(s) : 0;
}

const NameChunk *slot_names(const StatementNode *node, int slot, int *count) {
  const OptionSlot *s = statement_slot(node, slot);
  const auto *chunk = s != nullptr && s->given != 0 ? static_cast<const NameChunk *>(s->u.list) : nullptr;
  *count = chunk != nullptr ? s->count : 0;
  return chunk;
}

int model_entry_count(const StatementNode *node) {
  return list_count(statement_slot(node, MODEL_VARIABLE_ENDS));
}

int model_entry(const StatementNode *node, int entry, const int32_t **numbers, int *code) {
  const OptionSlot *ends_slot = statement_slot(node, MODEL_VARIABLE_ENDS);
  const int32_t *ends = int_list(ends_slot);
  const int32_t *variables = int_list(statement_slot(node, MODEL_VARIABLES));
  const OptionSlot *codes_slot = statement_slot(node, MODEL_CODES);
  const int32_t *codes = int_list(codes_slot);
  *numbers = nullptr;
  *code = kNoModelCode;
  if (ends == nullptr || variables == nullptr || entry < 0 || entry >= list_count(ends_slot)) return 0;
  const int first = entry == 0 ? 0 : ends[entry - 1];
  /* Code lists hold the negation of the pushed value; either sign names the same model. */
  if (codes != nullptr && entry < list_count(codes_slot)) *code = codes[entry] < 0 ? -codes[entry] : codes[entry];
  *numbers = variables + first;
  return ends[entry] - first;
}

const NameChunk *factor_item_names(const StatementNode *node, int *count) {
  return slot_names(node, FACTOR_ITEM_NAMES, count);
}

void set_slot_variables(StatementNode *node, int slot, int32_t *numbers, int count) {
  OptionSlot *s = statement_slot(node, slot);
  if (s == nullptr) return;
  s->given = count > 0 ? 1 : 0;
  s->holds = SLOT_HOLDS_LIST;
  s->list_type = LIST_VARIABLES;
  s->count = count;
  s->u.list = numbers;
}
