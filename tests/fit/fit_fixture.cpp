// The fit fixture and the independent marginal likelihood of its model.
#include "tests/fit/fit_fixture.h"

#include <Eigen/Dense>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/fit/fit.h"
#include "engine/fit/grid_setup.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "host/minsolve/minsolve_module.h"
#include "include/missing_values.h"

namespace fittest {

namespace {

// The engine hands back the ProcState pointer that build set, which is really the FitModel itself,
// so the cast undoes the one in build. A null record marks the closing of the history and is
// counted apart from the rows.
void record_history(ProcState *proc, const IterationRecord *record) {
  auto *model = reinterpret_cast<FitModel *>(proc);
  if (record == nullptr)
    model->history_closes += 1;
  else
    model->history.push_back(*record);
}

}  // namespace

FitModel::FitModel() : minsolve_(vekhost::create_minsolve_module(nullptr)) {}

FitModel::~FitModel() { vekhost::destroy_minsolve_module(minsolve_); }

// Call this once per object: the number arrays and the observation totals are appended to, not
// cleared. The engine state keeps raw pointers into the member vectors, so none of them may be
// resized, nor the object moved, afterwards.
void FitModel::build(const std::vector<int> &item_levels, const std::vector<Pattern> &patterns, bool common,
                     int q) {
  levels = item_levels;
  common_slope = common;
  const int J = static_cast<int>(levels.size());
  fx.set_items(levels, 1);
  fx.set_patterns(patterns);
  fx.model.no_priors = 1;

  // Built without patterns and with a single node, since it serves only to number the parameters.
  // The engine and Reference thus share one layout, and estimates can be passed from one to the
  // other unchanged.
  Reference numbering(levels, {}, common, 1);
  free_count = numbering.parameter_count();
  const int n = free_count;
  // Three constants follow the free parameters: 0, 1 and missing. Five binary items with their own
  // slopes give n = 10, so the constants sit at 10, 11 and 12 and the vector has 13 entries.
  const int32_t fixed_zero = n, fixed_one = n + 1, fixed_none = n + 2;
  estimates.assign(n, 0.0);
  estimates.insert(estimates.end(), {0.0, 1.0, MISSING_STANDARD});
  for (int j = 0; j < J; ++j) {
    guessing.push_back(fixed_zero);
    ceiling.push_back(fixed_one);
    for (int c = 0; c < levels[j]; ++c) {
      const bool last = c == levels[j] - 1;
      // An item with K categories has K - 1 intercepts; its last slot refers to the missing
      // constant so that each item still fills K slots.
      intercepts.push_back(last ? fixed_none : numbering.intercept_of(j, c));
      // Starting intercepts ascend evenly from -1 to 1: four levels give -1, 0, 1. Two levels are
      // handled apart because the divisor would be zero.
      if (!last) estimates[numbering.intercept_of(j, c)] = levels[j] == 2 ? 0.0 : -1.0 + 2.0 * c / (levels[j] - 2);
    }
    // With a common slope every item stores the same number here, and its starting value is simply
    // set to 1 again.
    slopes.push_back(numbering.slope_of(j));
    estimates[numbering.slope_of(j)] = 1.0;
  }
  means.push_back(fixed_zero);
  covs.push_back(fixed_one);

  ModelBlock &m = fx.model;
  m.parameter_numbers[KIND_GUESSING] = guessing.data();
  m.parameter_numbers[KIND_CEILING] = ceiling.data();
  m.parameter_numbers[KIND_INTERCEPT] = intercepts.data();
  m.parameter_numbers[KIND_SLOPE] = slopes.data();
  m.parameter_numbers[KIND_LATENT_MEAN] = means.data();
  m.parameter_numbers[KIND_LATENT_COV] = covs.data();
  m.mean_parameter_index = means.data();
  m.cov_parameter_index = covs.data();
  m.free_parameter_count = n;
  m.parameter_count = static_cast<int>(estimates.size());
  m.technique = 10;
  m.restart_limit = 1;
  for (double &c : m.opt_criteria) c = MISSING_STANDARD;
  m.print_iteration_history = 1;
  m.proc_state = reinterpret_cast<ProcState *>(this);

  gradient.assign(n, 0.0);
  // Room for one triangle of the symmetric matrix: 55 values for n = 10.
  hessian.assign(static_cast<size_t>(n) * (n + 1) / 2, 0.0);
  previous = estimates;
  lower.assign(estimates.size(), MISSING_STANDARD);
  upper.assign(estimates.size(), MISSING_STANDARD);
  std_errors.assign(estimates.size(), MISSING_STANDARD);
  p_values.assign(estimates.size(), MISSING_STANDARD);
  ParamVectors &v = fx.state.param_vectors;
  v.free_count = n;
  v.count = static_cast<int>(estimates.size());
  v.estimates = estimates.data();
  v.previous = previous.data();
  v.gradient = gradient.data();
  v.hessian = hessian.data();
  v.lower = lower.data();
  v.upper = upper.data();
  v.std_errors = std_errors.data();
  v.p_values = p_values.data();

  // Two latent distributions with three arrays each, at 0-2 and 3-5, both with mean 0 and variance
  // 1. They have separate storage, so writing to one leaves the other alone.
  for (int base : {0, 3}) {
    latent_arrays[base] = {0.0};
    latent_arrays[base + 1] = {1.0};
    latent_arrays[base + 2] = {0.0};
    LatentDistribution *latent = base == 0 ? &fx.state.latent : &fx.state.estep_latent;
    latent->means = latent_arrays[base].data();
    latent->covariance = latent_arrays[base + 1].data();
    latent->inverse = latent_arrays[base + 2].data();
    check_latent_covariance(latent, 1);
  }
  fx.state.latent_positive_definite = 1;

  ObservationCounts &totals = fx.state.obs_totals;
  for (const Pattern &p : patterns) {
    if (!p.used) continue;
    totals.complete_patterns += 1;
    totals.complete_frequencies += static_cast<int64_t>(p.frequency);
  }

  item_work.assign(J, ItemWork{});
  for (auto &arrays : threshold_arrays) arrays.assign(J, {});
  threshold_records.assign(J, {});
  slope_records.assign(J, std::vector<ParamRecord>(1));
  for (int j = 0; j < J; ++j) {
    // Each inner array gets its final size before its address is taken below; sizing it later
    // could leave the record with a dangling pointer.
    for (auto &arrays : threshold_arrays) arrays[j].assign(levels[j], -99.0);
    threshold_records[j].assign(levels[j], ParamRecord{});
    item_work[j].threshold_estimates = threshold_arrays[0][j].data();
    item_work[j].threshold_std_errors = threshold_arrays[1][j].data();
    item_work[j].threshold_p_values = threshold_arrays[2][j].data();
    item_work[j].thresholds = threshold_records[j].data();
    item_work[j].slopes = slope_records[j].data();
  }
  fx.state.items = item_work.data();

  fx.state.minsolve = minsolve_;
  callbacks.iteration_history = record_history;
  instance = EngineInstance{nullptr, &fx.state, nullptr, &callbacks};
  // The records are allocated only if the grid was built. As build returns nothing, a failure of
  // either shows only as a null quad_grid.
  if (build_quadrature_grid(&fx.state, q) != 0 || allocate_pattern_and_score_records(&fx.state) != 0)
    fx.state.quad_grid = nullptr;
}

int FitModel::fit() { return fit_model(&instance); }

Reference::Reference(const std::vector<int> &item_levels, const std::vector<Pattern> &data, bool common, int q)
    : levels(item_levels), patterns(data), common_slope(common) {
  // Probabilists' Hermite polynomials: Jacobi matrix with sqrt(k) off the diagonal;
  // nodes are its eigenvalues, weights the squared first eigenvector components.
  Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(q, q);
  // With q = 2 the matrix is 0 1 / 1 0, giving nodes -1 and 1 with weights 0.5 each. With q = 1
  // the loop does not run, leaving node 0 with weight 1.
  for (int k = 1; k < q; ++k) jacobi(k, k - 1) = jacobi(k - 1, k) = std::sqrt(static_cast<double>(k));
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi);
  for (int k = 0; k < q; ++k) {
    nodes.push_back(solver.eigenvalues()(k));
    // The eigenvectors are orthonormal, so the weights sum to 1 and already contain the normal
    // density; loglik must not multiply by it again. Squaring also removes the arbitrary sign.
    weights.push_back(solver.eigenvectors()(0, k) * solver.eigenvectors()(0, k));
  }
}

