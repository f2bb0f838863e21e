// The extension's exports and instance creation and destruction: a failure at any
// step of create_instance hands back exactly what the earlier steps took and
// reports out-of-memory on the error journal; destroy releases everything.
#include <gtest/gtest.h>

#include "common/kernel_context.h"
#include "engine/instance/engine_instance.h"
#include "tests/engine_core/test_host.h"

// Drives the exported entry points, create_instance and destroy_instance against a TestHost that
// counts pools, modules, table sets and blocks and can be told to fail at a chosen step. The
// creation and destruction tests take a Baseline, make the calls and let expect_nothing_left
// compare the counts. Faults on allocations are chosen by number, so reset_counts has to run
// before each creation that is meant to fail that way.
extern "C" EngineExtension *latcore(HostKernel *kernel, void *value);
extern "C" int qkextent(HostKernel *kernel);
extern "C" int qkextver(HostKernel *kernel, int *major, int *minor);

namespace enginetest {
namespace {

TEST(EngineExtension, ExportsBindTheKernelAndReportTheirVersions) {
  TestHost host;
  // Cleared before each of the two calls, so that finding the host's kernel afterwards shows that
  // this very call bound it.
  kernel_context = nullptr;
  int major = 0, minor = 0;
  EXPECT_EQ(qkextver(host.kernel(), &major, &minor), 0);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(kernel_context, host.kernel());
  kernel_context = nullptr;
  EXPECT_EQ(qkextent(host.kernel()), 0);
  EXPECT_EQ(kernel_context, host.kernel());

  const int pools = host.live_pools();
  EngineExtension *extension = latcore(host.kernel(), nullptr);
  ASSERT_NE(extension, nullptr);
  // The extension lives in one pool of its own, which destroy_extension gives back below.
  EXPECT_EQ(host.live_pools(), pools + 1);
  EXPECT_EQ(extension->create_instance, &create_instance);
  EXPECT_EQ(extension->word6, nullptr);
  EXPECT_EQ(extension->word8, nullptr);
  EXPECT_EQ(extension->word9, nullptr);
  int v[3] = {};
  EXPECT_EQ(extension->get_interface_version(extension, &v[0], &v[1], &v[2]), 0);
  // The three parts are folded into one number, 5, 1, 1 into 511 and 1, 0, 0 into 100, which is
  // unambiguous only while the last two stay below 10.
  EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 511);
  EXPECT_EQ(extension->get_module_version(extension, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 100);
  EXPECT_EQ(extension->destroy_extension(extension), 0);
  EXPECT_EQ(host.live_pools(), pools);
}

TEST(EngineExtension, EntryWithoutAPoolOrARecordGivesNull) {
  TestHost host;
  host.faults.fail_pool = true;
  EXPECT_EQ(latcore(host.kernel(), nullptr), nullptr);
  host.faults.fail_pool = false;
  const int pools = host.live_pools();
  host.reset_counts();
  // Here the pool is created and the first allocation from it fails, so the entry must also
  // release the pool before it returns null.
  host.faults.fail_allocation = 0;
  EXPECT_EQ(latcore(host.kernel(), nullptr), nullptr);
  EXPECT_EQ(host.live_pools(), pools);
}

TEST(EngineInstance, CreatedInstanceHasItsRecordsAndMethodsInSlotOrder) {
  TestHost host;
  ModelBlock block{};
  block.item_count = 3;
  EngineInstance *instance = create_instance(nullptr, &block, nullptr);
  ASSERT_NE(instance, nullptr);
  EngineState *state = state_of(instance);
  ASSERT_NE(state, nullptr);
  EXPECT_NE(instance->callbacks, nullptr);
  EXPECT_NE(state->journal, nullptr);
  ASSERT_NE(state->model, nullptr);
  // The state holds a copy of the model block: the item count carries over, but the address
  // differs from the caller's.
  EXPECT_NE(state->model, &block);
  EXPECT_EQ(state->model->item_count, 3);
  EXPECT_EQ(state->session_mode, 1);  // the test kernel has a session and run mode 0
  EXPECT_NE(state->table_set, nullptr);
  const EngineMethods &m = *instance->methods;
  EXPECT_NE(m.read_data, nullptr);
  EXPECT_NE(m.get_info, nullptr);
  EXPECT_NE(m.destroy_instance, nullptr);
  EXPECT_NE(m.release_run_tables, nullptr);
  // Destroys through the method table, as a holder of the instance would, and the call also nulls
  // the handle.
  EXPECT_EQ(m.destroy_instance(&instance), 0);
  EXPECT_EQ(instance, nullptr);
}

// The mode is 1 only when the run mode is 0 and the kernel reports a session; changing either one
// gives 0.
TEST(EngineInstance, SessionModeFollowsTheKernel) {
  TestHost host;
  ModelBlock block{};
  struct Case {
    int run_mode;
    int (*has_session)(HostKernel *);
    int expected;
  } cases[] = {
      {0, [](HostKernel *) { return 1; }, 1},
      {1, [](HostKernel *) { return 1; }, 0},
      {0, [](HostKernel *) { return 0; }, 0},
  };
  for (const Case &c : cases) {
    // The kernel fields are set before create_instance because the mode is expected in the state
    // as soon as it returns.
    host.kernel()->run_mode = c.run_mode;
    host.kernel()->has_session = c.has_session;
    EngineInstance *instance = create_instance(nullptr, &block, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(state_of(instance)->session_mode, c.expected) << "run mode " << c.run_mode;
    destroy_instance(&instance);
  }
}

// A snapshot to compare with, so the checks hold whatever the host itself already keeps alive.
struct Baseline {
  int pools, modules, table_sets;
  long long blocks;
};

Baseline baseline(const TestHost &host) {
  // The values fill the fields by position, and since the first three are all int, a swapped pair
  // would still compile.
  return {host.live_pools(), host.loaded_modules(), host.live_table_sets(), host.live_blocks()};
}

void expect_nothing_left(const TestHost &host, const Baseline &before, const char *step) {
  EXPECT_EQ(host.live_pools(), before.pools) << step;
  EXPECT_EQ(host.loaded_modules(), before.modules) << step;
  EXPECT_EQ(host.live_table_sets(), before.table_sets) << step;
  EXPECT_EQ(host.live_blocks(), before.blocks) << step;
}

// The cases follow the order in which creation takes things. Allocations are numbered from 0:
// instance record, method table, callback record, engine state, model copy. The journal comes
// between the last two but has a fault of its own and takes no number. An allocation added among
// these would shift the numbers after it. A failed instance pool is the one case that reports
// nothing.
TEST(EngineInstance, FailureAtEachStepReleasesExactlyWhatWasTaken) {
  struct Case {
    const char *step;
    void (*inject)(HostFaults &faults);
    bool reports;  // out-of-memory goes to the error journal
  } cases[] = {
      {"instance pool", [](HostFaults &f) { f.fail_pool = true; }, false},
      {"instance record", [](HostFaults &f) { f.fail_allocation = 0; }, true},
      {"method table", [](HostFaults &f) { f.fail_allocation = 1; }, true},
      {"callback record", [](HostFaults &f) { f.fail_allocation = 2; }, true},
      {"engine state", [](HostFaults &f) { f.fail_allocation = 3; }, true},
      {"journal", [](HostFaults &f) { f.fail_journal = true; }, true},
      {"model copy", [](HostFaults &f) { f.fail_allocation = 4; }, true},
      {"keymap", [](HostFaults &f) { f.fail_module = u"keymap"; }, true},
      {"keywalk", [](HostFaults &f) { f.fail_module = u"keywalk"; }, true},
      {"rowpass", [](HostFaults &f) { f.fail_module = u"rowpass"; }, true},
      {"minsolve", [](HostFaults &f) { f.fail_module = u"minsolve"; }, true},
      {"gridstore", [](HostFaults &f) { f.fail_module = u"gridstore"; }, true},
      {"table set", [](HostFaults &f) { f.fail_table_set = true; }, true},
      {"loadrot", [](HostFaults &f) { f.fail_module = u"loadrot"; }, true},
  };
  for (const Case &c : cases) {
    // A new host for each case keeps an injected fault from reaching the next one.
    TestHost host;
    RecordingJournal errors;
    ModelBlock block{};
    const Baseline before = baseline(host);
    c.inject(host.faults);
    host.reset_counts();
    EXPECT_EQ(create_instance(nullptr, &block, errors.journal()), nullptr) << c.step;
    expect_nothing_left(host, before, c.step);
    if (c.reports) {
      // Stops the test unless there is exactly one call, because calls[0] is read next.
      ASSERT_EQ(errors.calls.size(), 1u) << c.step;
      EXPECT_EQ(errors.calls[0].kind, JournalCall::Message) << c.step;
      EXPECT_EQ(errors.calls[0].severity, 4) << c.step;
      EXPECT_EQ(errors.calls[0].id, MSG_OUT_OF_MEMORY) << c.step;
    } else {
      EXPECT_TRUE(errors.calls.empty()) << c.step;
    }
    // Without an error journal the same failure is silent.
    host.reset_counts();
    EXPECT_EQ(create_instance(nullptr, &block, nullptr), nullptr) << c.step;
    expect_nothing_left(host, before, c.step);
  }
}

TEST(EngineInstance, NullModelBlockTakesNothing) {
  TestHost host;
  RecordingJournal errors;
  const Baseline before = baseline(host);
  host.reset_counts();
  EXPECT_EQ(create_instance(nullptr, nullptr, errors.journal()), nullptr);
  // The null block is refused before the first allocation, yet it is reported with the same
  // out-of-memory message.
  EXPECT_EQ(host.allocations(), 0);
  expect_nothing_left(host, before, "null block");
  ASSERT_EQ(errors.calls.size(), 1u);
  EXPECT_EQ(errors.calls[0].id, MSG_OUT_OF_MEMORY);
}

TEST(EngineInstance, DestroyReleasesEverythingAndClearsTheHandle) {
  TestHost host;
  const Baseline before = baseline(host);
  ModelBlock block{};
  EngineInstance *instance = create_instance(nullptr, &block, nullptr);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(host.live_pools(), before.pools + 1);
  // The six modules are those the failure cases name: keymap, keywalk, rowpass, minsolve,
  // gridstore and loadrot.
  EXPECT_EQ(host.loaded_modules(), before.modules + 6);
  EXPECT_EQ(host.live_table_sets(), before.table_sets + 1);
  EXPECT_EQ(destroy_instance(&instance), 0);
  EXPECT_EQ(instance, nullptr);
  expect_nothing_left(host, before, "destroy");
  // Destroying again is allowed: a handle that is already null and a null pointer to a handle both
  // return 0.
  EXPECT_EQ(destroy_instance(&instance), 0);
  EXPECT_EQ(destroy_instance(nullptr), 0);
}

}  // namespace
}  // namespace enginetest
