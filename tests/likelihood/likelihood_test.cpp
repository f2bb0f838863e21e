// The objective and the likelihood passes against a direct sum over the patterns
// and the grid points written here, gradients and second derivatives against
// central differences of the objective, priors against their densities, and the
// passes at several thread counts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_state.h"
#include "engine/fit/grid_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/prepare/parameter_vector.h"
#include "engine/pass/pass_work_records.h"
#include "engine/numerics/quadrature_grid.h"
#include "host/modules/engine_modules.h"
#include "include/missing_values.h"
#include "platform/mod_minsolve.h"
#include "tests/starting_values/engine_fixture.h"

namespace {

using svtest::EngineFixture;
using svtest::Pattern;

// This is log(DBL_MIN) rounded to seven decimals. EmptyAndImpossiblePatterns compares against it
// within 1e-9 at a frequency of 3, so the digits matter: the full value of log(DBL_MIN) is about
// 3e-8 away and would move that sum by about 1e-7.
constexpr double LOG_UNDERFLOW = -708.3964185;

// For a very negative z the exponential overflows to infinity and the quotient is exactly 0, so z
// = -1000 gives 0 and not a tiny positive number; the impossible pattern below depends on that.
double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// Written with erfc and not as 1 minus an upper tail, which keeps relative accuracy when z is far
// below zero.
double phi_cdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// Parameters are entered in order; free ones are numbered first, fixed ones after.
struct Numbers {
  std::vector<double> free_values, fixed_values;
  std::vector<int32_t *> fixed_refs;
  std::vector<int32_t> *owner = nullptr;
  // Returns a token, not yet a parameter number. A free value gets its final index at once; a
  // fixed one gets -1, -2, ... because its place after the free values is unknown until the last
  // free one has been added.
  int32_t add(bool free, double value) {
    if (free) {
      free_values.push_back(value);
      return static_cast<int32_t>(free_values.size() - 1);
    }
    fixed_values.push_back(value);
    return -static_cast<int32_t>(fixed_values.size());  // resolved later
  }
  // Call it after the last add, since the result depends on the final count of free values. With 5
  // free values the second fixed one has token -2 and becomes 5 + 2 - 1 = 6; tokens of free values
  // pass through unchanged.
  int32_t resolve(int32_t token) const {
    return token >= 0 ? token : static_cast<int32_t>(free_values.size()) - token - 1;
  }
};

// The tests fill this by position, as in {2, 0, 3, 0.25, true}, so the order of the fields is part
// of its interface. The defaults give a guessing of 0 and a ceiling of 1, both fixed, which leaves
// the plain response curve.
struct ItemSpec {
  int categories;
  // 1 selects the normal distribution function in reference_item; other values select the logistic
  // one.
  int link;
  int response_model = 2;
  double guessing = 0.0;  // c; free when guessing_free
  bool guessing_free = false;
  double ceiling = 1.0;  // d; free when ceiling_free
  bool ceiling_free = false;
};

// A model, its data and every engine array the passes read.
struct Model {
  // The engine structures in here hold raw pointers into the vectors below. After build, change
  // the vectors element by element; one that grows or is replaced by a longer one must have its
  // pointer set again, and a copied Model would still point into its source.
  EngineFixture fx;
  int F = 1;
  std::vector<ItemSpec> specs;
  std::vector<int32_t> guessing, ceiling, intercepts, slopes, means, covs;
  std::vector<int> links;
  std::vector<double> estimates, gradient, previous, hessian;
  // Three arrays for each of two latent distributions: means, packed covariance and inverse.
  // Entries 0 to 2 back the current distribution, 3 to 5 the one of the E-step.
  std::vector<double> latent_arrays[6];
  EngineInstance instance{};
  Optimizer optimizer{};
  int free_count = 0;

  // Intercepts ascend from -0.8 in steps of 0.9 (the last of a cumulative item
  // unused), slopes 0.9, 0.6, ...; latent means and covariances as given.
  void build(const std::vector<ItemSpec> &items, int factors, const std::vector<Pattern> &patterns,
             const std::vector<double> &mean_values, const std::vector<double> &cov_values, bool latent_free,
             int q, bool partial_credit = false) {
    specs = items;
    F = factors;
    std::vector<int> levels;
    for (const ItemSpec &s : items) levels.push_back(s.categories);
    fx.set_items(levels, F);
    fx.set_patterns(patterns);
    for (size_t i = 0; i < items.size(); ++i) fx.items[i].response_model = items[i].response_model;
    fx.model.partial_credit_family = partial_credit ? 1 : 0;
    // Priors start switched off. The prior tests therefore set no_priors to 0 after build, not
    // before it.
    fx.model.no_priors = 1;
    Numbers numbers;
    for (size_t i = 0; i < items.size(); ++i) {
      const ItemSpec &s = items[i];
      // Numbers are handed out item by item in the order guessing, ceiling, intercepts, slopes,
      // with latent means and covariances after the last item. With two binary items, one factor
      // and nothing else free, item 0 has intercept 0 and slope 1, item 1 has intercept 2 and
      // slope 3.
      guessing.push_back(numbers.add(s.guessing_free, s.guessing));
      ceiling.push_back(numbers.add(s.ceiling_free, s.ceiling));
      // A cumulative item with K categories has K - 1 free intercepts. A partial credit item uses
      // K, but its first is fixed at 0. For K = 3 that gives -0.8 and 0.1 free with 1.0 fixed,
      // against 0 fixed with 0.1 and 0.7 free.
      const int used = partial_credit ? s.categories : s.categories - 1;
      // Unused intercepts get a number too, so an item occupies as many entries as it has
      // categories. reference_item relies on this when it finds an item's first intercept by
      // adding up category counts.
      for (int c = 0; c < s.categories; ++c) {
        const double value = partial_credit ? (c == 0 ? 0.0 : -0.5 + 0.6 * c) : -0.8 + 0.9 * c;
        intercepts.push_back(numbers.add(c < used && !(partial_credit && c == 0), value));
      }
      for (int f = 0; f < F; ++f) slopes.push_back(numbers.add(true, 0.9 - 0.3 * f + 0.1 * static_cast<int>(i)));
      links.push_back(s.link);
    }
    for (int f = 0; f < F; ++f) means.push_back(numbers.add(latent_free, mean_values[f]));
    // The covariance is a lower triangle packed by rows: for two factors the entries are (0,0),
    // (1,0), (1,1).
    for (int e = 0; e < F * (F + 1) / 2; ++e) covs.push_back(numbers.add(latent_free, cov_values[e]));
    // Runs after the last add, because a fixed token can be resolved only once the number of free
    // values is final.
    for (auto *v : {&guessing, &ceiling, &intercepts, &slopes, &means, &covs})
      for (int32_t &t : *v) t = numbers.resolve(t);
    free_count = static_cast<int>(numbers.free_values.size());
    estimates = numbers.free_values;
    estimates.insert(estimates.end(), numbers.fixed_values.begin(), numbers.fixed_values.end());
    gradient.assign(free_count, 0.0);
    // Packed lower triangle again: the entry for parameters i >= j is at i(i + 1)/2 + j.
    hessian.assign(static_cast<size_t>(free_count) * (free_count + 1) / 2, 0.0);
    // The E-step point starts equal to the current estimates; the EM test moves it away
    // afterwards.
    previous = estimates;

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
    m.free_latent_means = latent_free ? 1 : 0;
    m.free_latent_covariances = latent_free ? 1 : 0;
    m.free_parameter_count = free_count;
    m.parameter_count = static_cast<int>(estimates.size());

    ParamVectors &v = fx.state.param_vectors;
    v.free_count = free_count;
    v.count = static_cast<int>(estimates.size());
    v.estimates = estimates.data();
    v.previous = previous.data();
    v.gradient = gradient.data();
    v.hessian = hessian.data();
    attach_latent(&fx.state.latent, 0, mean_values, cov_values);
    attach_latent(&fx.state.estep_latent, 3, mean_values, cov_values);
    fx.state.latent_positive_definite = 1;

    // The grid and the records come last, once the model's numbers, counts and pointers are in
    // place. ASSERT_EQ compiles only in a function returning void, so build must stay void; a
    // failure here leaves build but not the test that called it.
    ASSERT_EQ(build_quadrature_grid(&fx.state, q), 0);
    ASSERT_EQ(allocate_pattern_and_score_records(&fx.state), 0);
    // evaluate_objective is given just the optimizer, so the engine state has to be reachable
    // through user_context. Both objects are members, and the chain of pointers holds as long as
    // the Model stays where it is.
    instance = EngineInstance{nullptr, &fx.state, nullptr, nullptr};
    optimizer.options.user_context = &instance;
  }

