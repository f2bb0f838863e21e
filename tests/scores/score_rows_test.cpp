// The score-row cursor: the score blocks of the raw rows in input order, the end of
// a walk, a walk left early, and a new walk from the first row.
#include <gtest/gtest.h>

#include "engine/scores/factor_scores.h"
#include "tests/scores/score_model.h"

namespace scoretest {
namespace {

TEST(ScoreRows, WalksTheRowsInInputOrderAndStartsAgainAfterTheEnd) {
  Model model;
  model.items = {{0, {0.0}, {1.0, 0.5}}, {0, {0.5}, {0.8, 1.0}}};
  model.groups = {{{0.0, 0.0}, {1.0, 0.0, 1.0}}};
  ScoreModel scores;
  scores.build(model, {{{0, 1}, 0}, {{1, 1}, 0}, {{1, 0}, 0}}, 2, false, 3);
  const std::vector<std::vector<double>> blocks = {{0.5, -1.0}, {1.5, 2.0}, {-2.5, 3.0}};
  for (int r = 0; r < 3; ++r) scores.set_scores(r, blocks[r]);
  EngineInstance *instance = &scores.instance;

  auto next = [&]() -> std::vector<double> {
    const double *row = next_score_row(instance);
    return row != nullptr ? std::vector<double>(row, row + 2) : std::vector<double>();
  };
  for (int walk = 0; walk < 2; ++walk) {
    for (int r = 0; r < 3; ++r) EXPECT_EQ(next(), blocks[r]) << "walk " << walk << ", row " << r;
    EXPECT_TRUE(next().empty()) << "walk " << walk;
  }
  // Left after two rows, the next walk starts at the first row again.
  next();
  next();
  EXPECT_EQ(end_score_rows(instance), 0);
  EXPECT_EQ(scores.fx.state.score_rows_open, 0);
  EXPECT_EQ(next(), blocks[0]);
  EXPECT_EQ(end_score_rows(instance), 0);

  // Without a raw-row table there is nothing to hand out.
  RowTable *table = scores.fx.state.raw_table;
  scores.fx.state.raw_table = nullptr;
  EXPECT_EQ(next_score_row(instance), nullptr);
  EXPECT_EQ(end_score_rows(instance), 0);
  scores.fx.state.raw_table = table;
}

}  // namespace
}  // namespace scoretest
