// Generalized partial-credit fits on items whose answers crowd into one category,
// as attitude scales' do: the fit must reach the maximum with the slopes positive,
// as the items were drawn, rather than the reflected solution. The estimates
// OUTMODEL= wrote are checked against the marginal likelihood written out here.
#include <Eigen/Dense>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gauss_hermite_rule.h"
#include "likelihood_checks.h"
#include "tests/scores/model_parameters.h"
#include "vek_fixture.h"

namespace {

constexpr int kItems = 4;
constexpr int kCategories = 4;
constexpr int kPerItem = kCategories;  // the slope, then the intercepts of categories 1 to 3
constexpr int kParameters = kItems * kPerItem;

// Uniforms from the raw 64-bit stream and Box-Muller normals, so that the data do
// not depend on the standard library's distributions.
struct Random {
  std::mt19937_64 engine;
  explicit Random(uint64_t seed) : engine(seed) {}
  double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform()); }
};

// P(k | theta) proportional to exp(sum_{i=1..k} (a theta - d_i)); most answers fall
// in category 2.
std::vector<std::vector<int>> simulate(int persons, uint64_t seed) {
  const double slopes[kItems] = {0.6, 0.75, 0.7, 0.65};
  const double steps[kItems][kCategories - 1] = {
      {-1.8, -2.2, 1.1}, {-1.5, -2.0, 1.3}, {-2.0, -2.4, 0.9}, {-1.7, -1.9, 1.2}};
  Random random(seed);
  std::vector<std::vector<int>> rows;
  for (int n = 0; n < persons; ++n) {
    const double theta = random.normal();
    std::vector<int> row;
    for (int j = 0; j < kItems; ++j) {
      double e[kCategories], sum = 0, step_sum = 0;
      for (int k = 0; k < kCategories; ++k) {
        if (k > 0) step_sum += steps[j][k - 1];
        e[k] = std::exp((k + 1) * slopes[j] * theta - step_sum);
        sum += e[k];
      }
      double u = random.uniform() * sum;
      int k = 0;
      while (k < kCategories - 1 && u > e[k]) u -= e[k++];
      row.push_back(k);
    }
    rows.push_back(row);
  }
  return rows;
}

std::string csv(const std::vector<std::vector<int>> &rows) {
  std::ostringstream out;
  out << "y1,y2,y3,y4\n";
  for (const auto &row : rows) out << row[0] << "," << row[1] << "," << row[2] << "," << row[3] << "\n";
  return out.str();
}

// log L of the rows with P(k | theta) proportional to exp(sum_{i=1..k} (a theta +
// b_i)) in the terms of the model data set (b_i the intercept of category i), and
// its gradient in (a, b_1, b_2, b_3) of each item.
double marginal_log_likelihood(const Eigen::VectorXd &p, const std::vector<std::vector<int>> &rows,
                               const GaussHermiteRule &rule, Eigen::VectorXd *gradient) {
  std::map<std::vector<int>, int> patterns;
  for (const auto &row : rows) ++patterns[row];
  if (gradient != nullptr) *gradient = Eigen::VectorXd::Zero(kParameters);
  double total = 0;
  for (const auto &[row, count] : patterns) {
    double L = 0;
    Eigen::VectorXd dL = Eigen::VectorXd::Zero(kParameters);
    for (size_t q = 0; q < rule.nodes.size(); ++q) {
      const double theta = rule.nodes[q];
      double product = rule.weights[q];
      Eigen::VectorXd score = Eigen::VectorXd::Zero(kParameters);  // d log P_j / d parameter
      for (int j = 0; j < kItems; ++j) {
        const double a = p[kPerItem * j];
        double log_e[kCategories], sum = 0;
        for (int k = 0; k < kCategories; ++k) {
          log_e[k] = k == 0 ? 0.0 : log_e[k - 1] + a * theta + p[kPerItem * j + k];
          sum += std::exp(log_e[k]);
        }
        const int x = row[static_cast<size_t>(j)];
        product *= std::exp(log_e[x]) / sum;
        // d log P(x) / d a = theta (x - E[k]); d log P(x) / d b_i = [x >= i] - P(k >= i).
        double mean = 0;
        for (int k = 0; k < kCategories; ++k) mean += k * std::exp(log_e[k]) / sum;
        score[kPerItem * j] = theta * (x - mean);
        for (int i = 1; i < kCategories; ++i) {
          double at_least = 0;
          for (int k = i; k < kCategories; ++k) at_least += std::exp(log_e[k]) / sum;
          score[kPerItem * j + i] = (x >= i ? 1.0 : 0.0) - at_least;
        }
      }
      L += product;
      dL += product * score;
    }
    total += count * std::log(L);
    if (gradient != nullptr) *gradient += count * dL / L;
  }
  return total;
}

// With every step started at 0 these fits ended with all four slopes negative (the
// reflection of the maximum, at the same log likelihood), so that scores and curves
// ran backwards.
TEST_F(VekProgram, APartialCreditFitOnCrowdedCategoriesReachesTheMaximumWithPositiveSlopes) {
  struct Case {
    const char *options;
    int points;  // of the rule the fit integrates with; 201 stands for the exact integral
  };
  const Case cases[] = {{"", 201}, {"noad qpoints=61", 61}};
  const std::vector<std::vector<int>> rows = simulate(400, 1);
  write("attitudes.csv", csv(rows));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    const ProgramRun run = run_program(std::string("proc vek data=attitudes resfunc=gpc outmodel=m ") + c.options +
                                       ";\n  var y1-y4;\nrun;\n");
    EXPECT_EQ(run.log.find("did not converge"), std::string::npos) << run.log;
    const ModelParameters model(directory_ + "/m.csv");
    ASSERT_FALSE(model.empty()) << run.log;
    Eigen::VectorXd p(kParameters);
    for (int j = 0; j < kItems; ++j) {
      const std::string item = "y" + std::to_string(j + 1);
      p[kPerItem * j] = model.get("SLOPE", item, "_Factor1");
      EXPECT_GT(p[kPerItem * j], 0.0) << item;
      EXPECT_EQ(model.get("INTERCEPT", item, "0"), 0.0) << item;
      for (int k = 1; k < kCategories; ++k) p[kPerItem * j + k] = model.get("INTERCEPT", item, std::to_string(k));
    }
    const GaussHermiteRule rule(c.points);
    EXPECT_NEAR(number_after(run.listing, "\nLog Likelihood"), marginal_log_likelihood(p, rows, rule, nullptr), 1e-3)
        << run.listing;
    auto gradient = [&](const Eigen::VectorXd &at) {
      Eigen::VectorXd g;
      marginal_log_likelihood(at, rows, rule, &g);
      return g;
    };
    std::vector<int> all(kParameters);
    for (int k = 0; k < kParameters; ++k) all[static_cast<size_t>(k)] = k;
    EXPECT_LE(newton_decrement(gradient, p, all), 1e-3);
  }
}

}  // namespace
