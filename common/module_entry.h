/* Library entry of both deliverables. Shared objects here have no such entry, so
   it stays an ordinary hidden function that does nothing. */
#ifndef VEK_COMMON_MODULE_ENTRY_H
#define VEK_COMMON_MODULE_ENTRY_H

/* Returns 1 for every reason; no start-up work, no state. */
int module_entry(void *module, unsigned reason, void *reserved);

#endif
