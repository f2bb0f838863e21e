// The row model of the adaptive tests and its log posterior from the definitions.
#include "tests/adaptive/row_model.h"

#include <cmath>
#include <cstring>

#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "host/minsolve/minsolve_module.h"
#include "include/missing_values.h"

namespace adaptivetest {

namespace {

// The logit link's distribution function; for a large negative z the exponential overflows to
// infinity and the result is exactly 0, which log_posterior's floor then catches.
double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// Going through erfc rather than 1 + erf keeps the relative accuracy of small lower-tail
// probabilities.
double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

// The module belongs to this object and the destructor destroys it, which is why the header
// deletes copying.
RowModel::RowModel() : minsolve_(vekhost::create_minsolve_module(nullptr)) {}

RowModel::~RowModel() { vekhost::destroy_minsolve_module(minsolve_); }

// Call once per object: the parameter number vectors and estimates are appended to, not cleared.
// The engine state keeps raw pointers into the member vectors, so they must not be resized
// afterwards; changing values in place, such as scaling a slope in estimates, is fine.
void RowModel::build(const std::vector<Item> &item_specs, const std::vector<double> &mean,
                     const std::vector<double> &cov, const std::vector<Pattern> &data, bool adaptive) {
  items = item_specs;
  patterns = data;
  F = static_cast<int>(mean.size());
  std::vector<int> levels;
  for (const Item &item : items) levels.push_back(static_cast<int>(item.intercepts.size()) + 1);
  fx.set_items(levels, F);
  fx.model.adaptive_quadrature = adaptive ? 1 : 0;
  fx.model.adaptive_tolerance = 0.1;
  fx.model.no_priors = 1;
  fx.model.scoring_method = 2;  // so that the ScoreWork records exist without adaptive quadrature
  fx.set_patterns(patterns);

  // Free values first, then the fixed ones, each fixed value in a slot of its own.
  std::vector<double> fixed;
  std::vector<int32_t *> fixed_slots;
  std::vector<int32_t> fixed_tokens;
  // The number of free parameters is not known yet, so a fixed value gets a negative placeholder:
  // the first returns -1, the second -2.
  auto add_fixed = [&](double value) {
    fixed.push_back(value);
    return -static_cast<int32_t>(fixed.size());
  };
  for (const Item &item : items) {
    guessing.push_back(add_fixed(item.guessing));
    ceiling.push_back(add_fixed(item.ceiling));
    for (double tau : item.intercepts) {
      intercepts.push_back(static_cast<int32_t>(estimates.size()));
      estimates.push_back(tau);
    }
    // One fixed missing value closes the item's intercepts, so an item with K categories takes K
    // entries: two free and one fixed for three categories.
    intercepts.push_back(add_fixed(MISSING_STANDARD));
    for (double a : item.slopes) {
      slopes.push_back(static_cast<int32_t>(estimates.size()));
      estimates.push_back(a);
    }
    links.push_back(item.link);
  }
  for (double m : mean) means.push_back(add_fixed(m));
  for (double c : cov) covs.push_back(add_fixed(c));
  const int free_count = static_cast<int>(estimates.size());
  // Placeholders become positions behind the free values: with 6 free parameters, -1 becomes 6 and
  // -2 becomes 7. Slopes are left out because they are all free.
  for (auto *numbers : {&guessing, &ceiling, &intercepts, &means, &covs})
    for (int32_t &t : *numbers)
      if (t < 0) t = free_count - t - 1;
  // Appending in the order add_fixed saw the values is what makes the positions just computed
  // right.
  estimates.insert(estimates.end(), fixed.begin(), fixed.end());
  previous = estimates;
  gradient.assign(free_count, 0.0);
  // Packed lower triangle over the free parameters only: 6 of them need 21 entries.
  hessian.assign(static_cast<size_t>(free_count) * (free_count + 1) / 2, 0.0);

  ModelBlock &m = fx.model;
  m.parameter_numbers[KIND_GUESSING] = guessing.data();
  m.parameter_numbers[KIND_CEILING] = ceiling.data();
  m.parameter_numbers[KIND_INTERCEPT] = intercepts.data();
  m.parameter_numbers[KIND_SLOPE] = slopes.data();
  m.parameter_numbers[KIND_LATENT_MEAN] = means.data();
  m.parameter_numbers[KIND_LATENT_COV] = covs.data();
  m.mean_parameter_index = means.data();
  m.cov_parameter_index = covs.data();
  m.item_links = links.data();
  m.free_parameter_count = free_count;
  m.parameter_count = static_cast<int>(estimates.size());

  ParamVectors &v = fx.state.param_vectors;
  v.free_count = free_count;
  v.count = static_cast<int>(estimates.size());
  v.estimates = estimates.data();
  v.previous = previous.data();
  v.gradient = gradient.data();
  v.hessian = hessian.data();
  // The two latent distributions get separate arrays, 0 to 2 and 3 to 5, so that writing to one
  // leaves the other alone. log_posterior reads the mean and covariance from the first set.
  for (int base : {0, 3}) {
    latent_arrays[base] = mean;
    latent_arrays[base + 1] = cov;
    latent_arrays[base + 2].assign(cov.size(), 0.0);
    LatentDistribution *latent = base == 0 ? &fx.state.latent : &fx.state.estep_latent;
    latent->means = latent_arrays[base].data();
    latent->covariance = latent_arrays[base + 1].data();
    latent->inverse = latent_arrays[base + 2].data();
    check_latent_covariance(latent, F);
  }
  // Set regardless of the values passed, so callers must give a positive definite covariance.
  fx.state.latent_positive_definite = 1;
  fx.state.minsolve = minsolve_;
  instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
  if (allocate_pattern_and_score_records(&fx.state) != 0) fx.state.score_work = nullptr;
}

// Callers use the pointer after row access is closed, so it is good only while the table keeps its
// rows in place.
const double *RowModel::row(int r) {
  RowTable *table = fx.state.pattern_table;
  table->open_row_access(table, 0);
  const double *values = static_cast<const double *>(table->fetch_row(table, r, 0));
  table->close_row_access(table, 0);
  return values;
}

// Every call overwrites the same record, so only the row of the latest call can be worked on.
ScoreWork &RowModel::work_for(int r) {
  ScoreWork &work = fx.state.score_work[0];
  std::memcpy(work.row_copy, row(r), sizeof(double) * fx.state.row_layout.width);
  return work;
}

std::vector<double> RowModel::stored_mode(int r) {
  const double *values = row(r) + fx.state.row_layout.score_block;
  return {values, values + F};
}

// Packed by rows, entry (k, j) at k(k + 1)/2 + j; two factors give L00, L10, L11.
std::vector<double> RowModel::stored_factor(int r) {
  const double *values = row(r) + fx.state.row_layout.factor_matrix;
  return {values, values + F * (F + 1) / 2};
}

double RowModel::stored_jacobian(int r) { return row(r)[fx.state.row_layout.jacobian]; }

double RowModel::pattern_probability(int r) { return row(r)[fx.state.row_layout.pattern_probability]; }

// Writes through the fetched pointer into the row itself. The mode must have at least F entries,
// and the factor exactly F(F + 1)/2, since its own size decides how much is copied.
void RowModel::set_stored(int r, const std::vector<double> &mode, const std::vector<double> &factor,
                          double jacobian) {
  auto *values = const_cast<double *>(row(r));
  const RowLayout &layout = fx.state.row_layout;
  std::memcpy(values + layout.score_block, mode.data(), sizeof(double) * F);
  std::memcpy(values + layout.factor_matrix, factor.data(), sizeof(double) * factor.size());
  values[layout.jacobian] = jacobian;
}

// Reads the item specifications, not estimates, so a test that scales slopes in the estimates must
// scale those in items too. The prior is written out for one and two factors only.
double RowModel::log_posterior(int r, const double *theta, bool with_prior) const {
  double total = 0.0;
  for (size_t i = 0; i < items.size(); ++i) {
    const int u = patterns[r].categories[i];
    if (u < 0) continue;
    const Item &item = items[i];
    const int K = static_cast<int>(item.intercepts.size()) + 1;
    double s = 0.0;
    for (int f = 0; f < F; ++f) s += item.slopes[f] * theta[f];
    auto G = [&](double z) { return item.link == 1 ? normal_cdf(z) : logistic(z); };
    const double c = item.guessing, d = item.ceiling;
    double P;
    // G(intercept - s) is the probability of a category at or below that threshold. Guessing 0.2,
    // ceiling 1, intercept 0.2 and s = 0 give 0.8 * 0.5498 = 0.440 for category 0 and 0.560 for
    // category 1. The middle categories ignore the asymptotes, so the probabilities sum to one for
    // more than two categories only with guessing 0 and ceiling 1.
    if (u == 0)
      P = 1.0 - d + (d - c) * G(item.intercepts[0] - s);
    else if (u == K - 1)
      P = c + (d - c) * (1.0 - G(item.intercepts[K - 2] - s));
    else
      P = G(item.intercepts[u] - s) - G(item.intercepts[u - 1] - s);
    // The floor is the smallest normal double and its logarithm; it keeps a zero, or a difference
    // rounded below zero, from giving minus infinity or NaN.
    total += P > 2.2250738585072014e-308 ? std::log(P) : -708.3964185;
  }
  if (!with_prior) return total;
  const double *mean = latent_arrays[0].data(), *cov = latent_arrays[1].data();
  if (F == 1) {
    const double z = (theta[0] - mean[0]) / std::sqrt(cov[0]);
    return total - 0.5 * z * z - 0.5 * std::log(2.0 * M_PI * cov[0]);
  }
  // Two factors: the 2 x 2 inverse written out.
  const double a = cov[0], b = cov[1], c = cov[2], det = a * c - b * b;
  const double x = theta[0] - mean[0], y = theta[1] - mean[1];
  // The covariance 1.2, 0.3, 0.8 has determinant 0.96 - 0.09 = 0.87. The constant is a full log(2
  // pi), one half for each factor.
  return total - 0.5 * (c * x * x - 2.0 * b * x * y + a * y * y) / det - std::log(2.0 * M_PI) - 0.5 * std::log(det);
}

}  // namespace adaptivetest
