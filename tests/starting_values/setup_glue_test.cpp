// The engine glue around the existing numerics: starting slopes per group with
// their warnings, the quadrature grid of the state with its refusals of grids too
// large to hold or to pass over, the automatic choice within those bounds, and the
// per-worker records counted by the workers of the passes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/fit/grid_setup.h"
#include "engine/prepare/loadings_setup.h"
#include "engine/pass/pass_work_records.h"
#include "engine/numerics/quadrature_grid.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

using svtest::EngineFixture;

constexpr uint32_t MSG_HEYWOOD = 0x863ff8dfu;
constexpr uint32_t MSG_DEFAULT_SLOPES = 0x863ff921u;
constexpr uint32_t MSG_DEFAULT_SLOPES_GROUP = 0x863ff923u;

// Packed one-factor correlations r_ij = l_i l_j.
std::vector<double> one_factor(const std::vector<double> &l) {
  // The diagonal is held at 1 even where a loading exceeds 1. {1.1, 0.6, 0.6} packs to 1, 0.66, 1,
  // 0.66, 0.36, 1, which no one-factor model with a positive unique variance for the first item
  // can give.
  std::vector<double> packed;
  for (size_t i = 0; i < l.size(); ++i)
    for (size_t j = 0; j <= i; ++j) packed.push_back(i == j ? 1.0 : l[i] * l[j]);
  return packed;
}

TEST(StartingSlopes, ConfirmatoryModelTakesTheSignOfTheFirstColumn) {
  EngineFixture fx;
  fx.set_items({2, 2, 2});
  // First column 1, 0.4, -0.3: the matrix has eigenvalues 1 and 1 +- 0.5.
  std::vector<double> r = {1.0, 0.4, 1.0, -0.3, 0.0, 1.0};
  fx.state.polychoric = r.data();
  ASSERT_EQ(initial_loadings_by_factor_extraction(&fx.state), 0);
  // In this mode the slopes have the size 0.5 and only the sign comes from the data, so no
  // tolerance is needed.
  EXPECT_EQ(std::vector<double>(fx.state.start_loadings, fx.state.start_loadings + 3),
            (std::vector<double>{0.5, 0.5, -0.5}));
  ASSERT_NE(fx.state.eigenvalues, nullptr);
  EXPECT_NEAR(fx.state.eigenvalues[0], 1.5, 1e-12);
  EXPECT_NEAR(fx.state.eigenvalues[1], 1.0, 1e-12);
  EXPECT_NEAR(fx.state.eigenvalues[2], 0.5, 1e-12);
  EXPECT_TRUE(fx.messages.empty());
}

TEST(StartingSlopes, ExploratoryHeywoodItemIsWarnedAboutAndKeepsTheDefault) {
  EngineFixture fx;
  fx.set_items({2, 2, 2, 2});
  fx.model.exploratory = 1;
  // Loadings 1.1, 0.6, 0.6, 0.6: the first item's unique variance is 1 - 1.21.
  std::vector<double> r = one_factor({1.1, 0.6, 0.6, 0.6});
  fx.state.polychoric = r.data();
  ASSERT_EQ(initial_loadings_by_factor_extraction(&fx.state), 0);
  const double *slopes = fx.state.start_loadings;
  EXPECT_EQ(slopes[0], 0.5);
  // A loading l becomes the slope l / sqrt(1 - l^2): 0.6 / sqrt(0.64) = 0.75. For 1.1 the root
  // would be taken of -0.21, which is why item 0 stays at 0.5.
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(slopes[i], 0.6 / 0.8, 1e-6) << i;
  const auto warned = fx.messages_with(MSG_HEYWOOD);
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].severity, 3);
}