  // The values are copied into latent_arrays first, so that the pointers stored in the
  // distribution outlive the caller's vectors. They are set before check_latent_covariance
  // receives the distribution.
  void attach_latent(LatentDistribution *latent, int base, const std::vector<double> &mean_values,
                     const std::vector<double> &cov_values) {
    latent_arrays[base] = mean_values;
    latent_arrays[base + 1] = cov_values;
    latent_arrays[base + 2].assign(cov_values.size(), 0.0);
    latent->means = latent_arrays[base].data();
    latent->covariance = latent_arrays[base + 1].data();
    latent->inverse = latent_arrays[base + 2].data();
    check_latent_covariance(latent, F);
  }

  // Objective (the optimizer's) and, with gradient, the state's gradient.
  double objective(bool with_gradient, int *result = nullptr) {
    // The flag is cleared again after the call, so a gradient request does not carry over to a
    // later evaluation. The value returned is the optimizer's, which includes priors when they are
    // on; the one in param_vectors does not.
    fx.state.want_gradient = with_gradient ? 1 : 0;
    const int r = evaluate_objective(&optimizer);
    if (result != nullptr) *result = r;
    fx.state.want_gradient = 0;
    return optimizer.objective;
  }

  // Rows are addressed in the order of the patterns given to build. The number is copied out
  // before the row access is closed, so no pointer into the table is used afterwards.
  double pattern_probability(int row) const {
    RowTable *table = fx.state.pattern_table;
    table->open_row_access(table, 0);
    const double *r = static_cast<const double *>(table->fetch_row(table, row, 0));
    const double value = r[fx.state.row_layout.pattern_probability];
    table->close_row_access(table, 0);
    return value;
  }
};

// Probability of category k of item i at theta, from the model's definition.
double reference_item(const Model &m, const std::vector<double> &x, int i, int k, const double *theta) {
  // Takes the parameter vector as an argument instead of reading m.estimates, so the same model
  // can be evaluated at another point, as the EM test does with the previous estimates.
  const ItemSpec &s = m.specs[i];
  int offset = 0;
  for (int j = 0; j < i; ++j) offset += m.specs[j].categories;
  double sum = 0.0;
  for (int f = 0; f < m.F; ++f) sum += x[m.slopes[i * m.F + f]] * theta[f];
  const int K = s.categories;
  auto tau = [&](int j) { return x[m.intercepts[offset + j]]; };
  const double c = x[m.guessing[i]], d = x[m.ceiling[i]];
  if (m.fx.model.partial_credit_family) {
    double b = 0.0, total = 0.0, matched = 0.0;
    // Category weights are exp((j + 1) sum - b), with b the running sum of intercepts. The extra
    // factor exp(sum) is common to all weights and cancels in the ratio. For two categories, sum =
    // 1 and intercepts 0 and 0.1, the weights are exp(1) and exp(1.9), so category 1 has
    // probability 0.711.
    for (int j = 0; j < K; ++j) {
      b += tau(j);
      const double e = std::exp((j + 1) * sum - b);
      total += e;
      if (j == k) matched = e;
    }
    return c + (d - c) * matched / total;
  }
  auto G = [&](double z) { return s.link == 1 ? phi_cdf(z) : logistic(z); };
  // Guards the intercept lookups below: a category outside the item would read a neighbour's
  // intercept.
  if (k < 0 || k >= K) return 0.0;
  // The lowest category takes the mass above the ceiling and the highest takes the guessing mass,
  // so a binary item sums to 1. With c = 0.2, d = 1 and G = 0.5 the two are 0.4 and 0.6.
  if (k == 0) return 1.0 - d + (d - c) * G(tau(0) - sum);
  if (k == K - 1) return c + (d - c) * (1.0 - G(tau(K - 2) - sum));
  // An inner category is the difference of two neighbouring cumulative probabilities. It is
  // positive as long as the intercepts ascend, which the starting values of build ensure.
  return G(tau(k) - sum) - G(tau(k - 1) - sum);
}

// Normal density with mean and packed covariance (F = 1 or 2).
double latent_density(int F, const double *theta, const double *mean, const double *cov) {
  // One factor: cov[0] is a variance, not a standard deviation, hence the square roots.
  if (F == 1) {
    const double z = (theta[0] - mean[0]) / std::sqrt(cov[0]);
    return std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI * cov[0]);
  }
  // Two factors: the packed entries are the first variance, the covariance and the second
  // variance, and the 2 by 2 inverse is written out. The determinant must be positive, or the
  // square root below has no real value.
  const double a = cov[0], b = cov[1], c = cov[2], det = a * c - b * b;
  const double u = theta[0] - mean[0], v = theta[1] - mean[1];
  const double quad = (c * u * u - 2 * b * u * v + a * v * v) / det;
  return std::exp(-0.5 * quad) / (2 * M_PI * std::sqrt(det));
}

