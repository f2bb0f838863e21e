// The starting-value steps in the order model preparation runs them, on patterns
// simulated from one normal factor: the polychoric matrix recovers the products of
// the loadings, the extraction the slopes lambda / sqrt(1 - lambda^2), and the
// parameter vector takes them up.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/prepare/loadings_setup.h"
#include "engine/prepare/pair_tables.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/prepare/polychoric_matrices.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

TEST(StartingChain, OneFactorPatternsGiveItsCorrelationsAndSlopes) {
  constexpr int ITEMS = 6;
  svtest::EngineFixture fx;
  fx.set_items(std::vector<int>(ITEMS, 4));
  fx.model.exploratory = 1;
  // random_patterns loads item i on the factor with 0.4, 0.6, 0.8 in turn.
  auto loading = [](int i) { return 0.4 + 0.4 * (i % 3) / 2.0; };
  auto patterns = svtest::random_patterns(ITEMS, 4, 40000, 5);
  for (svtest::Pattern &p : patterns) p.frequency = 1;
  fx.set_patterns(patterns);

  ASSERT_EQ(build_pair_tables(&fx.state), 0);
  ASSERT_EQ(compute_polychoric_matrices(&fx.state), 0);
  ASSERT_EQ(fx.state.polychoric_failed, 0);
  // About 38,000 complete pairs per table: standard errors near 0.005.
  for (int i = 1; i < ITEMS; ++i)
    for (int j = 0; j < i; ++j)
      EXPECT_NEAR(fx.state.polychoric[i * (i + 1) / 2 + j], loading(i) * loading(j), 0.025) << i << "," << j;

  ASSERT_EQ(initial_loadings_by_factor_extraction(&fx.state), 0);
  for (int i = 0; i < ITEMS; ++i) {
    const double l = loading(i);
    EXPECT_NEAR(std::fabs(fx.state.start_loadings[i]), l / std::sqrt(1 - l * l), 0.12) << i;
  }
  ASSERT_NE(fx.state.eigenvalues, nullptr);
  // One factor: the largest eigenvalue is at least the sum of squared loadings
  // (2.32), the others below 1.
  EXPECT_GT(fx.state.eigenvalues[0], 2.0);
  EXPECT_LT(fx.state.eigenvalues[1], 1.0);

  fx.set_graded_parameters();
  ASSERT_EQ(init_parameter_vector(&fx.state), 0);
  for (int i = 0; i < ITEMS; ++i)
    EXPECT_EQ(fx.state.param_vectors.estimates[fx.records[KIND_SLOPE][i].parameter_index],
              fx.state.start_loadings[i]);
  EXPECT_EQ(fx.state.latent_positive_definite, 1);
}

}  // namespace
