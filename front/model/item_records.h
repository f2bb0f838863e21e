/* The per-BY-group item and group records with their levels, and the text of a
   registered variable's level. */
#ifndef VEK_FRONT_MODEL_ITEM_RECORDS_H
#define VEK_FRONT_MODEL_ITEM_RECORDS_H

#include "front/proc_state.h"
#include "platform/mod_catcodes.h"

/* Item and group records of the current BY group: 0, 1 after a reported error or a
   failed allocation, or the levels module's status. */
int build_item_records(ProcState *state);
/* At a BY group's end: forgets the item and group records, which lived in the
   group's pool. */
void clear_group_records(ProcState *state);

/* Text of level k of a registered variable's value record, without trailing blanks:
   fixed width, or NUL-terminated when the record's width is negative. */
const char *formatted_level_text(const LevelValueRecord *value, int k, int *length);

/* Message 217 for the first NOMINAL item, which the engine cannot fit: 0 or 1. */
int reject_nominal_items(ProcState *state);

#endif