// sum_r w_r log sum_q omega_q (phi(z_q; mu, S) / phi(z_q; 0, I)) prod_j P_j(z_q).
double reference_loglik(const Model &m, const std::vector<double> &x, const std::vector<Pattern> &patterns) {
  // From the engine this takes the nodes and weights and nothing else that is computed. Agreement
  // with the engine therefore checks the item probabilities, latent densities and sums, but not
  // the accuracy of the grid itself.
  const QuadratureGrid &grid = *m.fx.state.quad_grid;
  const int F = m.F;
  std::vector<double> mean(F), cov(F * (F + 1) / 2), zero(F, 0.0), identity(F * (F + 1) / 2, 0.0);
  for (int f = 0; f < F; ++f) mean[f] = x[m.means[f]];
  for (size_t e = 0; e < cov.size(); ++e) cov[e] = x[m.covs[e]];
  // Diagonal positions of the packed triangle: 0 for one factor, 0 and 2 for two.
  for (int f = 0; f < F; ++f) identity[f * (f + 1) / 2 + f] = 1.0;
  double total = 0.0;
  for (const Pattern &pattern : patterns) {
    if (!pattern.used) continue;
    double L = 0.0;
    for (int q = 0; q < grid.point_count; ++q) {
      // Room for two factors, the same limit as in latent_density.
      double z[2];
      // index_grid holds one node index per factor for each point, so the one-dimensional node
      // list serves every dimension.
      for (int f = 0; f < F; ++f) z[f] = grid.nodes[grid.index_grid[q * F + f]];
      // The weights already stand for the standard normal, so each is multiplied by the ratio of
      // the model's density to the standard one. With mean 0 and identity covariance the ratio is
      // 1 and the weight is unchanged.
      double p = grid.product_weights[q] * latent_density(F, z, mean.data(), cov.data()) /
                 latent_density(F, z, zero.data(), identity.data());
      // A negative category is a missing response and contributes no factor. A row with nothing
      // answered keeps the sum of the weights, which is close to 1.
      for (size_t i = 0; i < pattern.categories.size(); ++i)
        if (pattern.categories[i] >= 0) p *= reference_item(m, x, static_cast<int>(i), pattern.categories[i], z);
      L += p;
    }
    // The floor replaces the logarithm when L is DBL_MIN or less, and it is multiplied by the
    // frequency like any other row.
    total += pattern.frequency * (L > DBL_MIN ? std::log(L) : LOG_UNDERFLOW);
  }
  return total;
}

// The engine's objective is minus the log likelihood divided by this total, so the tests multiply
// -objective by it before comparing. Rows not in use must be left out: mixed_patterns gives 23,
// not 24.
double total_frequency(const std::vector<Pattern> &patterns) {
  double N = 0.0;
  for (const Pattern &p : patterns)
    if (p.used) N += p.frequency;
  return N;
}

// Central differences of the objective in every free parameter.
std::vector<double> objective_gradient_fd(Model &m) {
  // The truncation error is of order h squared, 1e-12, and round-off about 1e-16 / h = 1e-10 for
  // an objective of order 1. Both lie well below the 1e-7 the tests allow.
  const double h = 1e-6;
  std::vector<double> g(m.free_count);
  for (int i = 0; i < m.free_count; ++i) {
    // The saved value is put back instead of adding and subtracting h, which could leave the last
    // bits changed for the parameters that follow. Writing the element is enough, because the
    // engine reads this same array.
    const double keep = m.estimates[i];
    m.estimates[i] = keep + h;
    const double up = m.objective(false);
    m.estimates[i] = keep - h;
    const double down = m.objective(false);
    m.estimates[i] = keep;
    g[i] = (up - down) / (2 * h);
  }
  return g;
}

// Made for four items with 2, 2, 3 and 2 categories. It includes two rows with a missing response
// and, at index 6, a row marked as not in use; the first test refers to that index directly.
std::vector<Pattern> mixed_patterns() {
  return {{{0, 1, 2, 1}, 3},  {{1, 1, 0, 0}, 2}, {{1, 0, 2, -1}, 4}, {{0, 0, 0, 0}, 1},
          {{1, 1, 2, 1}, 5},  {{-1, 1, 1, 0}, 2}, {{0, 1, 1, 1}, 1, 0, false}, {{1, 0, 1, 1}, 6}};
}

TEST(LoglikPass, MatchesADirectSumOverPatternsAndNodes) {
  // covs is packed like the model's covariance, so two factors need three numbers.
  struct Case {
    const char *what;
    int factors;
    int link;
    bool latent_free;
    std::vector<double> means, covs;
  };
  const Case cases[] = {
      {"one factor, logit", 1, 0, false, {0.0}, {1.0}},
      {"one factor, probit, free mean and variance", 1, 1, true, {0.3}, {1.4}},
      {"two factors, logit, free latent", 2, 0, true, {0.2, -0.1}, {1.2, 0.3, 0.8}},
  };
  for (const Case &cs : cases) {
    Model m;
    const auto patterns = mixed_patterns();
    m.build({{2, cs.link}, {2, cs.link}, {3, cs.link}, {2, cs.link}}, cs.factors, patterns, cs.means, cs.covs,
            cs.latent_free, cs.factors == 1 ? 21 : 11);
    int result = -1;
    const double objective = m.objective(false, &result);
    ASSERT_EQ(result, 0) << cs.what;
    const double expected = reference_loglik(m, m.estimates, patterns);
    // The tolerance is relative, since the sum grows with the number of responses.
    EXPECT_NEAR(-objective * total_frequency(patterns), expected, 1e-10 * std::fabs(expected)) << cs.what;
    EXPECT_EQ(m.optimizer.current.objective, objective);
    // Checked before any further evaluation, as the gradient and the differences below add calls.
    EXPECT_EQ(m.optimizer.objective_calls, 1);
    // The row not in use keeps the pattern probability read_data left.
    EXPECT_EQ(m.pattern_probability(6), 0.0);
    EXPECT_GT(m.pattern_probability(0), 0.0);

    m.objective(true);
    // Copied so that the evaluations made for the differences cannot alter the values being
    // checked.
    const std::vector<double> analytic = m.gradient;
    const std::vector<double> numeric = objective_gradient_fd(m);
    for (int i = 0; i < m.free_count; ++i)
      EXPECT_NEAR(analytic[i], numeric[i], 1e-7) << cs.what << " parameter " << i;
  }
}

