// The likelihood passes against the marginal log likelihood and the EM function Q
// written from the model's definition in tests/likelihood/pass_model.h, with exact
// derivatives by dual numbers: every response model and link, one and two factors,
// one and two groups, missing responses, frequencies and weights, free latent
// distributions and moved nodes, on each of the three ways through the rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "engine/fit/fit.h"
#include "engine/fit/fit_callbacks.h"
#include "engine/fit/optimizer_setup.h"
#include "engine/pass/likelihood.h"
#include "engine/pass/likelihood_rows.h"
#include "engine/pass/pass_layout.h"
#include "host/minsolve/minsolve_module.h"
#include "host/modules/engine_modules.h"
#include "tests/likelihood/pass_model.h"

namespace {

using passtest::GroupSpec;
using passtest::ItemSpec;
using passtest::ModelSpec;
using passtest::PassModel;
using passtest::RowSpec;

// Rows with pseudo-random codes (about one in eight missing), frequencies 1-4,
// weights 0.5-2, alternating groups, and modes and factors for moved nodes.
std::vector<RowSpec> make_rows(const ModelSpec &spec, int count, unsigned seed) {
  // The draws are taken in one fixed order, so an added, dropped or reordered draw changes
  // everything generated after it. Modes and factors are drawn for fixed-node specs too, although
  // only adaptive ones use them.
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const int G = static_cast<int>(spec.groups.size()), F = spec.factors;
  std::vector<RowSpec> rows;
  for (int r = 0; r < count; ++r) {
    RowSpec row;
    row.group = r % G;
    for (size_t j = 0; j < spec.items.size(); ++j) {
      // A null pointer means every category of the item occurs in this group. The size check lets
      // a list be shorter than the item list here, but item_probability indexes any non-empty list
      // by item, so a spec that fills it needs an entry for each item.
      const std::vector<int> *present =
          spec.groups[row.group].present.size() > j && !spec.groups[row.group].present[j].empty()
              ? &spec.groups[row.group].present[j]
              : nullptr;
      const int K = present != nullptr ? static_cast<int>(present->size()) : spec.items[j].categories;
      // Truncation gives a position from 0 to K - 1, for example 0.8 * 4 = 3.2 becomes 3.
      const int k = static_cast<int>(uniform(engine) * K);
      // The position is translated to the pooled code: with present {0, 2}, position 1 becomes
      // code 2. The category is drawn before the test for a missing answer, so a missing item uses
      // as many draws as an answered one.
      row.codes.push_back(uniform(engine) < 0.12 ? -1 : (present != nullptr ? (*present)[k] : k));
    }
    row.frequency = 1 + static_cast<int>(uniform(engine) * 4);
    row.weight = 0.5 + 1.5 * uniform(engine);
    for (int f = 0; f < F; ++f) row.mode.push_back(-0.8 + 1.6 * uniform(engine));
    // Packed by rows of the lower triangle, for two factors (0,0), (1,0), (1,1). The diagonal
    // starts at 0.4, so the factor stays invertible; the off-diagonal element lies between 0 and
    // 0.2.
    for (int f = 0; f < F; ++f)
      for (int e = 0; e <= f; ++e) row.factor.push_back(e == f ? 0.4 + 0.4 * uniform(engine) : 0.2 * uniform(engine));
    rows.push_back(row);
  }
  return rows;
}

// Zero means and an identity covariance, packed as 1, 0, 1 for two factors. Without a free latent
// distribution em_q writes the standard normal density out directly instead of reading the
// parameters, so a fixed group has to keep these values.
GroupSpec standard_group(int F) {
  GroupSpec g;
  g.means.assign(F, 0.0);
  for (int f = 0; f < F; ++f)
    for (int e = 0; e <= f; ++e) g.covariance.push_back(e == f ? 1.0 : 0.0);
  return g;
}

// The covariance is the packed lower triangle: variance, covariance, variance for two factors. It
// must be positive definite, because latent_density divides by the determinant and takes its root;
// {1.1, 0.25, 0.9} gives 0.99 - 0.0625 = 0.9275.
GroupSpec free_group(std::vector<double> means, std::vector<double> covariance) {
  GroupSpec g;
  g.means = std::move(means);
  g.covariance = std::move(covariance);
  g.latent_free = true;
  return g;
}

// The text in what is more than a label for failure messages. Several tests pick their cases by
// searching it for "2PL", "3PL", "two factors" or "moved nodes, one factor", so rewording a name
// can silently drop a case from a test.
struct Case {
  std::string what;
  ModelSpec spec;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  {
    ModelSpec s;
    s.items = {ItemSpec{2, 0}, ItemSpec{2, 0}, ItemSpec{2, 0}, ItemSpec{2, 0}};
    s.groups = {standard_group(1)};
    s.points = 21;
    all.push_back({"2PL logit", s});
  }
  {
    ModelSpec s;
    // The values follow the field order of ItemSpec: categories, link, response model, guessing
    // free and its value, then ceiling free and its value. Here that is a two-category probit item
    // with a free guessing parameter of 0.15 and the ceiling left at 1.
    ItemSpec three{2, 1, 3, true, 0.15};
    // With guessing 0.1 and ceiling 0.92 the upper category's probability runs from 0.1 to 0.92,
    // and the lower one's from 0.08 to 0.9.
    ItemSpec four{2, 1, 4, true, 0.1, true, 0.92};
    s.items = {three, four, ItemSpec{2, 1}, three};
    s.groups = {standard_group(1)};
    s.points = 15;
    s.weighted = true;
    all.push_back({"3PL and 4PL probit, weighted", s});
  }
  {
    ModelSpec s;
    ItemSpec four{2, 0, 4, true, 0.12, true, 0.9};
    s.items = {four, ItemSpec{2, 0}, four};
    s.groups = {free_group({0.2}, {1.3})};
    s.points = 17;
    all.push_back({"4PL logit, free mean and variance", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{4, 0, 5}, ItemSpec{3, 0, 5}, ItemSpec{4, 0, 5}, ItemSpec{2, 0}};
    s.groups = {free_group({0.1, -0.2}, {1.1, 0.25, 0.9})};
    s.factors = 2;
    s.points = 7;
    all.push_back({"graded logit, two factors, free latent", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{5, 1, 5}, ItemSpec{3, 1, 5}, ItemSpec{4, 1, 5}};
    s.groups = {standard_group(1)};
    s.points = 15;
    s.weighted = true;
    // The shared slope belongs to items with five and three categories, so its derivatives must
    // add up contributions from items of different shapes.
    s.common_slope = true;
    all.push_back({"graded probit, weighted, a common slope", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{4, 0, 8}, ItemSpec{3, 0, 8}, ItemSpec{2, 0, 8}, ItemSpec{4, 0, 8}};
    s.groups = {free_group({-0.1}, {0.9})};
    // This takes the branch of item_probability that ignores the link and reads an intercept for
    // every category, the last included. The cumulative branches read none beyond K - 2.
    s.partial_credit = true;
    s.points = 15;
    all.push_back({"generalized partial credit, free mean and variance", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{3, 0, 5}, ItemSpec{2, 0}, ItemSpec{3, 1, 5}};
    GroupSpec first = standard_group(1);
    // One free group is enough for em_q to use latent_density for both groups, so the fixed first
    // group is then evaluated from its own mean and variance entries.
    GroupSpec second = free_group({0.5}, {0.7});
    // In that group code 2 becomes position 1 of two, which is the last category, so its
    // probability comes from the single intercept at position 0.
    second.present = {{0, 2}, {}, {}};  // the second group lacks category 1 of item 0
    s.groups = {first, second};
    s.points = 15;
    s.common_slope = true;
    all.push_back({"two groups, a missing category, a common slope", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{2, 0}, ItemSpec{3, 0, 5}, ItemSpec{2, 1}};
    s.groups = {free_group({0.1, 0.0}, {1.0, 0.3, 1.2}), free_group({-0.2, 0.3}, {0.8, -0.1, 1.1})};
    s.factors = 2;
    s.points = 5;
    s.weighted = true;
    all.push_back({"two groups, two factors, weighted", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{2, 0}, ItemSpec{4, 0, 5}, ItemSpec{2, 1}, ItemSpec{3, 0, 5}};
    s.groups = {free_group({0.3}, {1.2})};
    s.adaptive = true;
    s.points = 9;
    all.push_back({"moved nodes, one factor, free latent", s});
  }
  {
    ModelSpec s;
    s.items = {ItemSpec{3, 0, 5}, ItemSpec{2, 0}, ItemSpec{2, 0}};
    // Moved nodes with a fixed latent distribution: the constant normal term of em_q is evaluated
    // at nodes that differ from row to row.
    s.groups = {standard_group(2)};
    s.factors = 2;
    s.adaptive = true;
    s.points = 5;
    all.push_back({"moved nodes, two factors", s});
  }
  return all;
}

// The ways through the rows: 2 tabulated terms, 1 terms per row, 0 node by node.
// Whatever the passes kept from the last way goes, so that the next evaluation
// takes the way asked for.
void take_way(PassModel &m, int way) {
  PassLayout *layout = m.fx.state.pass_layout;
  ASSERT_NE(layout, nullptr);
  // The flag must still be set on entry, and way 0 clears it. Callers therefore go through the
  // ways downwards and cannot come back from 0 on the same model. A failed assertion leaves only
  // this function, not the calling test.
  ASSERT_TRUE(layout->rows_fit);
  // Way 2 sets both flags, way 1 only rows_fit, and way 0 neither.
  layout->tables_fit = way >= 2 ? 1 : 0;
  layout->rows_fit = way >= 1 ? 1 : 0;
  layout->key.valid = 0;
  layout->em_valid = 0;
  layout->cache_valid = 0;
}

// The direct sum and its dual-number gradient are computed once per case, and each way is then
// held against the same numbers.
TEST(PassReference, LogLikelihoodAndGradientOnEveryWay) {
  for (const Case &c : cases()) {
    PassModel m(c.spec, make_rows(c.spec, 40, 7));
    if (!c.spec.adaptive) {
      // take_way sets tables_fit without asking whether the tables fit, so way 2 is a fair test
      // only if the layout had already allowed it.
      ASSERT_TRUE(m.fx.state.pass_layout->tables_fit) << c.what;
    }
    const double expected = m.loglik(m.x);
    const std::vector<double> gradient = m.gradient_of([&](const auto &v) { return m.loglik(v); });
    const double N = m.total_frequency();
    // Rows with moved nodes begin at way 1; the tabulated way is run only for fixed nodes.
    for (int way = c.spec.adaptive ? 1 : 2; way >= 0; --way) {
      const std::string what = c.what + ", way " + std::to_string(way);
      take_way(m, way);
      int result = -1;
      const double value = m.objective(true, false, &result);
      ASSERT_EQ(result, 0) << what;
      // The objective is minimized and scaled: it is minus the log likelihood divided by N. A log
      // likelihood of -120 with N = 60 appears as 2, hence the factor -N here and on the gradient.
      EXPECT_NEAR(-value * N, expected, 1e-12 * std::fabs(expected)) << what;
      std::vector<double> scaled(m.gradient);
      for (double &g : scaled) g *= -N;
      // The floor of 1e-3 keeps elements near zero from failing on rounding: one of size 1e-5 is
      // compared relative to 1e-3, which allows a difference of 1e-15.
      EXPECT_LT(passtest::largest_relative_difference(scaled, gradient, 1e-3), 1e-12) << what;
      // Objective alone gives the same value.
      EXPECT_EQ(m.objective(false), value) << what;
    }
  }
}

// Q depends on two points, the M-step point x and the E-step point previous. Only x is
// differentiated; the posterior weights from previous are plain doubles in em_q and stay constant.
TEST(PassReference, EmFunctionWithGradientAndSecondDerivatives) {
  for (const Case &c : cases()) {
    PassModel m(c.spec, make_rows(c.spec, 24, 11));
    m.fx.state.em_mode = 1;
    // The E-step point: the current estimates moved a little.
    for (int i = 0; i < m.free_count; ++i) m.previous[i] = m.x[i] + 0.04 * ((i % 3) - 1);
    // Has to follow the change of previous and come before the first evaluation, since the E-step
    // weights use the latent distributions built from that point.
    ASSERT_EQ(rebuild_latent_distribution(&m.fx.state, true), 0) << c.what;
    const double N = m.total_frequency();
    const double q = m.em_q(m.x, m.previous);
    // Taken at previous, not at x: the EM pass also leaves the observed log likelihood of the
    // E-step point in param_vectors.objective, which is checked below apart from the returned Q.
    const double observed = m.loglik(m.previous);
    const std::vector<double> gradient = m.gradient_of([&](const auto &v) { return m.em_q(v, m.previous); });
    // Each packed element needs its own evaluation of em_q, with the outer dual part seeded on one
    // parameter and the inner part on the other.
    const std::vector<double> hessian = m.hessian_of([&](const auto &v) { return m.em_q(v, m.previous); });
    for (int way = c.spec.adaptive ? 1 : 2; way >= 0; --way) {
      const std::string what = c.what + ", way " + std::to_string(way);
      take_way(m, way);
      int result = -1;
      const double value = m.objective(true, true, &result);
      ASSERT_EQ(result, 0) << what;
      EXPECT_NEAR(-value * N, q, 1e-12 * std::fabs(q)) << what;
      EXPECT_NEAR(-m.fx.state.param_vectors.objective * N, observed, 1e-12 * std::fabs(observed)) << what;
      std::vector<double> scaled(m.gradient);
      for (double &g : scaled) g *= -N;
      EXPECT_LT(passtest::largest_relative_difference(scaled, gradient, 1e-3), 1e-12) << what;
      std::vector<double> scaled_hessian(m.hessian);
      for (double &h : scaled_hessian) h *= -N;
      EXPECT_LT(passtest::largest_relative_difference(scaled_hessian, hessian, 1e-3), 1e-11) << what;
    }
  }
}

TEST(PassReference, GradientAfterTheObjectiveComesFromTheSamePass) {
  // An optimizer that asks for gradients gets them from the objective's pass; rows
  // written since (a moved node) make the next call run a pass again.
  for (const Case &c : cases()) {
    PassModel m(c.spec, make_rows(c.spec, 20, 3));
    // Set before the first evaluation, because the objective's own pass is where the gradient has
    // to be gathered.
    m.optimizer.callbacks.gradient = fit_gradient_callback;
    m.optimizer.options.switches[0] = 1;
    auto *rowpass = reinterpret_cast<RowpassModule *>(m.fx.state.rowpass);
    RowTable *table = m.fx.state.pattern_table;
    const std::vector<double> gradient = m.gradient_of([&](const auto &v) { return m.loglik(v); });
    const double N = m.total_frequency();
    m.objective(false);
    // The table's serial number shows whether a pass has run: if it is unchanged after the
    // gradient call, the gradient came from what the first pass kept.
    const int64_t after_objective = rowpass->table_serial(table);
    m.objective(true);
    EXPECT_EQ(rowpass->table_serial(table), after_objective) << c.what << ": a second pass ran";
    std::vector<double> scaled(m.gradient);
    for (double &g : scaled) g *= -N;
    EXPECT_LT(passtest::largest_relative_difference(scaled, gradient, 1e-3), 1e-12) << c.what;
    if (!c.spec.adaptive) continue;
    table->open_row_access(table, 0);
    // Shifts the first coordinate of the row's mode in the engine's table, between opening and
    // closing row access. The reference keeps its own copy in rows, which must move by the same
    // 0.25 or the two sums would use different nodes.
    static_cast<double *>(table->fetch_row(table, 0, 0))[m.fx.state.row_layout.score_block] += 0.25;
    table->close_row_access(table, 0);
    m.rows[0].mode[0] += 0.25;
    const double value = m.objective(false);
    EXPECT_NEAR(-value * N, m.loglik(m.x), 1e-12 * std::fabs(m.loglik(m.x))) << c.what;
  }
}

TEST(PassReference, EmWeightsKeptPerRowFollowTheEStepPointAndTheRowsNodes) {
  // On moved nodes the EM pass keeps each row's E-step weights between M-step
  // evaluations; a new E-step point, or a row whose nodes moved, takes new ones.
  for (const Case &c : cases()) {
    if (!c.spec.adaptive) continue;
    PassModel m(c.spec, make_rows(c.spec, 20, 23));
    m.fx.state.em_mode = 1;
    const double N = m.total_frequency();
    // Each call rebuilds the latent distributions and recomputes the reference, so the steps below
    // only have to change x, previous or a row. The ASSERT macros return from the lambda alone,
    // which is why it returns nothing.
    auto check = [&](const char *when) {
      ASSERT_EQ(rebuild_latent_distribution(&m.fx.state, true), 0) << c.what;
      int result = -1;
      const double value = m.objective(true, false, &result);
      ASSERT_EQ(result, 0) << c.what << ", " << when;
      const double q = m.em_q(m.x, m.previous);
      EXPECT_NEAR(-value * N, q, 1e-12 * std::fabs(q)) << c.what << ", " << when;
      std::vector<double> scaled(m.gradient);
      for (double &g : scaled) g *= -N;
      EXPECT_LT(passtest::largest_relative_difference(
                    scaled, m.gradient_of([&](const auto &v) { return m.em_q(v, m.previous); }), 1e-3),
                1e-12)
          << c.what << ", " << when;
    };
    for (int i = 0; i < m.free_count; ++i) m.previous[i] = m.x[i] + 0.03 * ((i % 3) - 1);
    check("first evaluation");
    // Only the M-step point moves, so the posterior weights in em_q stay as they were while Q and
    // its gradient change.
    m.x[0] += 0.01;
    check("another M-step point");
    for (int i = 0; i < m.free_count; ++i) m.previous[i] += 0.02;
    check("a new E-step point");
    RowTable *table = m.fx.state.pattern_table;
    table->open_row_access(table, 0);
    // No cache flag is cleared in this test, so the pass itself has to notice that row 3 was
    // written and replace that row's weights.
    static_cast<double *>(table->fetch_row(table, 3, 0))[m.fx.state.row_layout.score_block] -= 0.3;
    table->close_row_access(table, 0);
    m.rows[3].mode[0] -= 0.3;
    check("a row's nodes moved");
  }
}

TEST(PassReference, AnAnswerImpossibleAtTheMStepPointKeepsTheEStepWeights) {
  // The current intercept of item 0 so low that its lowest category has
  // probability 0 at every node: the log likelihood at the E-step point stays what
  // it is, and Q takes the floor of the logarithm instead of losing the nodes.
  for (const Case &c : cases()) {
    // Item 0 is a two-category logit item in both cases, so the lowest category's probability is
    // G(tau - s).
    if (c.what != "2PL logit" && c.what.find("moved nodes, one factor") == std::string::npos) continue;
    PassModel m(c.spec, make_rows(c.spec, 20, 29));
    m.fx.state.em_mode = 1;
    ASSERT_EQ(rebuild_latent_distribution(&m.fx.state, true), 0);
    const double observed = m.loglik(m.previous);
    // With -1000 the logistic computes 1 / (1 + exp(1000 + s)); the exponential overflows to
    // infinity and the result is exactly 0. The logarithm in em_q would be minus infinity, so the
    // test checks bounds instead of comparing with em_q. The E-step point in previous is left
    // alone.
    m.x[m.intercepts[0][0][0]] = -1000.0;
    for (int way = c.spec.adaptive ? 1 : 2; way >= 1; --way) {
      take_way(m, way);
      int result = -1;
      const double value = m.objective(true, false, &result);
      ASSERT_EQ(result, 0) << c.what << ", way " << way;
      EXPECT_NEAR(-m.fx.state.param_vectors.objective * m.total_frequency(), observed, 1e-12 * std::fabs(observed))
          << c.what << ", way " << way;
      EXPECT_TRUE(std::isfinite(value)) << c.what << ", way " << way;
      // Being finite is not enough: a pass that dropped the impossible answers would also return a
      // finite value, but a smaller one without their penalty.
      EXPECT_GT(value * m.total_frequency(), 700.0) << c.what << ", way " << way;
    }
  }
}

TEST(PassReference, FewRowsShareTheirNodesAtEveryThreadCount) {
  // Three rows, fewer than a pass has workers: on one thread as on eight the pass
  // runs in parts over the nodes, on fixed and on moved nodes, gives the direct
  // sum, and the same bits.
  const std::vector<Case> all = cases();
  for (const Case &c : all) {
    if (c.what.find("two factors") == std::string::npos && c.what.find("2PL") == std::string::npos) continue;
    ModelSpec spec = c.spec;
    // Finer than the cases' own grids, 5 or 7 points becoming 9 and 21 becoming 41, which gives
    // the workers more nodes to divide.
    spec.points = spec.factors == 2 ? 9 : 41;
    const std::vector<RowSpec> rows = make_rows(spec, 3, 17);
    auto evaluate = [&](int threads, bool *split, std::vector<double> *gradient) {
      // The thread count is set before the model is built, so construction and evaluation both see
      // it.
      vekhost::set_pass_threads(threads);
      PassModel m(spec, rows);
      *split = split_node_parts(&m.fx.state) > 0;
      const double value = m.objective(true);
      *gradient = m.gradient;
      EXPECT_NEAR(-value * m.total_frequency(), m.loglik(m.x), 1e-12 * std::fabs(m.loglik(m.x))) << c.what;
      std::vector<double> scaled(m.gradient);
      for (double &g : scaled) g *= -m.total_frequency();
      EXPECT_LT(passtest::largest_relative_difference(scaled, m.gradient_of([&](const auto &v) { return m.loglik(v); }),
                                                      1e-3),
                1e-12)
          << c.what;
      return value;
    };
    bool split_one = false, split_eight = false;
    std::vector<double> g_one, g_eight;
    const double one = evaluate(1, &split_one, &g_one);
    const double eight = evaluate(8, &split_eight, &g_eight);
    // The setting is not tied to a model and would otherwise carry over into later tests.
    vekhost::set_pass_threads(0);
    EXPECT_TRUE(split_one) << c.what;
    EXPECT_TRUE(split_eight) << c.what;
    // Floating-point addition depends on order, so equal bits require the parts and the order of
    // summing them not to depend on the thread count. A tolerance would hide such a dependence.
    EXPECT_EQ(std::memcmp(&eight, &one, sizeof eight), 0) << c.what;
    // Must stop the test on a mismatch, because the comparison below reads g_eight.size() elements
    // from both arrays.
    ASSERT_EQ(g_eight.size(), g_one.size()) << c.what;
    EXPECT_EQ(std::memcmp(g_eight.data(), g_one.data(), sizeof(double) * g_eight.size()), 0) << c.what;
  }
}

TEST(PassReference, ObservedInformationOnEveryWay) {
  // The Hessian callback of the covariance against the second derivatives of the
  // direct sum; it gives up where the passes have no scratch.
  for (const Case &c : cases()) {
    PassModel m(c.spec, make_rows(c.spec, 24, 5));
    const std::vector<double> hessian = m.hessian_of([&](const auto &v) { return m.loglik(v); });
    const std::vector<double> gradient = m.gradient_of([&](const auto &v) { return m.loglik(v); });
    const double N = m.total_frequency();
    const int n = m.free_count;
    std::vector<double> g(n), h(static_cast<size_t>(n) * (n + 1) / 2);
    m.optimizer.current.dimension = n;
    // The callback is called directly, without objective(), and writes into these local buffers;
    // the Hessian is packed with n(n + 1) / 2 elements.
    m.optimizer.current.gradient = g.data();
    m.optimizer.current.hessian = h.data();
    for (int way = c.spec.adaptive ? 1 : 2; way >= 0; --way) {
      const std::string what = c.what + ", way " + std::to_string(way);
      take_way(m, way);
      const int result = observed_information_callback(&m.optimizer);
      // Node by node the callback must report 1, and the buffers are not looked at, since they may
      // still hold the previous way's results.
      if (way == 0) {
        EXPECT_EQ(result, 1) << what;
        continue;
      }
      ASSERT_EQ(result, 0) << what;
      std::vector<double> scaled_g(g), scaled_h(h);
      for (double &v : scaled_g) v *= -N;
      for (double &v : scaled_h) v *= -N;
      EXPECT_LT(passtest::largest_relative_difference(scaled_g, gradient, 1e-3), 1e-12) << what;
      EXPECT_LT(passtest::largest_relative_difference(scaled_h, hessian, 1e-3), 1e-10) << what;
      EXPECT_NEAR(-m.fx.state.param_vectors.objective * N, m.loglik(m.x), 1e-12 * std::fabs(m.loglik(m.x))) << what;
    }
  }
}

TEST(Covariance, FromTheObservedInformationAgreesWithFiniteDifferencesOfTheGradient) {
  // The covariance the fit hands out, from minsolve with and without the Hessian
  // callback (central differences of the analytic gradient with step 1e-6), with
  // the priors of a three-parameter item on.
  ExtModule *module = vekhost::create_minsolve_module(nullptr);
  auto *minsolve = reinterpret_cast<MinsolveModule *>(module);
  for (const Case &c : cases()) {
    PassModel m(c.spec, make_rows(c.spec, 60, 13));
    const bool priors = c.what.find("3PL") != std::string::npos;
    std::vector<double> prior_values[PRIOR_ARRAY_COUNT];
    if (priors) {
      // The direct sum in the reference model has no prior terms, so this test compares two routes
      // through the engine with each other.
      m.fx.model.no_priors = 0;
      const double defaults[PRIOR_ARRAY_COUNT] = {0.2, 20.0, 0.9, 20.0, 0.0, 1.0};
      for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k) m.fx.model.prior_options[k] = defaults[k];
    }
    // Each call makes a fresh optimizer at the same start, and the two differ only in the Hessian
    // callback; a null one leaves minsolve to difference the gradient.
    auto covariance = [&](bool analytic) {
      Optimizer *optimizer = minsolve->create_optimizer(minsolve, 0);
      OptimizerSetup setup{};
      setup.dimension = m.free_count;
      setup.start = m.x.data();
      setup.context = &m.instance;
      setup.technique = 10;
      setup.max_iterations = 1;
      setup.max_function_calls = 1000;
      setup.callbacks = OptimizerCallbacks{evaluate_objective_entry, fit_gradient_callback,
                                           analytic ? observed_information_callback : nullptr, nullptr};
      configure_optimizer(&m.fx.state, optimizer, setup);
      EXPECT_EQ(optimizer->apply_options(optimizer), 0);
      set_covariance_settings(optimizer);
      EXPECT_EQ(optimizer->compute_covariance(optimizer), 0) << c.what;
      // Copied out before the optimizer that holds the array is destroyed.
      std::vector<double> result(optimizer->covariance,
                                 optimizer->covariance + static_cast<size_t>(m.free_count) * (m.free_count + 1) / 2);
      optimizer->destroy_optimizer(&optimizer);
      return result;
    };
    const std::vector<double> differences = covariance(false), analytic = covariance(true);
    const int n = m.free_count;
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        // Position in the packed lower triangle: row 2, column 1 is at 3 + 1 = 4.
        const size_t k = static_cast<size_t>(i) * (i + 1) / 2 + j;
        // i(i + 3) / 2 is the position of diagonal element i, for i = 2 it is 5. Dividing by the
        // root of the two variances measures each difference on the scale of a correlation, so
        // parameters of very different spread share one tolerance.
        const double scale = std::sqrt(differences[static_cast<size_t>(i) * (i + 3) / 2] *
                                       differences[static_cast<size_t>(j) * (j + 3) / 2]);
        worst = std::max(worst, std::fabs(analytic[k] - differences[k]) / scale);
      }
    EXPECT_LT(worst, 1e-6) << c.what;
  }
  // Comes last, after every optimizer created from the module has been destroyed.
  vekhost::destroy_minsolve_module(module);
}

}  // namespace
