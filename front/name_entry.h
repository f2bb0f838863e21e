/* NameEntry: a reference to a name held elsewhere (blank-padded text and its
   length) with a flag word and an index or code; shared by the role lists and
   the model structure. */
#ifndef VEK_FRONT_NAME_ENTRY_H
#define VEK_FRONT_NAME_ENTRY_H

#include <cstdint>

struct NameEntry {
  int32_t flag;       /* VAR entries: 1 when the item's response model is the default */
  const char *text;
  int32_t length;
  int32_t code;       /* VAR entries: ResponseModel code; elsewhere an index */
};

static_assert(sizeof(void *) != 8 || sizeof(NameEntry) == 24, "NameEntry layout");

#endif