TEST(LoglikPass, GradedAndPartialCreditItems) {
  // The rows reach both the lowest and the highest category of each item, as well as inner ones,
  // so each branch of the cumulative formula is used.
  const std::vector<Pattern> patterns = {{{0, 3, 2}, 2}, {{2, 1, 0}, 3}, {{3, 3, 1}, 1}, {{1, 0, 2}, 4}};
  for (bool partial_credit : {false, true}) {
    Model m;
    m.build({{4, 0}, {4, 0}, {3, 0}}, 1, patterns, {0.0}, {1.0}, false, 21, partial_credit);
    const double objective = m.objective(true);
    const double expected = reference_loglik(m, m.estimates, patterns);
    EXPECT_NEAR(-objective * total_frequency(patterns), expected, 1e-10 * std::fabs(expected));
    const std::vector<double> analytic = m.gradient;
    const std::vector<double> numeric = objective_gradient_fd(m);
    for (int i = 0; i < m.free_count; ++i)
      EXPECT_NEAR(analytic[i], numeric[i], 1e-7) << (partial_credit ? "partial credit " : "graded ") << i;
  }
}

TEST(LoglikPass, EmptyAndImpossiblePatterns) {
  // Row 1 answers nothing: its likelihood is the integral of the latent density.
  // Item 0's intercept sits so far down that its category 0 has probability 0 at
  // every node, so row 2 has L = 0 and adds the floor of the logarithm.
  const std::vector<Pattern> patterns = {{{1, 1}, 2}, {{-1, -1}, 1}, {{0, 1}, 3}};
  Model m;
  m.build({{2, 0}, {2, 0}}, 1, patterns, {0.0}, {1.0}, false, 15);
  // Changed after build, in the array the engine reads. The cumulative probability is then
  // logistic(-1000 - slope * z), which is exactly 0 at every node, not merely small.
  m.estimates[m.intercepts[0]] = -1000.0;
  m.objective(true);
  EXPECT_NEAR(m.pattern_probability(1), 1.0, 1e-13);
  EXPECT_EQ(m.pattern_probability(2), 0.0);
  const double N = total_frequency(patterns);
  const double expected = reference_loglik(m, m.estimates, patterns);
  // Checks the reference itself first: row 1 adds log(1) = 0, so what remains is row 0 plus three
  // times the floor, row 2 having frequency 3.
  EXPECT_NEAR(expected, reference_loglik(m, m.estimates, {patterns[0]}) + 3 * LOG_UNDERFLOW, 1e-9);
  EXPECT_NEAR(-m.fx.state.param_vectors.objective * N, expected, 1e-9);
  // A row with L = 0 must not bring a division by zero into the gradient.
  for (double g : m.gradient) EXPECT_TRUE(std::isfinite(g));
}