TEST(StartingSlopes, FailedCorrelationsGiveDefaultsAndNoEigenvalues) {
  EngineFixture fx;
  fx.set_items({2, 2, 2});
  std::vector<double> r = {1.0, MISSING_STANDARD, 1.0, -0.2, 0.3, 1.0};
  fx.state.polychoric = r.data();
  // The failed flag outranks the exploratory setting: slopes fall back to 0.5 with the sign of the
  // first column, so R(2, 1) = 0.3 plays no part.
  fx.state.polychoric_failed = 1;
  fx.model.exploratory = 1;
  ASSERT_EQ(initial_loadings_by_factor_extraction(&fx.state), 0);
  // A missing R(1, 0) counts as positive.
  EXPECT_EQ(std::vector<double>(fx.state.start_loadings, fx.state.start_loadings + 3),
            (std::vector<double>{0.5, 0.5, -0.5}));
  EXPECT_EQ(fx.state.eigenvalues, nullptr);
  // The warning belongs to the failed correlations and not to default slopes as such: the
  // confirmatory test gets the same slopes without a message.
  EXPECT_EQ(fx.messages_with(MSG_DEFAULT_SLOPES).size(), 1u);
}

TEST(StartingSlopes, EachGroupHasItsOwnSlopesAndWarning) {
  EngineFixture fx;
  fx.set_items({2, 2});
  fx.set_groups({{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}});
  std::vector<double> good = {1.0, -0.4, 1.0}, failed = {1.0, MISSING_STANDARD, 1.0};
  fx.state.groups[0].polychoric = good.data();
  fx.state.groups[1].polychoric = failed.data();
  fx.state.groups[1].polychoric_failed = 1;
  ASSERT_EQ(initial_loadings_by_factor_extraction(&fx.state), 0);
  EXPECT_EQ(fx.state.groups[0].start_loadings[1], -0.5);
  EXPECT_EQ(fx.state.groups[1].start_loadings[1], 0.5);
  EXPECT_NE(fx.state.groups[0].eigenvalues, nullptr);
  EXPECT_EQ(fx.state.groups[1].eigenvalues, nullptr);
  EXPECT_EQ(fx.messages_with(MSG_DEFAULT_SLOPES_GROUP).size(), 1u);
  EXPECT_TRUE(fx.messages_with(MSG_DEFAULT_SLOPES).empty());
}

TEST(StartingSlopes, MissingSolverIsAnAllocationFailure) {
  EngineFixture fx;
  fx.set_items({2, 2});
  std::vector<double> r = {1.0, 0.3, 1.0};
  fx.state.polychoric = r.data();
  fx.state.loadrot = nullptr;
  EXPECT_EQ(initial_loadings_by_factor_extraction(&fx.state), static_cast<int>(MSG_OUT_OF_MEMORY));
  EXPECT_EQ(fx.messages_with(MSG_OUT_OF_MEMORY).size(), 1u);
}

TEST(StateQuadratureGrid, BuildsTheProductRuleAndRefusesGridsOverTheBudget) {
  EngineFixture fx;
  fx.set_items({2}, 2);
  ASSERT_EQ(build_quadrature_grid(&fx.state, 3), 0);
  const QuadratureGrid &grid = *fx.state.quad_grid;
  ASSERT_EQ(grid.point_count, 9);
  // Three-point rule for N(0, 1): nodes -sqrt(3), 0, sqrt(3), weights 1/6, 2/3, 1/6;
  // row 4 is digits (1, 1) with weight 4/9.
  EXPECT_NEAR(grid.nodes[2], std::sqrt(3.0), 1e-13);
  // Each row of index_grid holds one digit per factor, hence the stride of 2; 4 = 1 x 3 + 1, and
  // the weight is 2/3 x 2/3.
  EXPECT_EQ(grid.index_grid[2 * 4], 1);
  EXPECT_EQ(grid.index_grid[2 * 4 + 1], 1);
  EXPECT_NEAR(grid.product_weights[4], 4.0 / 9.0, 1e-14);
  EXPECT_TRUE(fx.messages.empty());

  struct Case {
    int q, k;
    size_t budget;
    int status;
  };
  // 21^2 = 441 points are few enough to count, but their weights alone outgrow 1000 bytes. 51^12
  // is about 3 x 10^20, beyond a 64-bit integer, so that grid is refused on its point count.
  const Case refused[] = {{21, 2, 1000, QUADRATURE_GRID_OVER_BUDGET}, {51, 12, QUADRATURE_GRID_BUDGET_BYTES,
                                                                       QUADRATURE_GRID_TOO_MANY_POINTS}};
  for (const Case &c : refused) {
    // Clearing lets each refusal be counted on its own; two different statuses share the one
    // message id.
    fx.messages.clear();
    fx.model.factor_count = c.k;
    EXPECT_EQ(build_quadrature_grid(&fx.state, c.q, c.budget), c.status);
    const auto reported = fx.messages_with(MSG_QUADRATURE_GRID_TOO_LARGE);
    ASSERT_EQ(reported.size(), 1u) << c.q << " points, " << c.k << " factors";
    EXPECT_EQ(reported[0].severity, 4);
  }
}

