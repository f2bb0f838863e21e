// Many small tasks on the pass threads: task(argument, i) for every i, taken in
// turn by at most pass_threads() workers, so a job cut finer than the threads for
// balance starts no threads beyond them.
#pragma once

#include "host/modules/thread_pool.h"

namespace vekhost {

// False when no thread could be started (nothing ran). Each task must write only
// its own results: which worker runs which task varies from run to run.
bool run_tasks(int task_count, PoolTask task, void *argument);

}  // namespace vekhost