// Items follow one another, each with its intercepts and then its own slope; a common slope comes
// after all intercepts. Levels {2, 3} give intercepts 0 and 2, 3 with slopes 1 and 4, or
// intercepts 0 and 1, 2 with common slope 3.
int Reference::intercept_of(int item, int c) const {
  int p = 0;
  for (int j = 0; j < item; ++j) p += levels[j] - 1 + (common_slope ? 0 : 1);
  return p + c;
}

int Reference::slope_of(int item) const {
  if (!common_slope) return intercept_of(item, levels[item] - 1);
  int p = 0;
  for (int K : levels) p += K - 1;
  return p;
}

int Reference::parameter_count() const {
  int p = 0;
  for (int K : levels) p += K - 1 + (common_slope ? 0 : 1);
  return p + (common_slope ? 1 : 0);
}

// Sums frequency times the log of each used pattern's probability, integrated over the nodes. The
// gradient is analytic and is written only when asked for; information differentiates it once
// more.
double Reference::loglik(const std::vector<double> &x, std::vector<double> *gradient) const {
  const int n = parameter_count();
  const int J = static_cast<int>(levels.size());
  auto G = [](double z) { return 1.0 / (1.0 + std::exp(-z)); };
  if (gradient != nullptr) gradient->assign(n, 0.0);
  std::vector<double> row_gradient(n), node_gradient(n);
  double total = 0.0;
  for (const Pattern &pattern : patterns) {
    if (!pattern.used) continue;
    double L = 0.0;
    std::fill(row_gradient.begin(), row_gradient.end(), 0.0);
    for (size_t q = 0; q < nodes.size(); ++q) {
      const double theta = nodes[q];
      double product = 1.0;
      std::fill(node_gradient.begin(), node_gradient.end(), 0.0);
      for (int j = 0; j < J; ++j) {
        const int u = pattern.categories[j];
        const int K = levels[j];
        const double a = x[slope_of(j)];
        // Cumulative probabilities at the category's two ends and their densities.
        double upper = 1.0, upper_density = 0.0, lower = 0.0, lower_density = 0.0;
        // The first category has lower end 0 and the last has upper end 1, both with density 0.
        // For K = 3 and u = 1, P is G at intercept 1 minus G at intercept 0, so intercepts must
        // ascend for P to be positive.
        if (u < K - 1) {
          upper = G(x[intercept_of(j, u)] - a * theta);
          upper_density = upper * (1.0 - upper);
        }
        if (u > 0) {
          lower = G(x[intercept_of(j, u - 1)] - a * theta);
          lower_density = lower * (1.0 - lower);
        }
        const double P = upper - lower;
        product *= P;
        // Stopping here avoids a division by zero below and keeps a second negative factor from
        // turning the product positive again.
        if (P <= 0.0) break;  // the node adds nothing to the row
        if (u < K - 1) node_gradient[intercept_of(j, u)] += upper_density / P;
        if (u > 0) node_gradient[intercept_of(j, u - 1)] -= lower_density / P;
        // The slope enters both ends as -a * theta, hence the factor -theta.
        node_gradient[slope_of(j)] += -theta * (upper_density - lower_density) / P;
      }
      // Written as a negation so that a NaN product is skipped too.
      if (!(product > 0.0)) continue;
      L += weights[q] * product;
      // node_gradient holds derivatives of the log product; multiplying by the product turns them
      // into derivatives of the product itself. The division by L below gives those of log L.
      for (int i = 0; i < n; ++i) row_gradient[i] += weights[q] * product * node_gradient[i];
    }
    total += pattern.frequency * std::log(L);
    if (gradient != nullptr)
      for (int i = 0; i < n; ++i) (*gradient)[i] += pattern.frequency * row_gradient[i] / L;
  }
  return total;
}

