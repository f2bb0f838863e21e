// get_info: the width of every information code through the size protocol, the
// short-buffer and not-available answers, and the values handed out before and
// after the data are read.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/instance/engine_info.h"
#include "engine/instance/engine_instance.h"
#include "platform/mod_gridstore.h"
#include "tests/engine_core/test_host.h"

namespace enginetest {
namespace {

// Calls get_info on an instance that has read no data, setting the engine state by hand where a
// test needs a value to hand out. A null buffer with a size of 0 asks for the width, a buffer with
// too small a size is refused and told the width, and other calls get the value or
// STATUS_NOT_AVAILABLE. The size tests share expected_width; the later ones attach local arrays,
// tables and group settings through state_of and check which pointer comes back.
constexpr uint32_t kAddress = sizeof(void *);

// Widths on this 64-bit build: handles and pointers take an address, the
// convergence status 4 bytes, the criterion 8, codes without a value 0.
uint32_t expected_width(int code) {
  // Codes that fall to the default have no value, yet a size query on them still succeeds and
  // gives 0.
  switch (code) {
    case 0: case 2: case 4: case 6: case 7: case 8: case 9: case 11: case 18:
    case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33:
    case 36: case 37:
      return kAddress;
    case 34: return 4;
    case 35: return 8;
    default: return 0;
  }
}

// The host is a member, so it exists before SetUp creates the instance and outlives the destroy in
// TearDown. The engine works on its own copy of block_, so tests that need another model setting
// change state_of(instance_)->model.
class GetInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    block_.item_count = 2;
    instance_ = create_instance(nullptr, &block_, nullptr);
    ASSERT_NE(instance_, nullptr);
  }
  // Runs even when the assertion in SetUp fails; destroy_instance accepts a handle that holds
  // null.
  void TearDown() override { destroy_instance(&instance_); }

  TestHost host_;
  ModelBlock block_{};
  EngineInstance *instance_ = nullptr;
};

TEST_F(GetInfo, SizeQueryGivesTheWidthOfEveryCode) {
  for (int code = 0; code <= 40; ++code) {
    uint32_t size = 0;
    EXPECT_EQ(get_info(instance_, code, nullptr, &size, 0), 0) << "code " << code;
    EXPECT_EQ(size, expected_width(code)) << "code " << code;
  }
  uint32_t size = 0;
  EXPECT_EQ(get_info(instance_, -1, nullptr, &size, 0), 0);
  EXPECT_EQ(size, 0u);
}

TEST_F(GetInfo, ShortBufferGivesTheWidth) {
  unsigned char buffer[16] = {};
  for (int code = 0; code <= 40; ++code) {
    const uint32_t width = expected_width(code);
    // A code of width 0 has no short size, and width - 1 would wrap around to the largest
    // uint32_t.
    if (width == 0) continue;
    // For an address this tries 1, 2 and 7 bytes, for the 4-byte status 1, 2 and 3.
    for (uint32_t given : {1u, 2u, width - 1}) {
      uint32_t size = given;
      EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, code, buffer, &size, 0)), STATUS_BUFFER_TOO_SMALL)
          << "code " << code << " size " << given;
      EXPECT_EQ(size, width) << "code " << code;
    }
  }
}

TEST_F(GetInfo, CodesWithNothingAndMissingBuffersAreNotAvailable) {
  unsigned char buffer[16] = {};
  for (int code : {1, 3, 5, 10, 12, 17, 19, 24, 38, 1000}) {
    // A size of 8 is enough for the widest value, so a short buffer cannot be the reason for the
    // refusal.
    uint32_t size = 8;
    EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, code, buffer, &size, 0)), STATUS_NOT_AVAILABLE) << code;
    EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, code, buffer, nullptr, 0)), STATUS_NOT_AVAILABLE) << code;
  }
  // A null buffer is refused before anything is looked up, unless it is a size query.
  uint32_t size = 8;
  // With a null buffer only a size of 0 makes a size query. A size of 8 or no size pointer is a
  // request for the value, and the size is left as it was.
  EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, INFO_JOURNAL, nullptr, &size, 0)), STATUS_NOT_AVAILABLE);
  EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, INFO_JOURNAL, nullptr, nullptr, 0)), STATUS_NOT_AVAILABLE);
  EXPECT_EQ(size, 8u);
}

TEST_F(GetInfo, ValuesThatAlwaysExist) {
  Journal *journal = nullptr;
  EXPECT_EQ(get_info(instance_, INFO_JOURNAL, &journal, nullptr, 0), 0);
  EXPECT_EQ(journal, state_of(instance_)->journal);

  // No fit is run here, so the results are put straight into the state that get_info reads.
  state_of(instance_)->fit_results.status = 3;
  state_of(instance_)->fit_results.criterion = 1.5e-9;
  int32_t status = -1;
  double criterion = 0.0;
  uint32_t size = 8;  // a large enough size is not written on success
  EXPECT_EQ(get_info(instance_, INFO_CONVERGENCE_STATUS, &status, &size, 0), 0);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(get_info(instance_, INFO_CONVERGENCE_CRITERION, &criterion, nullptr, 0), 0);
  EXPECT_EQ(criterion, 1.5e-9);

  // The estimate and standard-error pointers are answers even while null.
  double *estimates = reinterpret_cast<double *>(1);
  // The pointer starts as a non-null pattern, so finding null afterwards proves that get_info
  // wrote the answer.
  EXPECT_EQ(get_info(instance_, INFO_ESTIMATES, &estimates, nullptr, 0), 0);
  EXPECT_EQ(estimates, nullptr);
  EXPECT_EQ(get_info(instance_, INFO_STD_ERRORS, &estimates, nullptr, 0), 0);
}

