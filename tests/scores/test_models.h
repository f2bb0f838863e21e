// The item models the scoring tests share: two-parameter logistic, three-parameter
// probit, graded, partial credit and a two-factor mixture, with fixed values.
#pragma once

#include "tests/scores/score_model.h"

namespace scoretest {

// Builds small models with fixed values, each returned fresh by value, so a test may change its
// copy. The case table pairs each builder with response patterns that fit its items, and rows_of
// turns such patterns into rows of the first group.
inline Model two_parameter() {
  Model m;
  m.items = {{0, {-1.0}, {1.2}}, {0, {-0.3}, {0.8}}, {0, {0.2}, {1.5}}, {0, {0.9}, {1.0}}, {0, {1.4}, {2.0}}};
  m.groups = {{{0.0}, {1.0}}};
  return m;
}

inline Model three_parameter_probit() {
  Model m;
  m.items = {{1, {-0.8}, {1.1}, 0.2}, {1, {0.0}, {0.7}, 0.15}, {1, {0.4}, {1.3}, 0.25}, {1, {1.0}, {0.9}, 0.1}};
  m.groups = {{{0.3}, {1.5}}};
  return m;
}

// Intercepts increase within each item, because category probabilities are differences of
// cumulative ones and would turn negative otherwise.
inline Model graded() {
  Model m;
  m.items = {{0, {-1.5, 0.0, 1.2}, {1.3}}, {0, {-0.5, 0.8}, {0.9}}, {0, {-1.0, -0.2, 0.6, 1.4}, {1.7}}};
  m.groups = {{{0.0}, {1.0}}};
  return m;
}

// Intercepts need no order here, unlike in the graded model.
inline Model partial_credit() {
  Model m;
  m.partial_credit = true;
  m.items = {{0, {0.5, -0.2, 0.7}, {1.1}}, {0, {-0.3, 0.6}, {0.8}}, {0, {0.1, 0.4, -0.5, 0.9}, {1.4}}};
  m.groups = {{{0.0}, {1.0}}};
  return m;
}

// Zero slopes tie the first item to factor one and the fourth to factor two. The covariance is a
// packed lower triangle: variances 1 and covariance 0.4.
inline Model two_factor() {
  Model m;
  m.items = {{0, {-0.6}, {1.2, 0.0}}, {0, {-1.0, 0.4}, {0.9, 0.3}}, {1, {0.3}, {0.5, 0.4}},
             {0, {0.2, 1.1}, {0.0, 1.4}},  {0, {0.8}, {0.2, 1.0}},        {1, {-0.4}, {0.7, 0.6}}};
  m.groups = {{{0.0, 0.0}, {1.0, 0.4, 1.0}}};
  return m;
}

// Mixed patterns of each model, with missing responses.
struct ModelCase {
  const char *name;
  Model (*model)();
  // One category per item, counted from 0, with -1 for a missing response.
  std::vector<std::vector<int>> patterns;
};

inline const std::vector<ModelCase> &model_cases() {
  static const std::vector<ModelCase> cases = {
      {"two-parameter logistic", two_parameter, {{1, 0, 1, 0, 0}, {0, 1, -1, 1, 1}, {1, -1, 0, -1, 1}}},
      {"three-parameter probit", three_parameter_probit, {{1, 0, 1, 0}, {0, -1, 1, 1}, {1, 1, 0, -1}}},
      {"graded", graded, {{2, 1, 3}, {0, -1, 4}, {3, 1, -1}}},
      {"partial credit", partial_credit, {{1, 0, 2}, {0, -1, 3}, {2, 0, -1}}},
      {"two factors", two_factor, {{1, 2, 0, 1, 0, 1}, {0, -1, 1, 2, 1, 0}, {1, 0, -1, 0, 1, 1}}},
  };
  return cases;
}

inline std::vector<Row> rows_of(const std::vector<std::vector<int>> &patterns) {
  std::vector<Row> rows;
  for (const auto &p : patterns) rows.push_back({p, 0});
  return rows;
}

}  // namespace scoretest