TEST(LoglikPass, SameResultsAtEveryThreadCount) {
  const auto patterns = svtest::random_patterns(6, 3, 400, 17);
  auto run = [&](int threads, std::vector<double> *gradient) {
    // Set before build, so the records allocated there and the pass that follows work with the
    // same thread count. Each run has its own Model and carries nothing over from the one before.
    vekhost::set_pass_threads(threads);
    Model m;
    m.build(std::vector<ItemSpec>(6, ItemSpec{3, 0}), 2, patterns, {0.0, 0.0}, {1.0, 0.2, 1.0}, true, 7);
    const double value = m.objective(true);
    *gradient = m.gradient;
    return value;
  };
  std::vector<double> g1, g1_again, g4;
  const double one = run(1, &g1);
  const double one_again = run(1, &g1_again);
  const double four = run(4, &g4);
  // Undoes the setting made by the runs, so later tests do not inherit four threads.
  vekhost::set_pass_threads(0);
  // Compares bits, not values within a tolerance. Floating-point addition depends on its order, so
  // the sums must be grouped in the same way whatever the number of threads.
  EXPECT_EQ(std::memcmp(&one, &one_again, sizeof one), 0);
  EXPECT_EQ(std::memcmp(g1.data(), g1_again.data(), g1.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(&four, &one, sizeof one), 0);
  EXPECT_EQ(std::memcmp(g4.data(), g1.data(), g1.size() * sizeof(double)), 0);
}

TEST(LoglikPass, MoreWorkersThanRecordsFailTheEvaluation) {
  // Records for one worker, fewer than the pass over 40 rows has: the workers
  // without one must not drop their rows.
  const auto patterns = svtest::random_patterns(3, 2, 40, 5);
  Model m;
  m.build(std::vector<ItemSpec>(3, ItemSpec{2, 0}), 1, patterns, {0.0}, {1.0}, false, 9);
  // The test means something only if more than one record was allocated; otherwise setting the
  // count to 1 changes nothing.
  ASSERT_GT(m.fx.state.node_work_count, 1);
  m.fx.state.node_work_count = 1;
  int result = 0;
  const double value = m.objective(false, &result);
  // The failure has to show in both places: a nonzero result and a missing objective, not a
  // likelihood over part of the rows.
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(is_missing(value));
}

TEST(LoglikPass, DrivesTheAutomaticPointChoice) {
  // The point choice runs this pass with its own job; the count it keeps is the
  // one before the log likelihood settled, checked here with the direct sum.
  const auto patterns = mixed_patterns();
  Model m;
  m.build({{2, 0}, {2, 0}, {3, 0}, {2, 0}}, 1, patterns, {0.0}, {1.0}, false, 3);
  ModelBlock &model = m.fx.model;
  model.quadrature_min = 3;
  model.quadrature_max = 51;
  model.quadrature_step = 6;
  model.quadrature_tolerance = 1e-7;
  ASSERT_EQ(choose_quadrature_points(&m.instance), 0);
  // The count and its likelihood are taken now, because the grid builds below replace the grid
  // that reference_loglik reads.
  const int kept = m.fx.state.quad_grid->points_per_dimension;
  const double at_kept = reference_loglik(m, m.estimates, patterns);
  // Next count in the sequence: 9 leads to 11, and 11 leads to 17.
  const int next = kept <= 10 ? kept + 2 : kept + 6;
  ASSERT_EQ(build_quadrature_grid(&m.fx.state, next), 0);
  const double at_next = reference_loglik(m, m.estimates, patterns);
  // One more step changes the log likelihood by less than the tolerance, so the kept count was
  // enough.
  EXPECT_LT(std::fabs((at_kept - at_next) / at_next), 1e-7);
  // Counts run 3, 5, ..., 11, then up by the step of 6.
  ASSERT_GT(kept, 3);
  // Previous count in the sequence: 23 goes back to 17, 17 to 11 and 11 to 9. The assertion above
  // makes sure that a previous count exists.
  const int before = kept - 6 >= 11 ? kept - 6 : kept - 2;
  ASSERT_EQ(build_quadrature_grid(&m.fx.state, before), 0);
  // The step into the kept count still changed the value by at least the tolerance, so a smaller
  // count would have stopped too early.
  EXPECT_GE(std::fabs((reference_loglik(m, m.estimates, patterns) - at_kept) / at_kept), 1e-7);
}

TEST(PassMerges, VectorAddSumsWholeAccumulatorsInWorkerOrder) {
  // A pass whose worker counts its rows and sums their frequencies and squares:
  // the merged accumulator holds the totals at any thread count.
  const auto patterns = svtest::random_patterns(2, 2, 101, 9);
  // The totals are compared with EXPECT_EQ, so the sums must be exact in a double whatever the
  // order, as they are for moderate whole numbers.
  double expected[3] = {0.0, 0.0, 0.0};
  for (const Pattern &p : patterns) {
    expected[0] += 1.0;
    expected[1] += p.frequency;
    expected[2] += p.frequency * p.frequency;
  }
  // 101 rows do not divide evenly by 3 or 8, so the workers cannot all have equal shares.
  for (int threads : {1, 3, 8}) {
    vekhost::set_pass_threads(threads);
    EngineFixture fx;
    fx.set_items({2, 2});
    fx.set_patterns(patterns);
    RowPassJob job{};
    job.accumulator_bytes = 3 * sizeof(double);
    job.context = &fx.state;
    job.module = reinterpret_cast<RowpassModule *>(fx.state.rowpass);
    // The job holds the address of the table pointer, not the table, which is why the worker
    // dereferences it once more.
    job.table_holder_2 = &fx.state.pattern_table;
    job.table_holder_2_used = 1;
    // The lambda captures nothing. What it needs is reached from the head of its accumulator: the
    // state through the context, the table through the job, and its reader through the worker
    // index. It adds without clearing first and so relies on accumulators that start at zero.
    job.worker = [](void *accumulator) {
      RowPassAccumulatorHead *head = rowpass_accumulator_head(accumulator);
      auto *state = static_cast<EngineState *>(head->context);
      RowTable *table = *head->worker->job->table_holder_2;
      RowReader *reader = table->get_reader(table, head->worker->worker_index);
      auto *a = static_cast<double *>(accumulator);
      reader->reader_open(reader, 1);
      for (auto *row = static_cast<const double *>(reader->reader_next(reader, 0)); row != nullptr;
           row = static_cast<const double *>(reader->reader_next(reader, 0))) {
        const double f = row[state->row_layout.frequency];
        a[0] += 1.0;
        a[1] += f;
        a[2] += f * f;
      }
      reader->reader_close(reader, 0);
    };
    job.merge = merge_vector_add;
    ASSERT_EQ(job.module->run_pass(&job), ROWPASS_OK);
    // The merged totals are read before end_pass is called on the job.
    const auto *merged = static_cast<const double *>(job.merged_result);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(merged[k], expected[k]) << threads << " threads, entry " << k;
    job.module->end_pass(&job);
  }
  vekhost::set_pass_threads(0);
}

TEST(LoglikPass, SeveralGroupsUseTheirOwnCategoriesAndLatentDistribution) {
  // Item 0 has pooled categories 0, 1, 2; group 1 lacks category 1, so its
  // response code 2 is its own category 1 under its own intercept.
  Model m;
  const std::vector<Pattern> patterns = {{{0, 1}, 3, 0}, {{2, 0}, 2, 0}, {{1, 1}, 4, 0},
                                         {{2, 1}, 5, 1}, {{0, 0}, 2, 1}, {{2, 0}, 1, 1}};
  m.fx.set_items({3, 2}, 1);
  // One list per group and item of the pooled categories that occur there; {0, 2} for item 0 is
  // the group that lacks category 1.
  m.fx.set_groups({{{0, 1, 2}, {0, 1}}, {{0, 2}, {0, 1}}});
  m.build({{3, 0}, {2, 0}}, 1, patterns, {0.0}, {1.0}, true, 21);
  // Group parameter numbers: shared slopes and item 1's intercept; item 0 has
  // intercepts (0, 1) in group 0 and one intercept of its own (free) in group 1.
  const int n = m.free_count;
  std::vector<double> x = m.estimates;
  // Append group 1's intercept and latent mean/variance as further free numbers
  // by rebuilding the vector: free ones first.
  std::vector<double> values(x.begin(), x.begin() + n);
  // Build gave 7 free numbers: two intercepts and a slope for item 0, an intercept and a slope for
  // item 1, a mean and a variance. The new ones are therefore 7, 8 and 9.
  const int32_t g1_tau = n, g1_mean = n + 1, g1_var = n + 2;
  values.push_back(-0.2);
  values.push_back(0.5);
  values.push_back(0.7);
  const int shift = 3;
  for (int j = n; j < static_cast<int>(x.size()); ++j) values.push_back(x[j]);
  // Free numbers stay and fixed ones move up by three to make room. Item 0's guessing, the first
  // fixed value, goes from 7 to 10.
  auto moved = [&](int32_t number) { return number < n ? number : number + shift; };
  m.free_count = n + shift;
  m.estimates = values;
  m.gradient.assign(m.free_count, 0.0);
  std::vector<int32_t> g0_item0_tau = {moved(m.intercepts[0]), moved(m.intercepts[1])};
  // In group 1 item 0 has two categories: its own free intercept, then the fixed and unused entry
  // that a cumulative item keeps last.
  std::vector<int32_t> g1_item0_tau = {g1_tau, moved(m.intercepts[2])};
  std::vector<int32_t> item1_tau = {moved(m.intercepts[3]), moved(m.intercepts[4])};
  std::vector<int32_t> slope0 = {moved(m.slopes[0])}, slope1 = {moved(m.slopes[1])};
  std::vector<int32_t> guessing = {moved(m.guessing[0]), moved(m.guessing[1])};
  std::vector<int32_t> ceiling = {moved(m.ceiling[0]), moved(m.ceiling[1])};
  std::vector<int32_t> mean0 = {moved(m.means[0])}, cov0 = {moved(m.covs[0])}, mean1 = {g1_mean}, cov1 = {g1_var};
  // Item 1's numbers appear in both groups, so its parameters collect gradient from all rows,
  // while item 0's intercepts are separate. These arrays are declared outside the loop because the
  // group records keep pointers into them.
  std::vector<int32_t *> intercept_rows[2] = {{g0_item0_tau.data(), item1_tau.data()},
                                              {g1_item0_tau.data(), item1_tau.data()}};
  std::vector<int32_t *> slope_rows = {slope0.data(), slope1.data()};
  std::vector<double> latent1[3] = {{0.5}, {0.7}, {0.0}};
  for (int g = 0; g < 2; ++g) {
    GroupRecord &record = m.fx.groups[g];
    record.intercept_numbers = intercept_rows[g].data();
    record.slope_numbers = slope_rows.data();
    record.guessing_numbers = guessing.data();
    record.ceiling_numbers = ceiling.data();
    record.mean_numbers = g == 0 ? mean0.data() : mean1.data();
    record.cov_numbers = g == 0 ? cov0.data() : cov1.data();
    GroupWork &work = m.fx.state.groups[g];
    LatentDistribution &latent = work.latent;
    if (g == 0) {
      // Copies the pointers, so group 0 shares the arrays of the state's own distribution.
      latent = m.fx.state.latent;
    } else {
      latent.means = latent1[0].data();
      latent.covariance = latent1[1].data();
      latent.inverse = latent1[2].data();
    }
  }
  ParamVectors &v = m.fx.state.param_vectors;
  v.free_count = m.free_count;
  v.count = static_cast<int>(m.estimates.size());
  // The vectors were replaced by longer ones above, so the pointers stored by build no longer
  // apply and must be set again before the next evaluation.
  v.estimates = m.estimates.data();
  v.gradient = m.gradient.data();
  m.fx.model.free_parameter_count = m.free_count;
  // Allocated a second time because the number of free parameters has grown from 7 to 10 since
  // build.
  ASSERT_EQ(allocate_pattern_and_score_records(&m.fx.state), 0);

  m.objective(true);
  // Direct sum with each group's categories, intercepts and latent normal.
  const QuadratureGrid &grid = *m.fx.state.quad_grid;
  const std::vector<double> &e = m.estimates;
  double expected = 0.0;
  for (const Pattern &p : patterns) {
    const double mu = p.group == 0 ? e[mean0[0]] : e[g1_mean];
    const double var = p.group == 0 ? e[cov0[0]] : e[g1_var];
    double L = 0.0;
    for (int q = 0; q < grid.point_count; ++q) {
      // With one factor the points are the nodes themselves, so index_grid is not needed.
      const double z = grid.nodes[q];
      const double zero = 0.0, one = 1.0;
      double value =
          grid.product_weights[q] * latent_density(1, &z, &mu, &var) / latent_density(1, &z, &zero, &one);
      // Item 0.
      const double s0 = e[slope0[0]] * z;
      const int c0 = p.categories[0];
      if (p.group == 0) {
        const double t0 = e[g0_item0_tau[0]], t1 = e[g0_item0_tau[1]];
        value *= c0 == 0 ? logistic(t0 - s0) : c0 == 1 ? logistic(t1 - s0) - logistic(t0 - s0) : 1 - logistic(t1 - s0);
      } else {
        const double t = e[g1_item0_tau[0]];
        // Group 1's response code 2 lands here: above its single intercept, as the upper of two
        // categories.
        value *= c0 == 0 ? logistic(t - s0) : 1 - logistic(t - s0);
      }
      const double s1 = e[slope1[0]] * z, t = e[item1_tau[0]];
      value *= p.categories[1] == 0 ? logistic(t - s1) : 1 - logistic(t - s1);
      L += value;
    }
    expected += p.frequency * std::log(L);
  }
  EXPECT_NEAR(-m.fx.state.param_vectors.objective * total_frequency(patterns), expected, 1e-10 * std::fabs(expected));
  const std::vector<double> analytic = m.gradient;
  const std::vector<double> numeric = objective_gradient_fd(m);
  for (int i = 0; i < m.free_count; ++i) EXPECT_NEAR(analytic[i], numeric[i], 1e-7) << "parameter " << i;
}

TEST(Objective, LatentCovarianceNotPositiveDefiniteFailsBeforeAnyPass) {
  Model m;
  const auto patterns = mixed_patterns();
  m.build({{2, 0}, {2, 0}, {3, 0}, {2, 0}}, 1, patterns, {0.0}, {1.0}, true, 11);
  // The model is built with a valid variance and spoiled afterwards, so it is the evaluation that
  // has to detect it from the estimates.
  m.estimates[m.covs[0]] = -0.5;
  int result = 0;
  const double value = m.objective(false, &result);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(is_missing(value));
  // A failed evaluation still counts as a call.
  EXPECT_EQ(m.optimizer.objective_calls, 1);
  EXPECT_EQ(m.fx.state.latent_positive_definite, 0);
  EXPECT_EQ(m.pattern_probability(0), 0.0);  // no pass ran
}

TEST(Objective, PriorsOnGuessingCeilingAndSlope) {
  // Item 0 is THREEP with a free guessing parameter; item 1 is TWOP with its
  // guessing fixed at 0.2 (prior in the objective, not in the gradient).
  const std::vector<Pattern> patterns = {{{0, 1}, 3}, {{1, 1}, 4}, {{1, 0}, 2}};
  Model m;
  m.build({{2, 0, 3, 0.25, true}, {2, 0, 2, 0.2, false}}, 1, patterns, {0.0}, {1.0}, false, 15);
  m.fx.model.no_priors = 0;
  std::vector<double> prior_values[6];
  // Pairs of location and size for guessing and ceiling, and mean and variance for the slope. A
  // guessing prior of 0.2 and 20 is Beta(0.2 * 20, 0.8 * 20) = Beta(4, 16), whose kernel has
  // exponents 3 and 15.
  const double defaults[6] = {0.2, 20.0, 0.9, 20.0, 0.1, 2.0};
  for (int k = 0; k < 6; ++k) {
    prior_values[k].assign(2, defaults[k]);
    m.fx.model.priors[k] = prior_values[k].data();
  }
  const double N = total_frequency(patterns);
  const double with_priors = m.objective(true);
  const std::vector<double> analytic = m.gradient;
  // Beta(4, 16) log density kernels of both guessing values and the normal
  // N(0.1, 2) kernel of item 0's slope only (item 1 is TWOP).
  auto beta_kernel = [](double c) { return 3.0 * std::log(c) + 15.0 * std::log(1.0 - c); };
  const double s = m.estimates[m.slopes[0]];
  // The slope's variance is 2, so the square is divided by 2 * 2 = 4. Normalising constants are
  // left out, and the comparison holds only if the engine leaves them out as well.
  const double log_prior = beta_kernel(0.25) + beta_kernel(0.2) - (s - 0.1) * (s - 0.1) / 4.0;
  const double expected = -reference_loglik(m, m.estimates, patterns) / N - log_prior / N;
  EXPECT_NEAR(with_priors, expected, 1e-12);
  // The objective value used for the log likelihood stays free of priors.
  EXPECT_NEAR(m.fx.state.param_vectors.objective, -reference_loglik(m, m.estimates, patterns) / N, 1e-12);
  // These differences include the priors. Item 1's fixed guessing adds a constant, which cancels
  // between the two evaluations.
  const std::vector<double> numeric = objective_gradient_fd(m);
  for (int i = 0; i < m.free_count; ++i) EXPECT_NEAR(analytic[i], numeric[i], 1e-7) << "parameter " << i;

  // A guessing value on the boundary fails the evaluation while priors are on.
  m.estimates[m.guessing[0]] = 0.0;
  int result = 0;
  EXPECT_TRUE(is_missing(m.objective(false, &result)));
  EXPECT_EQ(result, 1);
  m.fx.model.no_priors = 1;
  EXPECT_FALSE(is_missing(m.objective(false, &result)));
  EXPECT_EQ(result, 0);
}

TEST(Objective, FourParameterItemWithTwoFactorsHasAPriorOnItsFirstSlopeOnly) {
  const std::vector<Pattern> patterns = {{{0, 1}, 3}, {{1, 1}, 4}, {{1, 0}, 2}};
  Model m;
  m.build({{2, 0, 4, 0.15, true, 0.85, true}, {2, 0}}, 2, patterns, {0.0, 0.0}, {1.0, 0.0, 1.0}, false, 9);
  // No per-item prior arrays: every item takes the procedure's values.
  const double defaults[6] = {0.2, 20.0, 0.9, 20.0, 0.0, 1.0};
  for (int k = 0; k < 6; ++k) m.fx.model.prior_options[k] = defaults[k];
  const double N = total_frequency(patterns);
  // Must come before priors are switched on, since it serves as the baseline from which the prior
  // part is measured.
  const double without = m.objective(false);
  m.fx.model.no_priors = 0;
  const double with_priors = m.objective(true);
  const std::vector<double> analytic = m.gradient;
  // Defaults: guessing Beta(4, 16), ceiling Beta(18, 2), first slope N(0, 1).
  const double c = m.estimates[m.guessing[0]], d = m.estimates[m.ceiling[0]], s = m.estimates[m.slopes[0]];
  // Only item 0 adds terms, and of its two slopes only the first. Beta(18, 2) comes from 0.9 * 20
  // and 0.1 * 20, giving the exponents 17 and 1.
  const double log_prior =
      3.0 * std::log(c) + 15.0 * std::log(1.0 - c) + 17.0 * std::log(d) + 1.0 * std::log(1.0 - d) - s * s / 2.0;
  EXPECT_NEAR(with_priors, without - log_prior / N, 1e-12);
  const std::vector<double> numeric = objective_gradient_fd(m);
  for (int i = 0; i < m.free_count; ++i) EXPECT_NEAR(analytic[i], numeric[i], 1e-7) << "parameter " << i;
}

TEST(EmPass, QAndItsDerivativesMatchCentralDifferences) {
  // a[0] is the observed log likelihood at the previous estimates; a[1] is Q at
  // the current ones, whose gradient and packed Hessian the pass also gives.
  struct Case {
    const char *what;
    int factors;
    bool latent_free;
    std::vector<double> means, covs;
    bool guessing_free;
    bool partial_credit = false;
  };
  const Case cases[] = {
      {"one factor, fixed latent, free guessing", 1, false, {0.0}, {1.0}, true},
      {"one factor, free mean and variance", 1, true, {0.2}, {1.3}, false},
      {"two factors, free latent", 2, true, {0.1, -0.2}, {1.1, 0.25, 0.9}, false},
      {"partial credit, free mean and variance", 1, true, {-0.1}, {0.9}, false, true},
  };
  for (const Case &cs : cases) {
    Model m;
    const auto patterns = mixed_patterns();
    m.build({{2, 0, 3, 0.2, cs.guessing_free}, {2, 1}, {3, 0}, {2, 0}}, cs.factors, patterns, cs.means, cs.covs,
            cs.latent_free, cs.factors == 1 ? 15 : 7, cs.partial_credit);
    m.fx.state.em_mode = 1;
    // The E-step point: the current estimates moved a little.
    for (int i = 0; i < m.free_count; ++i) m.previous[i] = m.estimates[i] + 0.05 * ((i % 3) - 1);
    if (cs.guessing_free) m.previous[m.guessing[0]] = 0.22;
    // build filled the E-step distribution from the starting values; it has to follow the previous
    // estimates just changed.
    ASSERT_EQ(rebuild_latent_distribution(&m.fx.state, true), 0);
    auto q_value = [&](bool gradient, bool hessian) {
      m.fx.state.want_gradient = gradient;
      m.fx.state.want_hessian = hessian;
      // EXPECT and not ASSERT, because the lambda returns a value and ASSERT needs a void
      // function.
      EXPECT_EQ(evaluate_objective(&m.optimizer), 0);
      m.fx.state.want_gradient = m.fx.state.want_hessian = 0;
      return m.optimizer.objective;
    };
    q_value(true, true);
    const std::vector<double> gradient = m.gradient, hessian = m.hessian;
    const double N = total_frequency(patterns);
    const std::vector<double> current = m.estimates;
    m.estimates = m.previous;
    const double observed = reference_loglik(m, m.previous, patterns);
    m.estimates = current;
    // In EM mode the two objectives differ: param_vectors holds the observed log likelihood at the
    // previous estimates, while the optimizer's value is the one differentiated below.
    EXPECT_NEAR(-m.fx.state.param_vectors.objective * N, observed, 1e-10 * std::fabs(observed)) << cs.what;

    const double h = 1e-5;
    for (int i = 0; i < m.free_count; ++i) {
      const double keep = m.estimates[i];
      m.estimates[i] = keep + h;
      const double up = q_value(false, false);
      // The Hessian is checked against differences of the gradient. A second difference of the
      // objective would divide round-off by h squared, 1e-10, and lose the accuracy needed here.
      q_value(true, false);
      const std::vector<double> g_up = m.gradient;
      m.estimates[i] = keep - h;
      const double down = q_value(false, false);
      q_value(true, false);
      const std::vector<double> g_down = m.gradient;
      m.estimates[i] = keep;
      EXPECT_NEAR(gradient[i], (up - down) / (2 * h), 1e-7) << cs.what << " gradient " << i;
      // Only the lower triangle is stored; the pair (2, 1) is at 2 * 3 / 2 + 1 = 4.
      for (int j = 0; j <= i; ++j)
        EXPECT_NEAR(hessian[i * (i + 1) / 2 + j], (g_up[j] - g_down[j]) / (2 * h), 2e-6)
            << cs.what << " hessian (" << i << "," << j << ")";
    }
  }
}

TEST(AdaptiveTransform, MovedGridIntegratesTheSameLikelihood) {
  // With many points the grid centred at a row's mode with its factor gives the
  // same integral as the standard grid; two factors check the triangular factor.
  struct Case {
    int factors;
    std::vector<double> mode, factor;
    double jacobian;
    int points;
  };
  // The factor is a packed lower triangle, and the jacobian must be its determinant, the product
  // of the diagonal: 0.8 * 0.6 for two factors. A mismatch would scale every row's likelihood.
  const Case cases[] = {{1, {0.4}, {0.7}, 0.7, 41}, {2, {0.3, -0.5}, {0.8, 0.3, 0.6}, 0.8 * 0.6, 41}};
  for (const Case &cs : cases) {
    const std::vector<Pattern> patterns = {{{0, 1, 1}, 2}, {{1, 1, 0}, 3}};
    Model plain, moved;
    const std::vector<double> means(cs.factors, 0.0);
    const std::vector<double> covs = cs.factors == 1 ? std::vector<double>{1.0} : std::vector<double>{1.0, 0.0, 1.0};
    plain.build({{2, 0}, {2, 0}, {2, 0}}, cs.factors, patterns, means, covs, false, cs.points);
    // Set before build, so that the allocation inside it already runs with these options.
    moved.fx.model.adaptive_quadrature = 1;
    moved.fx.model.compute_scores = 0;
    moved.build({{2, 0}, {2, 0}, {2, 0}}, cs.factors, patterns, means, covs, false, cs.points);
    // Give the rows their adaptive columns.
    RowLayout &layout = moved.fx.state.row_layout;
    const int F = cs.factors;
    // The new columns follow the existing ones. For two factors the mode takes base and base + 1,
    // the factor base + 2 to base + 4 and the jacobian base + 5, so the width becomes base + 6.
    const int base = layout.width;
    layout.score_block = base;
    layout.factor_matrix = base + F;
    layout.jacobian = base + F + F * (F + 1) / 2;
    // Rebuild the table with the extended rows.
    RowTable *old = moved.fx.state.pattern_table;
    auto *rowpass = reinterpret_cast<RowpassModule *>(moved.fx.state.rowpass);
    RowTableDesc descriptor{};
    layout.width = layout.jacobian + 1;
    descriptor.row_bytes = descriptor.stored_row_bytes = layout.width * static_cast<int32_t>(sizeof(double));
    RowTable *table = rowpass->create_row_table(rowpass, &descriptor);
    old->open_row_access(old, 0);
    for (int r = 0; r < old->row_count; ++r) {
      std::vector<double> row(layout.width, 0.0);
      // Copies the original columns only; the rest of the row is new and is filled below.
      std::memcpy(row.data(), old->fetch_row(old, r, 0), base * sizeof(double));
      for (int f = 0; f < F; ++f) row[layout.score_block + f] = cs.mode[f];
      for (size_t e = 0; e < cs.factor.size(); ++e) row[layout.factor_matrix + e] = cs.factor[e];
      row[layout.jacobian] = cs.jacobian;
      std::memcpy(table->row_buffer, row.data(), row.size() * sizeof(double));
      table->append_row(table, table->row_size, table->row_size);
    }
    old->close_row_access(old, 0);
    table->close_table(table);
    // destroy_table is given the address of the state's table pointer, so the new table may be
    // stored there only after this call.
    old->destroy_table(&moved.fx.state.pattern_table);
    moved.fx.state.pattern_table = table;

    const double expected = plain.objective(false);
    // The two grids use different nodes, so they agree only because 41 points make both integrals
    // nearly exact; with few points this tolerance would not hold.
    EXPECT_NEAR(moved.objective(false), expected, 1e-9 * std::fabs(expected)) << cs.factors << " factors";
  }
}

}  // namespace