TEST_F(GetInfo, ArraysAreNotAvailableUntilTheyExist) {
  void *pointer = nullptr;
  // Counting from the first code to the last relies on the enumerators between them being
  // consecutive.
  for (int code = INFO_EIGENVALUES; code <= INFO_ROTATED_FACTOR_COV; ++code)
    EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, code, &pointer, nullptr, 0)), STATUS_NOT_AVAILABLE) << code;
  // Without item records the per-item tables cannot be built, and no item-fit
  // table exists until build_item_fit makes one.
  for (int code : {INFO_ITEM_INFO, INFO_PARAMETER_ESTIMATES, INFO_PARAMETER_ESTIMATES_INIT, INFO_ITEM_FIT})
    EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, code, &pointer, nullptr, 0)), STATUS_NOT_AVAILABLE) << code;

  double eigenvalues[2] = {1.5, 0.5};
  state_of(instance_)->eigenvalues = eigenvalues;
  EXPECT_EQ(get_info(instance_, INFO_EIGENVALUES, &pointer, nullptr, 7), 0);  // one group: index ignored
  EXPECT_EQ(pointer, eigenvalues);
}

TEST_F(GetInfo, PolychoricMatricesArePooledForOneGroupAndPerGroupOtherwise) {
  EngineState *state = state_of(instance_);
  // Two items give three packed values per matrix: 1, the correlation, 1. The per-group array
  // holds two such matrices one after the other, with correlations 0.4 and 0.6.
  double pooled[3] = {1, 0.5, 1};
  double per_group[6] = {1, 0.4, 1, 1, 0.6, 1};
  state->polychoric = pooled;
  state->group_polychoric = per_group;
  void *pointer = nullptr;
  EXPECT_EQ(get_info(instance_, INFO_POLYCHORIC_CORR, &pointer, nullptr, 0), 0);
  EXPECT_EQ(pointer, pooled);
  // Both arrays are set during both calls, so the answer changes because of this flag and not
  // because one pointer is null.
  state->model->multi_group = 1;
  EXPECT_EQ(get_info(instance_, INFO_POLYCHORIC_CORR, &pointer, nullptr, 0), 0);
  EXPECT_EQ(pointer, per_group);
  // The arrays end with the test body, before TearDown destroys the instance, so the state must
  // not keep pointing at them.
  state->polychoric = state->group_polychoric = nullptr;
}

TEST_F(GetInfo, EigenvaluesOfAGroupNeedAValidGroupIndex) {
  EngineState *state = state_of(instance_);
  state->model->multi_group = 1;
  state->model->group_count = 2;
  GroupWork groups[2] = {};
  double second[2] = {};
  // Group 0 keeps a null pointer, which makes it a valid index without an answer.
  groups[1].eigenvalues = second;
  state->groups = groups;
  void *pointer = nullptr;
  EXPECT_EQ(get_info(instance_, INFO_EIGENVALUES, &pointer, nullptr, 1), 0);
  EXPECT_EQ(pointer, second);
  // Three different reasons to refuse: 0 is in range but has no eigenvalues, 2 equals the group
  // count, and -1 lies below the first group.
  for (int index : {0, 2, -1})
    EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, INFO_EIGENVALUES, &pointer, nullptr, index)),
              STATUS_NOT_AVAILABLE)
        << index;
  state->groups = nullptr;
}

TEST_F(GetInfo, ItemFitTableIsFoundByNameAndGroupIndex) {
  TableSet *set = state_of(instance_)->table_set;
  OutputTable *tables[2] = {};
  // Both tables get the same name, so only their order of creation tells them apart: index 0 finds
  // the first and index 1 the second.
  for (OutputTable *&table : tables) {
    TableDesc description{};
    description.name = u"ItemFit";
    description.name_length = 7;
    table = set->create_table(set, &description, 0);
    ASSERT_NE(table, nullptr);
  }
  OutputTable *found = nullptr;
  EXPECT_EQ(get_info(instance_, INFO_ITEM_FIT, &found, nullptr, 1), 0);
  EXPECT_EQ(found, tables[1]);
  EXPECT_EQ(get_info(instance_, INFO_ITEM_FIT, &found, nullptr, 0), 0);
  EXPECT_EQ(found, tables[0]);
  // The model has a single group, but the index still counts here, unlike for the eigenvalues of
  // one group.
  EXPECT_EQ(static_cast<uint32_t>(get_info(instance_, INFO_ITEM_FIT, &found, nullptr, 2)), STATUS_NOT_AVAILABLE);
}

TEST(GetInfoWithoutInstance, OnlyTheSizeProtocolAnswers) {
  uint32_t size = 0;
  // The width does not depend on an instance, so the query is answered before one is needed; the
  // value itself is refused.
  EXPECT_EQ(get_info(nullptr, INFO_CONVERGENCE_CRITERION, nullptr, &size, 0), 0);
  EXPECT_EQ(size, 8u);
  double value = 0.0;
  EXPECT_EQ(static_cast<uint32_t>(get_info(nullptr, INFO_CONVERGENCE_CRITERION, &value, nullptr, 0)),
            STATUS_NOT_AVAILABLE);
}

}  // namespace
}  // namespace enginetest
