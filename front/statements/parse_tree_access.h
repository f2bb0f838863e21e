/* Reading the parse tree the host parser leaves: PROC flags, option slots, lists,
   and the entries of the MODEL and FACTOR statements. The one place that knows
   how the parser lays these out. */
#ifndef VEK_FRONT_PARSE_TREE_ACCESS_H
#define VEK_FRONT_PARSE_TREE_ACCESS_H

#include <cstdint>

#include "platform/host_data.h"
#include "platform/statement_records.h"

bool proc_flag(const StatementNode *proc, int flag);
/* Null when the statement has no such slot. */
OptionSlot *statement_slot(const StatementNode *node, int slot);
bool slot_given(const StatementNode *node, int slot);
/* The slot's number, or fallback when the slot was not given. */
double slot_number(const StatementNode *node, int slot, double fallback);
/* Integer options are truncated toward zero. */
int slot_int(const StatementNode *node, int slot, int fallback);
HostDataSet *slot_data_set(const StatementNode *node, int slot);
/* Variable-number list of a slot: count and numbers (null and 0 when absent). */
int slot_variables(const StatementNode *node, int slot, const int32_t **numbers);
/* Name list of a slot: its first chunk and its element count. */
const NameChunk *slot_names(const StatementNode *node, int slot, int *count);

/* MODEL statement: entry e's variables and its response-model code (99 when the
   entry names none). Entries are counted by model_entry_count. */
int model_entry_count(const StatementNode *node);
int model_entry(const StatementNode *node, int entry, const int32_t **numbers, int *code);

/* FACTOR statement: every item name to the right of an arrow, over all entries. */
const NameChunk *factor_item_names(const StatementNode *node, int *count);

/* Writes a variable list into a free slot of the PROC block (the default-item
   query reads the role lists there). */
void set_slot_variables(StatementNode *node, int slot, int32_t *numbers, int count);

#endif
