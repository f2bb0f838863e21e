// The score-pass fixture and the scoring model written from its definitions.
#include "tests/scores/score_model.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/scores/factor_scores.h"
#include "engine/fit/grid_setup.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "host/minsolve/minsolve_module.h"
#include "include/missing_values.h"

namespace scoretest {

// A cumulative item lists only the thresholds between categories, so three intercepts mean four
// categories. A partial credit item lists one step per category, so three intercepts mean three.
int Model::categories(int i) const {
  const Item &item = items[i];
  return static_cast<int>(item.intercepts.size()) + (partial_credit ? 0 : 1);
}

namespace {

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// The complementary error function keeps full relative precision in the lower tail, where 1 +
// erf(z / sqrt 2) would cancel to nothing.
double normal(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Where row k of a packed lower triangle starts, and so also the length of a triangle of k rows.
// Element (2, 1) is at packed(2) + 1 = 4, and two factors take packed(2) = 3 entries.
int packed(int k) { return k * (k + 1) / 2; }

// Dense covariance and its inverse from a packed lower triangle.
Eigen::MatrixXd dense(const std::vector<double> &p, int F) {
  Eigen::MatrixXd m(F, F);
  for (int i = 0; i < F; ++i)
    for (int j = 0; j <= i; ++j) m(i, j) = m(j, i) = p[packed(i) + j];
  return m;
}

}  // namespace

double Reference::probability(int i, int k, int g, const double *theta) const {
  const Item &item = model.items[i];
  const int F = model.factors();
  int K = model.categories(i);
  // In a model with present lists, k is looked up among the group's categories and becomes its
  // position there. With {1, 2, 3} present, category 2 becomes k = 1 of K = 3, so the item's first
  // intercepts serve the group's first categories. A category the group lacks has probability 0.
  if (!model.present.empty()) {
    const std::vector<int> &present = model.present[g][i];
    const auto at = std::find(present.begin(), present.end(), k);
    if (at == present.end()) return 0.0;
    k = static_cast<int>(at - present.begin());
    K = static_cast<int>(present.size());
  }
  double s = 0.0;
  for (int f = 0; f < F; ++f) s += item.slopes[f] * theta[f];
  if (model.partial_credit) {
    // exp((r + 1) s - (t_0 + ... + t_r)) over its sum.
    std::vector<double> x(K);
    double steps = 0.0;
    for (int r = 0; r < K; ++r) {
      steps += item.intercepts[r];
      x[r] = (r + 1) * s - steps;
    }
    // With the largest exponent taken out, no term exceeds 1 and the sum is at least 1, so a large
    // s can neither overflow nor divide by zero.
    const double largest = *std::max_element(x.begin(), x.end());
    double sum = 0.0;
    for (double v : x) sum += std::exp(v - largest);
    return std::exp(x[k] - largest) / sum;
  }
  auto G = [&](double z) { return item.link == 1 ? normal(z) : logistic(z); };
  // As s falls far below the thresholds the lowest category tends to 1 - c, and as s rises far
  // above them to 1 - d. The top category returns 1 before an intercept is read, since there are
  // only K - 1 of them.
  const double c = item.guessing, d = item.ceiling;
  // P(X <= j) = G(t_j - s) between the asymptotes.
  auto at_most = [&](int j) { return j >= K - 1 ? 1.0 : (1.0 - d) + (d - c) * G(item.intercepts[j] - s); };
  // Differences of neighbouring cumulative values, which therefore need ascending thresholds.
  // Logit thresholds {-1, 1} at s = 0 with asymptotes 0 and 1 give 0.269, 0.731 - 0.269 = 0.462
  // and 1 - 0.731 = 0.269.
  return k == 0 ? at_most(0) : at_most(k) - at_most(k - 1);
}

// Responses are independent given theta, so their logs add. Missing items (negative categories)
// add nothing and a row without responses gives 0; a category the group lacks makes the total
// minus infinity.
double Reference::log_likelihood(const Row &row, const double *theta) const {
  double total = 0.0;
  for (size_t i = 0; i < row.categories.size(); ++i)
    if (row.categories[i] >= 0) total += std::log(probability(static_cast<int>(i), row.categories[i], row.group, theta));
  return total;
}

double Reference::log_prior(int g, const double *theta) const {
  const int F = model.factors();
  const Latent &latent = model.groups[g];
  const Eigen::MatrixXd S = dense(latent.cov, F);
  Eigen::VectorXd d(F);
  for (int f = 0; f < F; ++f) d(f) = theta[f] - latent.mean[f];
  // Solving S x = d gives the quadratic form of the inverse covariance without forming that
  // inverse.
  const double quadratic = d.dot(S.ldlt().solve(d));
  return -0.5 * quadratic - 0.5 * std::log(S.determinant()) - 0.5 * F * std::log(2.0 * M_PI);
}

std::vector<double> Reference::mode(const Row &row, bool with_prior) const {
  const int F = model.factors();
  auto value = [&](const Eigen::VectorXd &t) {
    return log_likelihood(row, t.data()) + (with_prior ? log_prior(row.group, t.data()) : 0.0);
  };
  // The step balances the truncation error of a central difference, of order h squared, against
  // rounding, which grows as h shrinks. The Hessian applies the same step to the already
  // differenced score.
  const double h = 1e-4;
  auto score = [&](const Eigen::VectorXd &t) {
    Eigen::VectorXd g(F);
    for (int f = 0; f < F; ++f) {
      Eigen::VectorXd up = t, down = t;
      up(f) += h;
      down(f) -= h;
      g(f) = (value(up) - value(down)) / (2 * h);
    }
    return g;
  };
  Eigen::VectorXd t = Eigen::VectorXd::Zero(F);
  for (int iteration = 0; iteration < 100; ++iteration) {
    const Eigen::VectorXd g = score(t);
    Eigen::MatrixXd H(F, F);
    for (int f = 0; f < F; ++f) {
      Eigen::VectorXd up = t, down = t;
      up(f) += h;
      down(f) -= h;
      // Column f is the change of the whole score along factor f. Rounding can leave H slightly
      // asymmetric, which does no harm because ldlt reads only the lower triangle.
      H.col(f) = (score(up) - score(down)) / (2 * h);
    }
    // The Newton step solves H step = -g. Near a maximum H is negative definite, which LDLT
    // accepts as it is, where a Cholesky factorization would need the sign turned.
    Eigen::VectorXd step = -H.ldlt().solve(g);
    // Halve until the objective rises: the log posterior is not concave everywhere.
    double current = value(t);
    while (value(t + step) < current && step.norm() > 1e-14) step *= 0.5;
    t += step;
    // The test uses the step after halving, so a search that cannot improve the value any further
    // also ends here, as its step has shrunk below 1e-12.
    if (step.norm() < 1e-12) break;
  }
  return std::vector<double>(t.data(), t.data() + F);
}

std::vector<double> Reference::posterior_mean(const Row &row, int n) const {
  const int F = model.factors();
  const Latent &latent = model.groups[row.group];
  std::vector<double> lo(F), width(F);
  for (int f = 0; f < F; ++f) {
    // packed(f) + f is the diagonal element, the prior variance of factor f.
    const double sd = std::sqrt(latent.cov[packed(f) + f]);
    lo[f] = latent.mean[f] - 9.0 * sd;
    width[f] = 18.0 * sd / n;
  }
  std::vector<double> sums(F, 0.0), theta(F);
  double total = 0.0;
  std::vector<int> index(F, 0);
  long long points = 1;
  for (int f = 0; f < F; ++f) points *= n;
  for (long long p = 0; p < points; ++p) {
    long long rest = p;
    for (int f = 0; f < F; ++f) {
      // The digits of p in base n are the cells of the factors, the first factor changing fastest.
      // With n = 5, p = 7 is cell 2 of factor 0 and cell 1 of factor 1. The added 0.5 puts theta
      // at the middle of its cell.
      theta[f] = lo[f] + (static_cast<double>(rest % n) + 0.5) * width[f];
      rest /= n;
    }
    const double v = std::exp(log_likelihood(row, theta.data()) + log_prior(row.group, theta.data()));
    for (int f = 0; f < F; ++f) sums[f] += theta[f] * v;
    total += v;
  }
  // The cells all have the same volume, so it cancels in this ratio, as does any constant factor
  // of the posterior.
  for (double &s : sums) s /= total;
  return sums;
}

ScoreModel::ScoreModel() : minsolve_(vekhost::create_minsolve_module(nullptr)) {}

ScoreModel::~ScoreModel() {
  // The optimizers held by the work records go before the minsolve module. fx is still intact
  // here, because members are destroyed after this body.
  for (int64_t i = 0; fx.state.score_work != nullptr && i < fx.state.score_work_count; ++i)
    if (fx.state.score_work[i].optimizer != nullptr)
      fx.state.score_work[i].optimizer->destroy_optimizer(&fx.state.score_work[i].optimizer);
  vekhost::destroy_minsolve_module(minsolve_);
}

void ScoreModel::build(const Model &m, const std::vector<Row> &rows, int method, bool adaptive, int q,
                       bool shared_fixed_slots) {
  // The lambda refers to the caller's rows, which is enough because row_at is only called during
  // this build.
  build(m, static_cast<long long>(rows.size()), [&](long long r) { return rows[r]; }, method, adaptive, q,
        shared_fixed_slots);
}

// Lays out parameter numbers, estimates, latent arrays, raw rows and the grid, in that order. The
// engine state receives pointers into this object's vectors, so they must not be resized
// afterwards. Call it once per object: several of these vectors are appended to without being
// cleared.
void ScoreModel::build(const Model &m, long long count, const std::function<Row(long long)> &row_at, int method,
                       bool adaptive, int q, bool shared_fixed_slots) {
  model = m;
  const int J = static_cast<int>(m.items.size());
  const int F = m.factors();
  const int G = static_cast<int>(m.groups.size());
  std::vector<int> levels;
  for (int i = 0; i < J; ++i) levels.push_back(m.categories(i));
  fx.set_items(levels, F);
  ModelBlock &block = fx.model;
  block.partial_credit_family = m.partial_credit ? 1 : 0;
  block.scoring_method = method;
  block.compute_scores = 1;
  block.adaptive_quadrature = adaptive ? 1 : 0;
  for (const Item &item : m.items) links.push_back(item.link);
  // Taken after the loop, since push_back may move the array.
  block.item_links = links.data();
  block.default_link = 0;

  // Slot 0 holds 0, slot 1 holds 1 and slot 2 the missing placeholder; with
  // shared_fixed_slots every 0 and 1 of the model is read from them.
  estimates = {0.0, 1.0, MISSING_STANDARD};
  // Gives the index of the value's slot. The first three slots are taken, so the first value
  // stored gets 3, and equal values still get separate slots unless they are a shared 0 or 1.
  auto slot = [&](double value) {
    if (shared_fixed_slots && value == 0.0) return 0;
    if (shared_fixed_slots && value == 1.0) return 1;
    estimates.push_back(value);
    return static_cast<int>(estimates.size()) - 1;
  };
  auto item_slots = [&](int i, int categories, std::vector<int32_t> *numbers) {
    const Item &item = m.items[i];
    for (int c = 0; c < categories; ++c) {
      // A cumulative item has no threshold above its top category, so that position takes slot 2
      // and no intercept is read for it. Four categories give three real slots and then 2.
      const bool placeholder = !m.partial_credit && c == categories - 1;
      numbers->push_back(placeholder ? 2 : slot(item.intercepts[c]));
    }
  };

  if (G > 1) {
    std::vector<std::vector<std::vector<int>>> present = m.present;
    if (present.empty()) {
      present.assign(G, {});
      for (int g = 0; g < G; ++g)
        for (int i = 0; i < J; ++i) {
          std::vector<int> all(levels[i]);
          for (int c = 0; c < levels[i]; ++c) all[c] = c;
          present[g].push_back(all);
        }
      model.present = present;
    }
    fx.set_groups(present);
    group_intercepts.assign(G, std::vector<std::vector<int32_t>>(J));
    group_slopes.assign(G, std::vector<std::vector<int32_t>>(J));
    intercept_rows.assign(G, std::vector<int32_t *>(J));
    slope_rows.assign(G, std::vector<int32_t *>(J));
    group_guessing.assign(G, {});
    group_ceiling.assign(G, {});
    group_means.assign(G, {});
    group_covs.assign(G, {});
    for (int g = 0; g < G; ++g) {
      for (int i = 0; i < J; ++i) {
        // The group's own category count decides how many numbers are made, starting from the
        // item's first intercept, which matches the renumbering in Reference::probability.
        item_slots(i, static_cast<int>(present[g][i].size()), &group_intercepts[g][i]);
        for (double a : m.items[i].slopes) group_slopes[g][i].push_back(slot(a));
        group_guessing[g].push_back(slot(m.items[i].guessing));
        group_ceiling[g].push_back(slot(m.items[i].ceiling));
      }
      for (double mu : m.groups[g].mean) group_means[g].push_back(slot(mu));
      for (double c : m.groups[g].cov) group_covs[g].push_back(slot(c));
    }
    // The pointers are collected in a second pass, once the number vectors have their final size.
    for (int g = 0; g < G; ++g) {
      GroupRecord &record = fx.groups[g];
      for (int i = 0; i < J; ++i) {
        intercept_rows[g][i] = group_intercepts[g][i].data();
        slope_rows[g][i] = group_slopes[g][i].data();
      }
      record.intercept_numbers = intercept_rows[g].data();
      record.slope_numbers = slope_rows[g].data();
      record.guessing_numbers = group_guessing[g].data();
      record.ceiling_numbers = group_ceiling[g].data();
      record.mean_numbers = group_means[g].data();
      record.cov_numbers = group_covs[g].data();
    }
  } else {
    for (int i = 0; i < J; ++i) {
      // For a single group the items' numbers follow one another in one array: items of 4 and 3
      // categories fill positions 0 to 3 and 4 to 6.
      item_slots(i, levels[i], &intercepts);
      for (double a : m.items[i].slopes) slopes.push_back(slot(a));
      guessing.push_back(slot(m.items[i].guessing));
      ceiling.push_back(slot(m.items[i].ceiling));
    }
    for (double mu : m.groups[0].mean) means.push_back(slot(mu));
    for (double c : m.groups[0].cov) covs.push_back(slot(c));
    block.parameter_numbers[KIND_GUESSING] = guessing.data();
    block.parameter_numbers[KIND_CEILING] = ceiling.data();
    block.parameter_numbers[KIND_INTERCEPT] = intercepts.data();
    block.parameter_numbers[KIND_SLOPE] = slopes.data();
    block.parameter_numbers[KIND_LATENT_MEAN] = means.data();
    block.parameter_numbers[KIND_LATENT_COV] = covs.data();
    block.mean_parameter_index = means.data();
    block.cov_parameter_index = covs.data();
  }
  ParamVectors &v = fx.state.param_vectors;
  v.count = static_cast<int>(estimates.size());
  v.free_count = v.count;
  // Only now is the address final, because each new slot could have moved the estimates. The
  // parameter numbers are indexes and were never affected.
  v.estimates = estimates.data();
  block.parameter_count = v.count;
  block.free_parameter_count = v.count;

  // Three arrays per group: mean, covariance and room for the inverse, so group 1 has entries 3 to
  // 5.
  latent_arrays.assign(3 * G, {});
  for (int g = 0; g < G; ++g) {
    latent_arrays[3 * g] = m.groups[g].mean;
    latent_arrays[3 * g + 1] = m.groups[g].cov;
    latent_arrays[3 * g + 2].assign(m.groups[g].cov.size(), 0.0);
    LatentDistribution *latent = G > 1 ? &fx.state.groups[g].latent : &fx.state.latent;
    latent->means = latent_arrays[3 * g].data();
    latent->covariance = latent_arrays[3 * g + 1].data();
    latent->inverse = latent_arrays[3 * g + 2].data();
    check_latent_covariance(latent, F);
  }
  fx.state.latent_positive_definite = 1;

  // Raw rows laid out as read_data lays them out with the score columns.
  RowLayout &layout = fx.state.row_layout;
  layout = RowLayout{};
  layout.extended = 1;
  // The group column exists only with several groups and moves all later columns up by one. One
  // group, three items and one factor give frequency 4, items 5 to 7, pattern probability 8, raw
  // score 9, score 10, factor matrix 11, jacobian 12 and width 13.
  layout.group = G > 1 ? 4 : -1;
  layout.frequency = G > 1 ? 5 : 4;
  layout.weight = -1;
  layout.first_item = layout.frequency + 1;
  layout.mixed_flag = ROW_MIXED;
  layout.pattern_probability = layout.first_item + J;
  layout.raw_score = layout.first_item + J + 1;
  layout.score_block = layout.first_item + J + 2;
  layout.factor_matrix = layout.score_block + F;
  layout.jacobian = layout.factor_matrix + packed(F);
  layout.width = layout.jacobian + 1;
  auto *rowpass = reinterpret_cast<RowpassModule *>(fx.state.rowpass);
  RowTableDesc descriptor{};
  descriptor.row_bytes = descriptor.stored_row_bytes = layout.width * static_cast<int32_t>(sizeof(double));
  RowTable *table = fx.state.raw_table = rowpass->create_row_table(rowpass, &descriptor);
  std::vector<double> row(layout.width);
  for (long long index = 0; index < count; ++index) {
    const Row r = row_at(index);
    // The score columns and the off-diagonal entries of the factor matrix keep this 0.
    std::fill(row.begin(), row.end(), 0.0);
    bool answered = false;
    double raw = 0.0;
    for (int i = 0; i < J; ++i) {
      row[layout.first_item + i] = r.categories[i];
      answered = answered || r.categories[i] >= 0;
      // A missing response is stored as -1 but counts 0 here, so {2, -1, 1} has raw score 3.
      raw += std::max(r.categories[i], 0);
    }
    // A row without any response is still appended, so row numbers keep matching the caller's
    // rows.
    row[ROW_USED] = row[ROW_RESPONSE] = answered ? 1.0 : 0.0;
    row[ROW_MIXED] = 1.0;
    row[layout.frequency] = 1.0;
    if (layout.group >= 0) row[layout.group] = r.group;
    row[layout.pattern_probability] = 1.0;
    row[layout.raw_score] = raw;
    // An identity matrix in packed form: with three factors the ones fall at offsets 0, 2 and 5.
    for (int d = 0; d < F; ++d) row[layout.factor_matrix + packed(d) + d] = 1.0;
    row[layout.jacobian] = 1.0;
    std::memcpy(table->row_buffer, row.data(), row.size() * sizeof(double));
    table->append_row(table, table->row_size, table->row_size);
  }
  table->close_table(table);
  fx.state.raw_row_count = table->row_count;

  fx.state.minsolve = minsolve_;
  instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
  // The records are allocated only if the grid was built. build returns nothing, so a null
  // quad_grid is what shows that either step failed.
  if (build_quadrature_grid(&fx.state, q) != 0 || allocate_pattern_and_score_records(&fx.state) != 0)
    fx.state.quad_grid = nullptr;
}

int ScoreModel::compute() { return compute_scores(&instance); }

std::vector<double> ScoreModel::scores(int r) {
  RowTable *table = fx.state.raw_table;
  table->open_row_access(table, 1);
  const auto *row = static_cast<const double *>(table->fetch_row(table, r, 0));
  std::vector<double> out;
  if (row != nullptr) {
    const double *block = row + fx.state.row_layout.score_block;
    // The scores are copied out while row access is still open, since block points into the
    // fetched row. A row that cannot be fetched gives an empty vector.
    out.assign(block, block + model.factors());
  }
  table->close_row_access(table, 0);
  return out;
}

void ScoreModel::set_scores(int r, const std::vector<double> &values) {
  RowTable *table = fx.state.raw_table;
  table->open_row_access(table, 1);
  auto *row = static_cast<double *>(table->fetch_row(table, r, 0));
  // Writes straight into the fetched row. There must be at most one value per factor, because the
  // factor matrix columns follow directly.
  if (row != nullptr) std::copy(values.begin(), values.end(), row + fx.state.row_layout.score_block);
  table->close_row_access(table, 0);
}

}  // namespace scoretest