// A stand-in for the log-likelihood pass: each used row adds f (-(1 + 1/q^2)) for
// the grid's q, so the pass gives N (-(1 + 1/q^2)) and settles as q grows.
double stand_in_loglik(int q, double total) { return -total * (1.0 + 1.0 / (double(q) * q)); }

// The accumulator starts with the double being summed, and its head leads to the shared state and
// to the worker, whose index picks a reader. The grid's q is read afresh in each pass, so the
// result follows the grid built before it.
void stand_in_worker(void *accumulator) {
  RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
  const auto *state = static_cast<const EngineState *>(head->context);
  RowTable *table = *head->worker->job->table_holder_2;
  RowReader *reader = table->get_reader(table, head->worker->worker_index);
  reader->reader_open(reader, 1);
  const int q = state->quad_grid->points_per_dimension;
  while (const auto *row = static_cast<const double *>(reader->reader_next(reader, 0)))
    *static_cast<double *>(accumulator) += row[state->row_layout.frequency] * stand_in_loglik(q, 1.0);
  reader->reader_close(reader, 0);
}

void stand_in_merge(void *destination, const void *source) {
  *static_cast<double *>(destination) += *static_cast<const double *>(source);
}

TEST(StateQuadratureGrid, AutomaticChoiceKeepsTheCountBeforeTheLikelihoodSettled) {
  struct Case {
    int minimum, maximum, step;
    double tolerance;
  };
  // From 5 the relative changes at 7, 9 and 11 are about 0.019, 0.008 and 0.004, so 11 stops the
  // search and 9 is kept. From 21 nothing settles; 57 passes the maximum and 51 is kept. From 3,
  // the change at 7 is about 0.019, so 5 is kept.
  const Case cases[] = {{5, 51, 6, 0.005}, {21, 51, 6, 1e-9}, {3, 9, 4, 0.05}};
  for (const Case &c : cases) {
    EngineFixture fx;
    fx.set_items({2, 2});
    fx.set_patterns({{{0, 1}, 4}, {{1, 1}, 6}});
    fx.model.quadrature_min = c.minimum;
    fx.model.quadrature_max = c.maximum;
    fx.model.quadrature_step = c.step;
    fx.model.quadrature_tolerance = c.tolerance;
    // The rule written out: q grows by 2 up to 10, then by the step; stop when the
    // relative change is below the tolerance or a q above the maximum was tried.
    int q = c.minimum, kept = q;
    // Starting from 0 makes the first change exactly 1, so with these tolerances the first count
    // cannot end the search.
    double previous = 0.0;
    for (;;) {
      const double ll = stand_in_loglik(q, 10.0);
      const double change = std::fabs((previous - ll) / ll);
      previous = ll;
      // The test comes before kept is updated, so the count that ends the search is not the one
      // chosen.
      if (change < c.tolerance || q > c.maximum) break;
      kept = q;
      q += q <= 10 ? 2 : c.step;
    }
    EngineInstance instance{nullptr, &fx.state, nullptr, nullptr};
    ASSERT_EQ(choose_quadrature_points(&instance, stand_in_worker, stand_in_merge), 0);
    // The state must end with the grid of the kept count, not of the last one tried; with one
    // factor the point count equals q.
    EXPECT_EQ(fx.state.quad_grid->points_per_dimension, kept) << "from " << c.minimum;
    EXPECT_EQ(fx.state.quad_grid->point_count, kept);
    EXPECT_EQ(fx.state.loglik_job.merged_result, nullptr);  // every pass was ended
  }
}

