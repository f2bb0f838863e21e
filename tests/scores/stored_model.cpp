// The stored-model fixture: ScoringItem and ScoringGroup records from a test model.
#include "tests/scores/stored_model.h"

#include <algorithm>
#include <cmath>

#include "common/packed_matrix.h"
#include "engine/scores/factor_scores.h"
#include "engine/scores/scoring_setup.h"
#include "host/minsolve/minsolve_module.h"

namespace scoretest {

// The module is made here but reaches the engine state only in build, so prepare and score need
// build to have run.
StoredModel::StoredModel() : minsolve_(vekhost::create_minsolve_module(nullptr)) {}

// The optimizer goes before the module that is destroyed next. The state is still valid here,
// because fx, a member, is destroyed only after this body.
StoredModel::~StoredModel() {
  if (fx.state.scoring_setup != nullptr && fx.state.scoring_setup->optimizer != nullptr)
    fx.state.scoring_setup->optimizer->destroy_optimizer(&fx.state.scoring_setup->optimizer);
  vekhost::destroy_minsolve_module(minsolve_);
}

// Returns the buffer of the vector just stored. Moving that vector within arrays leaves its buffer
// in place, so the pointer holds as long as the entry does.
double *StoredModel::keep(std::vector<double> values) {
  arrays.push_back(std::move(values));
  return arrays.back().data();
}

void StoredModel::build(const Model &m, int method, bool adaptive, int quadrature_points) {
  model = m;
  const int J = static_cast<int>(m.items.size()), F = m.factors(), G = static_cast<int>(m.groups.size());
  // Each group stores two arrays per item and three of its own, so 2 groups of 3 items need 2 * (2
  // * 3 + 3) = 18.
  arrays.reserve(static_cast<size_t>(G) * (2 * J + 3));
  // Items lie group after group, item i of group g at g * J + i. The parameters repeat across
  // groups; the category count may differ.
  for (int g = 0; g < G; ++g)
    for (int i = 0; i < J; ++i) {
      const Item &item = m.items[i];
      ScoringItem stored{};
      stored.link = item.link;
      stored.categories = m.present.empty() ? m.categories(i) : static_cast<int>(m.present[g][i].size());
      stored.lower_asymptote = item.guessing;
      stored.upper_asymptote = item.ceiling;
      std::vector<double> thresholds(item.intercepts.begin(), item.intercepts.end());
      // Pads with 0 or cuts to one threshold per category: two intercepts and three categories
      // give a trailing 0.
      thresholds.resize(stored.categories, 0.0);
      stored.thresholds = keep(thresholds);
      stored.slopes = keep(item.slopes);
      items.push_back(stored);
    }
  for (int g = 0; g < G; ++g) {
    ScoringGroup group{};
    group.mean = keep(m.groups[g].mean);
    group.covariance = keep(m.groups[g].cov);
    // Inverted in a copy, so that the covariance stored above stays as given.
    std::vector<double> inverse = m.groups[g].cov;
    PackedDeterminant det{};
    packed_spd_inverse(inverse.data(), F, SPD_PIVOT_TOLERANCE, &det);
    group.inverse = keep(inverse);
    // The determinant comes as a mantissa and a decimal exponent: 2.5 and 3 give 2500.
    group.determinant = det.mantissa * std::pow(10.0, det.exponent);
    groups.push_back(group);
  }
  ScoringModel &s = fx.model.scoring;
  s.group_count = G;
  s.item_count = J;
  s.factor_count = F;
  s.partial_credit_family = m.partial_credit ? 1 : 0;
  // Taken only once both vectors are full, since a later push_back could move their elements.
  s.items = items.data();
  s.groups = groups.data();
  s.scoring_method = method;
  s.adaptive_quadrature = adaptive ? 1 : 0;
  s.quadrature_points = quadrature_points;
  fx.model.score_only = 1;
  fx.state.minsolve = minsolve_;
  instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
}

int StoredModel::prepare() { return prepare_scoring(&instance); }

int StoredModel::score(const Row &row, std::vector<double> *scores) {
  const int J = static_cast<int>(model.items.size()), F = model.factors();
  const bool grouped = model.groups.size() > 1;
  std::vector<double> record;
  // The group leads the record only when there are several. With group 1, categories 2, 0, -1 and
  // one factor, the record is {1, 2, 0, -1, 0}, the last slot being for the score.
  if (grouped) record.push_back(row.group);
  for (int i = 0; i < J; ++i) {
    int k = row.categories[i];
    if (k >= 0 && !model.present.empty()) {
      const std::vector<int> &present = model.present[row.group][i];
      // The position among the group's present categories: with {0, 2} present, category 2 becomes
      // 1. A negative category is passed on unchanged.
      k = static_cast<int>(std::find(present.begin(), present.end(), k) - present.begin());
    }
    record.push_back(k);
  }
  record.resize(record.size() + F, 0.0);
  const int result = score_observation(&instance, record.data());
  scores->assign(record.end() - F, record.end());
  return result;
}

}  // namespace scoretest
