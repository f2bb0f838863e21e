// The end-of-step handler releases what the run holds; of the callback words it
// hands to the host only what the host issued, and clears our own routines.
#include <gtest/gtest.h>

#include <vector>

#include "front/host_calls/module_globals.h"
#include "front/run/level_registration.h"
#include "front/run/procedure_cleanup.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/kernel/pools.h"
#include "output/tables/report_tables.h"

// Sets up a run by hand, calls cleanup_procedure once and checks what was released, cleared and
// destroyed. The fake services count their calls in file-level variables that the test reads
// afterwards. cleanup_procedure takes no arguments, so the module globals and the session's
// proc_state slot have to be set before it is called.
void iteration_history_callback(ProcState *state, const IterationRecord *record);

namespace {

std::vector<void *> g_released;
int g_levels_destroyed = 0;
int g_instances_destroyed = 0;

void counting_release(void *handle) { g_released.push_back(handle); }
int destroy_levels(LevelsInstance **handle) {
  ++g_levels_destroyed;
  *handle = nullptr;
  return 0;
}
int destroy_instance(EngineInstance **handle) {
  ++g_instances_destroyed;
  *handle = nullptr;
  return 0;
}

TEST(Cleanup, ReleasesOnlyHostHandlesAndEverythingTheRunHolds) {
  vekhost::HostSession &session = vekhost::host_session();
  VEK_INSTALL_SERVICE(session.tables(), host_release, counting_release);
  session.begin_step();
  set_module_globals(session.vector(), nullptr);
  const size_t blocks_before = vekhost::live_allocator_blocks();

  HostAllocator *allocator = session.vector()->proc_allocator;
  auto *state = static_cast<ProcState *>(allocator->alloc(allocator, sizeof(ProcState), HOST_ALLOC_ZEROED_STATE));
  session.slots()->proc_state = state;
  state->main_pool = vekhost::host_kernel()->create_pool(vekhost::host_kernel(), nullptr, nullptr, "VEK MAIN POOL");

  LevelsOperations levels_ops{};
  levels_ops.destroy_levels = destroy_levels;
  LevelsCallbacks levels_callbacks{read_observations_callback, nullptr, {}};
  LevelsInstance levels{&levels_ops, nullptr, nullptr, &levels_callbacks};
  state->levels_instance = &levels;

  EngineMethods methods{};
  methods.destroy_instance = destroy_instance;
  int host_handle = 0;  // stands for a handle the host gave out
  FrontEndCallbacks callbacks{nullptr, nullptr, iteration_history_callback, &host_handle, nullptr};
  EngineInstance instance{nullptr, nullptr, &methods, &callbacks};
  state->engine_instance = &instance;

  g_released.clear();
  cleanup_procedure();

  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0], &host_handle);
  EXPECT_EQ(levels_callbacks.read_observations, nullptr);
  EXPECT_EQ(callbacks.iteration_history, nullptr);
  EXPECT_EQ(callbacks.word4, nullptr);
  EXPECT_EQ(g_levels_destroyed, 1);
  EXPECT_EQ(g_instances_destroyed, 1);
  EXPECT_EQ(session.slots()->proc_state, nullptr);
  EXPECT_EQ(vekhost::live_allocator_blocks(), blocks_before);
  session.end_step();
  vekhost::install_system_services(session.tables());
}

}  // namespace