// The bound on the work of the choice, with the data's size stood in for by the
// pattern count the bound reads (the stand-in pass reads the two patterns there are).
TEST(StateQuadratureGrid, AutomaticChoiceStopsWhereATrialWouldTakeTooLong) {
  struct Case {
    const char *name;
    int factors, items;
    int64_t patterns;
    int minimum, maximum, step;
    int result, kept;  // kept: 0 for no grid
    size_t warnings;
  };
  const Case cases[] = {
      // 3^10 points x 1000 x 30 = 1.8e9 evaluations; 5^10 points would take 2.9e11,
      // more than 2^32 for one pass.
      {"ten factors", 10, 30, 1000, 1, 31, 10, 0, 3, 1},
      // One factor, 820,000 x 100: each pass up to 51 points is within 2^32, but the
      // passes of 21 to 45 points have spent 1.35e10 and 51 more would pass 2^34.
      {"the choice as a whole", 1, 100, 820000, 21, 51, 6, 0, 45, 1},
      // Already the first count is beyond the bound: nothing was tried, nothing kept.
      {"first count", 10, 30, 1000, 5, 31, 10, 1, 0, 0},
      // Within the bounds the choice runs to its maximum: 1 to 11 by 2, then 21, 31, 41.
      {"within the bounds", 3, 12, 500, 1, 31, 10, 0, 31, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture fx;
    fx.set_items(std::vector<int>(c.items, 2), c.factors);
    fx.set_patterns({{std::vector<int>(c.items, 0), 4}, {std::vector<int>(c.items, 1), 6}});
    fx.state.pattern_count = c.patterns;
    fx.model.quadrature_min = c.minimum;
    fx.model.quadrature_max = c.maximum;
    fx.model.quadrature_step = c.step;
    fx.model.quadrature_tolerance = 1e-12;  // never settles
    EngineInstance instance{nullptr, &fx.state, nullptr, nullptr};
    EXPECT_EQ(choose_quadrature_points(&instance, stand_in_worker, stand_in_merge), c.result);
    if (c.kept > 0) {
      ASSERT_NE(fx.state.quad_grid, nullptr);
      EXPECT_EQ(fx.state.quad_grid->points_per_dimension, c.kept);
    }
    const auto warned = fx.messages_with(MSG_QUADRATURE_CHOICE_BOUNDED);
    EXPECT_EQ(warned.size(), c.warnings);
    for (const auto &warning : warned) EXPECT_EQ(warning.severity, 3);
    EXPECT_TRUE(fx.messages_with(MSG_QUADRATURE_GRID_TOO_LARGE).empty());
    EXPECT_TRUE(fx.messages_with(MSG_QUADRATURE_PASS_TOO_LONG).empty());
  }
}

TEST(StateQuadratureGrid, AGridWhosePassWouldTakeTooLongIsRefused) {
  struct Case {
    int q, factors, items;
    int64_t patterns;
    int status;
  };
  const Case cases[] = {
      // 99^3 points x 402 patterns x 12 items = 4.68e9 evaluations, beyond 2^32.
      {99, 3, 12, 402, QUADRATURE_GRID_OVER_WORK_LIMIT},
      // 99^3 x 368 x 12 = 4.28e9 stays within it.
      {99, 3, 12, 368, QUADRATURE_GRID_OK},
  };
  for (const Case &c : cases) {
    EngineFixture fx;
    fx.set_items(std::vector<int>(c.items, 2), c.factors);
    fx.set_patterns({{std::vector<int>(c.items, 0), 1}});
    fx.state.pattern_count = c.patterns;
    EXPECT_EQ(build_quadrature_grid(&fx.state, c.q), c.status) << c.patterns << " patterns";
    const auto refused = fx.messages_with(MSG_QUADRATURE_PASS_TOO_LONG);
    ASSERT_EQ(refused.size(), c.status == QUADRATURE_GRID_OK ? 0u : 1u);
    for (const auto &error : refused) EXPECT_EQ(error.severity, 4);
    EXPECT_EQ(fx.state.quad_grid != nullptr && fx.state.quad_grid->point_count > 0, c.status == QUADRATURE_GRID_OK);
  }
}

TEST(StateQuadratureGrid, AutomaticChoiceWithoutAPassFails) {
  EngineFixture fx;
  fx.set_items({2});
  fx.model.quadrature_min = 5;
  EngineInstance instance{nullptr, &fx.state, nullptr, nullptr};
  // A minimum alone is not enough: without a worker and a merge there is no likelihood to compare,
  // and the call returns 1.
  EXPECT_EQ(choose_quadrature_points(&instance, nullptr, nullptr), 1);
}

class WorkerRecords : public testing::Test {
 protected:
  void TearDown() override { vekhost::set_pass_threads(0); }
};

TEST_F(WorkerRecords, AreCountedByTheWorkersOfThePasses) {
  // 60 five-category items and 2000 patterns: about 300 free parameters, so a
  // record per pattern row would hold 2000 x 3 packed 300 x 300 matrices (over 4 GB).
  vekhost::set_pass_threads(4);
  EngineFixture fx;
  fx.set_items(std::vector<int>(60, 5));
  fx.set_patterns(svtest::random_patterns(60, 5, 2000, 3));
  fx.set_graded_parameters();
  ASSERT_GE(fx.model.free_parameter_count, 300);
  fx.state.param_vectors.free_count = fx.model.free_parameter_count;
  fx.model.scoring_method = 3;
  ASSERT_EQ(allocate_pattern_and_score_records(&fx.state), 0);
  // As many as a pass over 2000 rows has workers, whatever the threads.
  const int workers = reinterpret_cast<RowpassModule *>(fx.state.rowpass)->max_workers();
  EXPECT_EQ(fx.state.node_work_count, workers);
  EXPECT_EQ(fx.state.score_work_count, workers);
  EXPECT_LT(fx.live_bytes(), 64LL << 20);
  const NodeWork &node = fx.state.node_work[3];
  ASSERT_NE(node.running_max, nullptr);
  EXPECT_EQ(node.running_max[0], -1.7976931348623157e308);
  EXPECT_NE(fx.state.score_work[3].eap_sums, nullptr);
  EXPECT_EQ(fx.state.score_work[3].state, &fx.state);
}

TEST_F(WorkerRecords, ScoreRecordsExistOnlyWhenAPassWantsThem) {
  vekhost::set_pass_threads(2);
  EngineFixture fx;
  fx.set_items({2, 2});
  fx.set_patterns({{{0, 0}, 1}});
  fx.set_graded_parameters();
  // scoring_method is left as the fixture sets it, so no pass asks for score records; a null
  // pointer with a count of 0 is the normal state then.
  ASSERT_EQ(allocate_pattern_and_score_records(&fx.state), 0);
  EXPECT_EQ(fx.state.node_work_count, 1);  // one pattern row, one worker
  EXPECT_EQ(fx.state.score_work, nullptr);
  EXPECT_EQ(fx.state.score_work_count, 0);
}

}  // namespace
