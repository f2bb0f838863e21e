// A run whose set-up fails never reaches the host as return code 0, and its cleanup
// handler is registered and leaves nothing behind.
#include <gtest/gtest.h>

#include "front/host_calls/module_globals.h"
#include "front/run/procedure_run.h"
#include "host/kernel/host_session.h"
#include "host/kernel/pools.h"
#include "host/kernel/step.h"

namespace {

TEST(RunProcedure, FailedSetUpReportsAFailingReturnCodeAndCleansUp) {
  vekhost::HostSession &session = vekhost::host_session();
  session.begin_step();
  set_module_globals(session.vector(), nullptr);
  const size_t pools_before = vekhost::live_pools();
  const size_t blocks_before = vekhost::live_allocator_blocks();

  // No statements reach this run (the step has no source), so set-up cannot
  // finish; whatever step fails, the host must see a failure.
  vekhost::set_current_step_source({"test", "", 1, 1});
  run_procedure();
  EXPECT_GE(vekhost::current_step_status().return_code, 1000);
  EXPECT_NE(session.slots()->proc_state, nullptr);

  session.end_step();  // calls the registered cleanup handler
  EXPECT_EQ(session.slots()->proc_state, nullptr);
  EXPECT_EQ(vekhost::live_pools(), pools_before);
  EXPECT_EQ(vekhost::live_allocator_blocks(), blocks_before);
}

}  // namespace
