// Item models with given parameter values on the engine fixture's state, ready for
// the score pass: parameter numbers (every value in a slot of its own, or the
// fixed 0 and 1 in one shared slot each as the front end numbers them), the
// estimate vector, one latent normal per group, a raw-row table of the given
// responses, the quadrature grid, the score work records and the real minsolve
// module. And the same models written from their definitions: item probabilities,
// the log posterior, and ML, MAP and EAP scores by plain numerical methods.
#pragma once

#include <functional>
#include <vector>

#include "engine/engine_state.h"
#include "tests/starting_values/engine_fixture.h"

namespace scoretest {

struct Item {
  int link = 0;                    // 0 logit, 1 probit
  std::vector<double> intercepts;  // cumulative: K - 1 ascending; partial credit: K steps
  std::vector<double> slopes;      // one per factor
  double guessing = 0.0;
  double ceiling = 1.0;
};

struct Latent {
  std::vector<double> mean;
  std::vector<double> cov;  // packed lower triangle by rows
};

// One observation: a 0-based category per item (-1 missing) and its group.
struct Row {
  std::vector<int> categories;
  int group = 0;
};

struct Model {
  std::vector<Item> items;
  bool partial_credit = false;
  std::vector<Latent> groups;  // one, or one per group
  // Several groups: the categories each group has of each item (the pooled
  // indexes, ascending); empty: every group has them all.
  std::vector<std::vector<std::vector<int>>> present;
  int factors() const { return static_cast<int>(items.front().slopes.size()); }
  int categories(int i) const;
};

// The model's definition, independent of the engine.
struct Reference {
  explicit Reference(const Model &m) : model(m) {}
  // P(category k of item i | theta) in the item's own (pooled) categories,
  // renumbered within the group's present categories when the group lacks some.
  double probability(int item, int k, int group, const double *theta) const;
  double log_likelihood(const Row &row, const double *theta) const;
  double log_prior(int group, const double *theta) const;
  // Newton iterations on a root of the score of the log likelihood (ML) or log
  // posterior (MAP), derivatives by central differences of the values above.
  std::vector<double> mode(const Row &row, bool with_prior) const;
  // Posterior mean by the midpoint rule over a fine grid of +-9 prior standard
  // deviations (n points per dimension).
  std::vector<double> posterior_mean(const Row &row, int n) const;
  const Model &model;
};

class ScoreModel {
 public:
  ScoreModel();
  ~ScoreModel();
  ScoreModel(const ScoreModel &) = delete;
  ScoreModel &operator=(const ScoreModel &) = delete;

  // method: 1 ML, 2 MAP, 3 EAP; q points per dimension of the grid.
  void build(const Model &model, const std::vector<Row> &rows, int method, bool adaptive, int q,
             bool shared_fixed_slots = false);
  // The same for count rows made one at a time by row_at.
  void build(const Model &model, long long count, const std::function<Row(long long)> &row_at, int method,
             bool adaptive, int q, bool shared_fixed_slots = false);
  int compute();                       // compute_scores on the instance
  std::vector<double> scores(int r);   // the score block of raw row r
  void set_scores(int r, const std::vector<double> &scores);
  int reported(uint32_t id) const { return static_cast<int>(fx.messages_with(id).size()); }

  svtest::EngineFixture fx;
  Model model;
  std::vector<int32_t> guessing, ceiling, intercepts, slopes, means, covs;
  std::vector<double> estimates;
  // Several groups: per group, per item.
  std::vector<std::vector<std::vector<int32_t>>> group_intercepts, group_slopes;
  std::vector<std::vector<int32_t *>> intercept_rows, slope_rows;
  std::vector<std::vector<int32_t>> group_guessing, group_ceiling, group_means, group_covs;
  std::vector<std::vector<double>> latent_arrays;
  std::vector<int> links;
  EngineInstance instance{};

 private:
  ExtModule *minsolve_ = nullptr;
};

}  // namespace scoretest