// Expects a used pattern, because loglik skips the others and the result would be exp(0) = 1. The
// one-node rule is only a cheap start, replaced by this object's nodes and weights.
double Reference::pattern_probability(const std::vector<double> &x, int r) const {
  Reference single(levels, {patterns[r]}, common_slope, 1);
  single.nodes = nodes;
  single.weights = weights;
  single.patterns[0].frequency = 1.0;
  return std::exp(single.loglik(x));
}

// Observed information: the negative Hessian by central differences of the analytic gradient, at
// two loglik calls per parameter. The step grows with the parameter, 1e-5 up to magnitude 1 and
// 3e-5 at 3.
std::vector<double> Reference::information(const std::vector<double> &x) const {
  const int n = parameter_count();
  std::vector<double> info(static_cast<size_t>(n) * n);
  std::vector<double> plus, minus;
  for (int i = 0; i < n; ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(x[i]));
    std::vector<double> y = x;
    y[i] = x[i] + h;
    loglik(y, &plus);
    y[i] = x[i] - h;
    loglik(y, &minus);
    for (int k = 0; k < n; ++k) info[static_cast<size_t>(i) * n + k] = -(plus[k] - minus[k]) / (2.0 * h);
  }
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < i; ++k) {
      // Differencing errors make the two halves differ slightly; averaging makes the matrix
      // exactly symmetric, so its row order here and Eigen's column order read the same.
      const double mean = 0.5 * (info[i * n + k] + info[k * n + i]);
      info[i * n + k] = info[k * n + i] = mean;
    }
  return info;
}

