/* The default items: without VAR, MODEL or FACTOR variables the host lists the
   DATA= variables that no role list names. */
#ifndef VEK_FRONT_DEFAULT_ITEMS_H
#define VEK_FRONT_DEFAULT_ITEMS_H

#include "front/proc_state.h"
#include "platform/statement_records.h"

/* Writes the FREQ, WEIGHT, ID and GROUP lists into PROC slots 2-5, has the host
   fill slot 6 and makes that the VAR list. 0, or 1 when memory runs out. */
int list_default_items(ProcState *state, StatementNode *proc);

/* Selector of the host query for "DATA= variables outside the given lists", and
   the number of lists it is given (BY, FREQ, WEIGHT, ID, GROUP). */
enum { DEFAULT_ITEMS_QUERY = 3, DEFAULT_ITEMS_EXCLUDED_LISTS = 5 };

#endif
