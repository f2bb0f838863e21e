/* module_entry: accepts every load, unload and thread notification. */
#include "common/module_entry.h"

int module_entry(void *, unsigned, void *) { return 1; }