std::vector<double> Reference::covariance(const std::vector<double> &x) const {
  const int n = parameter_count();
  const std::vector<double> info = information(x);
  Eigen::MatrixXd I = Eigen::Map<const Eigen::MatrixXd>(info.data(), n, n);
  Eigen::MatrixXd C = I.inverse();
  return std::vector<double>(C.data(), C.data() + static_cast<size_t>(n) * n);
}

// Returns the last accepted point, whether the largest gradient element fell below the tolerance
// or the 500 iterations ran out.
std::vector<double> Reference::maximize(std::vector<double> x, double tolerance) const {
  // Newton-Raphson damped in the Levenberg-Marquardt way: the information plus
  // lambda times the magnitude of its diagonal, lambda shrinking after each gain and growing after
  // each loss, so that the steps stay ascending far from the maximum.
  const int n = parameter_count();
  std::vector<double> g;
  double f = loglik(x, &g);
  double lambda = 1e-3;
  for (int iteration = 0; iteration < 500; ++iteration) {
    double largest = 0.0;
    for (double e : g) largest = std::max(largest, std::fabs(e));
    if (largest < tolerance) break;
    const std::vector<double> info = information(x);
    Eigen::MatrixXd I = Eigen::Map<const Eigen::MatrixXd>(info.data(), n, n);
    // The absolute value plus 1 keeps the added term positive even where the diagonal is zero or
    // negative.
    for (int i = 0; i < n; ++i) I(i, i) += lambda * (std::fabs(I(i, i)) + 1.0);
    Eigen::VectorXd step = I.ldlt().solve(Eigen::Map<const Eigen::VectorXd>(g.data(), n));
    // Steps of at most 0.5 in any coordinate keep clear of degenerate ridges.
    const double longest = step.cwiseAbs().maxCoeff();
    // The whole step is scaled, which keeps its direction: a longest element of 2 multiplies it by
    // 0.25.
    if (longest > 0.5) step *= 0.5 / longest;
    std::vector<double> y = x;
    for (int i = 0; i < n; ++i) y[i] += step(i);
    std::vector<double> gy;
    const double fy = loglik(y, &gy);
    // A non-finite likelihood counts as a loss. x, f and g then stay as they were, and the next
    // pass retries from the same point with a larger lambda.
    if (std::isfinite(fy) && fy >= f) {
      x = y;
      f = fy;
      g = gy;
      lambda = std::max(lambda / 10.0, 1e-12);
    } else {
      lambda *= 10.0;
    }
  }
  return x;
}

// Skips the heading line, then reads five categories and a frequency per row. A file that cannot
// be opened yields an empty vector rather than an error.
std::vector<Pattern> lsat6() {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/examples/data/lsat6.csv");
  std::string line;
  std::getline(in, line);
  std::vector<Pattern> patterns;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    Pattern p;
    for (int j = 0; j < 5 && std::getline(fields, field, ','); ++j) p.categories.push_back(std::stoi(field));
    std::getline(fields, field, ',');
    p.frequency = std::stod(field);
    patterns.push_back(p);
  }
  return patterns;
}

}  // namespace fittest
