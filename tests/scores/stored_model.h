// The score-only side of the scoring fixture: a test model as the ScoringModel the
// front end builds from a model data set, on an engine state of its own with the
// real minsolve module, and its observations as score records.
#pragma once

#include <vector>

#include "engine/engine_state.h"
#include "include/scoring_model.h"
#include "tests/scores/score_model.h"
#include "tests/starting_values/engine_fixture.h"

namespace scoretest {

class StoredModel {
 public:
  StoredModel();
  ~StoredModel();
  StoredModel(const StoredModel &) = delete;
  StoredModel &operator=(const StoredModel &) = delete;

  // quadrature_points 0: the default of the factor count.
  void build(const Model &model, int method, bool adaptive, int quadrature_points);
  int prepare();                          // prepare_scoring
  // The record of the observation (categories renumbered within its group's), scored.
  int score(const Row &row, std::vector<double> *scores);

  svtest::EngineFixture fx;
  Model model;
  std::vector<ScoringItem> items;
  std::vector<ScoringGroup> groups;
  std::vector<std::vector<double>> arrays;  // thresholds, slopes, means, covariances, inverses
  EngineInstance instance{};

 private:
  double *keep(std::vector<double> values);
  ExtModule *minsolve_ = nullptr;
};

}  // namespace scoretest
