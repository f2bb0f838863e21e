/* How many workers a row pass over a table runs, so that per-worker records are
   sized by the workers of the pass rather than by the rows of its table. */
#ifndef VEK_ENGINE_PASS_WORKERS_H
#define VEK_ENGINE_PASS_WORKERS_H

#include "platform/mod_rowpass.h"

/* Runs an empty pass over *holder and returns its worker count (0 for a table
   without rows), or -1 when the pass could not run. */
int count_pass_workers(RowpassModule *rowpass, RowTable **holder);

#endif
