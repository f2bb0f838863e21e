// The model work records: single- and multi-group layouts, identity latent
// covariance planes, the rotated planes, and the per-worker records of the passes
// with their starting values.
#include <gtest/gtest.h>

#include <cfloat>

#include "engine/instance/engine_instance.h"
#include "engine/state/model_work_arrays.h"
#include "engine/pass/pass_work_records.h"
#include "tests/engine_core/test_host.h"

namespace enginetest {
namespace {

// The block and the level array are members because the instance is made from their addresses.
// gtest runs TearDown before it destroys the members, so both still exist when the instance is
// destroyed.
class WorkRecords : public ::testing::Test {
 protected:
  // Call this once per test: a second call overwrites instance_, and TearDown destroys just the
  // one held there. The null check is an EXPECT because a gtest ASSERT does not compile in a
  // function that returns a value.
  EngineState *make(int groups, int factors, bool rotate) {
    block_.item_count = 3;
    block_.item_levels = levels_;
    block_.factor_count = factors;
    block_.multi_group = groups > 1;
    block_.group_count = groups;
    block_.rotate = rotate;
    instance_ = create_instance(nullptr, &block_, nullptr);
    EXPECT_NE(instance_, nullptr);
    return state_of(instance_);
  }
  void TearDown() override { destroy_instance(&instance_); }

  TestHost host_;
  int levels_[3] = {2, 3, 5};
  ModelBlock block_{};
  EngineInstance *instance_ = nullptr;
};

// The matrix is the lower triangle stored row by row, with element (i, j) at i * (i + 1) / 2 + j.
// For k = 2 the three doubles must be 1, 0, 1. A null pointer ends just this helper, and the
// calling test goes on.
void expect_identity(const double *packed, int k, const char *what) {
  ASSERT_NE(packed, nullptr) << what;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j <= i; ++j) EXPECT_EQ(packed[i * (i + 1) / 2 + j], i == j ? 1.0 : 0.0) << what << i << j;
}

TEST_F(WorkRecords, SingleGroupKeepsItsPlanesInTheState) {
  EngineState *state = make(1, 2, false);
  ASSERT_EQ(allocate_model_work_arrays(state), 0);
  EXPECT_EQ(state->groups, nullptr);
  ASSERT_NE(state->items, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(state->items[i].thresholds, nullptr);
    EXPECT_NE(state->items[i].slopes, nullptr);
    EXPECT_NE(state->items[i].threshold_estimates, nullptr);
  }
  expect_identity(state->planes.covariances, 2, "covariance plane");
  EXPECT_NE(state->exported.slopes, nullptr);
  EXPECT_EQ(state->exported.rotated_slopes, nullptr);
  EXPECT_EQ(state->planes.rotated_slopes, nullptr);
}

TEST_F(WorkRecords, EachGroupHasItsOwnItemsAndPlanes) {
  EngineState *state = make(2, 1, true);
  ASSERT_EQ(allocate_model_work_arrays(state), 0);
  ASSERT_NE(state->groups, nullptr);
  for (int g = 0; g < 2; ++g) {
    const GroupWork &group = state->groups[g];
    ASSERT_NE(group.items, nullptr);
    // Item 2 is the last of the three, so this shows that the group's records reach the end of the
    // item list.
    EXPECT_NE(group.items[2].thresholds, nullptr);
    expect_identity(group.planes.covariances, 1, "group covariance");
    expect_identity(group.planes.rotated_covariances, 1, "rotated covariance");
    EXPECT_NE(group.planes.rotated_slopes, nullptr);
  }
  EXPECT_NE(state->groups[0].items, state->groups[1].items);
  EXPECT_NE(state->exported.rotated_slopes, nullptr);
  // Allocating again frees and renews without losing the layout.
  ASSERT_EQ(allocate_model_work_arrays(state), 0);
  EXPECT_NE(state->groups[1].items, nullptr);
}

TEST_F(WorkRecords, PassRecordsStartAtTheirValues) {
  // Without tables the row counts stand in for the workers of the passes.
  EngineState *state = make(1, 2, false);
  // The two counts differ so that the checks below tell them apart: 3 node records come from the
  // patterns and 5 score records from the raw rows.
  state->pattern_count = 3;
  state->raw_row_count = 5;
  state->param_vectors.free_count = 4;
  state->row_layout.width = 12;
  ASSERT_EQ(allocate_pattern_and_score_records(state), 0);
  ASSERT_EQ(state->node_work_count, 3);
  // A running maximum has to start at the lowest finite double. DBL_MIN is a small positive number
  // and would hide negative values.
  for (int i = 0; i < 3; ++i)
    for (int p = 0; p < 4; ++p) EXPECT_EQ(state->node_work[i].running_max[p], -DBL_MAX);
  EXPECT_EQ(state->score_work, nullptr);  // no adaptive quadrature, scores or item fit
  EXPECT_EQ(state->score_work_count, 0);

  state->model->scoring_method = 3;  // EAP
  ASSERT_EQ(allocate_pattern_and_score_records(state), 0);
  ASSERT_EQ(state->score_work_count, 5);
  const ScoreWork &work = state->score_work[4];
  EXPECT_EQ(work.factor_count, 2);
  EXPECT_EQ(work.state, state);
  EXPECT_NE(work.eap_sums, nullptr);
  EXPECT_NE(work.row_copy, nullptr);
  EXPECT_EQ(work.optimizer, nullptr);

  state->model->scoring_method = 1;  // EAP-only arrays are left out
  ASSERT_EQ(allocate_pattern_and_score_records(state), 0);
  // This is the third allocation on one state, so the null pointers also show that arrays made for
  // method 3 do not linger.
  EXPECT_EQ(state->score_work[0].eap_sums, nullptr);
  EXPECT_EQ(state->score_work[0].z, nullptr);
}

}  // namespace
}  // namespace enginetest
