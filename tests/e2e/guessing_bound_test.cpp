// Three-parameter fits without priors, whose guessing parameters run to their bound
// 0: every technique must end converged at the maximum on that face. The estimates
// OUTMODEL= wrote are checked against the marginal likelihood written out here: its
// value, and the gain a Newton step on the free parameters would still make.
#include <Eigen/Dense>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gauss_hermite_rule.h"
#include "likelihood_checks.h"
#include "lsat6_data.h"
#include "lsat7_data.h"
#include "tests/scores/model_parameters.h"
#include "vek_fixture.h"

namespace {

constexpr int kItems = 5;
constexpr int kParameters = 3 * kItems;  // guessing, intercept, slope of each item

struct Pattern {
  int responses[kItems];
  double count;
};

std::vector<Pattern> patterns_of(const char *data) {
  std::vector<Pattern> out;
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    Pattern p{};
    char comma;
    std::istringstream fields(line);
    for (int &x : p.responses) fields >> x >> comma;
    fields >> p.count;
    out.push_back(p);
  }
  return out;
}

// log L = sum over patterns of count x log sum_q w_q prod_j P_j(x_j | theta_q), with
// P(1 | theta) = c + (1 - c) / (1 + exp(-(a theta + b))) in the terms of the model
// data set (b its intercept), and the gradient in (c, b, a) of each item.
double marginal_log_likelihood(const std::vector<Pattern> &patterns, const Eigen::VectorXd &p,
                               const GaussHermiteRule &rule, Eigen::VectorXd *gradient) {
  if (gradient != nullptr) *gradient = Eigen::VectorXd::Zero(kParameters);
  double total = 0;
  for (const Pattern &pattern : patterns) {
    double L = 0;
    Eigen::VectorXd dL = Eigen::VectorXd::Zero(kParameters);
    for (size_t q = 0; q < rule.nodes.size(); ++q) {
      const double theta = rule.nodes[q];
      double product = rule.weights[q];
      double score[kParameters];  // d log P_j / d parameter
      for (int j = 0; j < kItems; ++j) {
        const double c = p[3 * j], b = p[3 * j + 1], a = p[3 * j + 2];
        const double s = 1 / (1 + std::exp(-(a * theta + b)));
        const double p1 = c + (1 - c) * s;
        const double sign = pattern.responses[j] == 1 ? 1 : -1;
        const double probability = pattern.responses[j] == 1 ? p1 : 1 - p1;
        product *= probability;
        score[3 * j] = sign * (1 - s) / probability;
        score[3 * j + 1] = sign * (1 - c) * s * (1 - s) / probability;
        score[3 * j + 2] = score[3 * j + 1] * theta;
      }
      // Far out on the 201-point rule a probability can round to 0.
      if (product == 0) continue;
      L += product;
      for (int k = 0; k < kParameters; ++k) dL[k] += product * score[k];
    }
    total += pattern.count * std::log(L);
    if (gradient != nullptr) *gradient += pattern.count * dL / L;
  }
  return total;
}

// The parameters a Newton step may move: all but a guessing parameter at 0 whose
// gradient points below it.
std::vector<int> free_parameters(const Eigen::VectorXd &p, const Eigen::VectorXd &g) {
  std::vector<int> free;
  for (int k = 0; k < kParameters; ++k)
    if (!(k % 3 == 0 && p[k] <= 1e-12 && g[k] < 0)) free.push_back(k);
  return free;
}

TEST_F(VekProgram, AThreeParameterFitOnItsGuessingBoundsConvergesByEveryTechnique) {
  struct Case {
    const char *data;
    const char *options;
    int points;  // of the rule the fit integrates with; 201 stands for the exact integral
  };
  const Case cases[] = {
      {"lsat7", "noad qpoints=61", 61},
      {"lsat7", "noad qpoints=61 technique=newrap", 61},
      {"lsat7", "noad qpoints=61 technique=nrridg", 61},
      {"lsat7", "noad qpoints=61 technique=congra", 61},
      {"lsat7", "noad qpoints=61 technique=em", 61},
      // The simplex needs about 3,100 iterations and 4,200 calls here, within its
      // limits for 15 parameters (6,000 and 9,000) but past the 1,000 and 3,000 of
      // small problems; projected onto the guessing bounds its vertices had
      // flattened there and taken 30,000.
      {"lsat7", "noad qpoints=61 technique=nmsimpt", 61},
      {"lsat7", "", 201},
      {"lsat7", "technique=em", 201},
      // Nearly flat: Newton steps carried guessing parameters a little above 0 far
      // past it, and the line search crept towards the bound to the iteration limit.
      {"lsat6", "noad qpoints=61 technique=newrap", 61},
      {"lsat6", "technique=newrap", 201},
  };
  write("lsat6.csv", kLsat6);
  write("lsat7.csv", kLsat7);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.data << " " << c.options);
    const std::vector<Pattern> patterns = patterns_of(std::string(c.data) == "lsat6" ? kLsat6 : kLsat7);
    const ProgramRun run = run_program(std::string("proc vek data=") + c.data + " resfunc=threep noprior outmodel=m " +
                                       c.options + ";\n  var item1-item5;\n  freq count;\nrun;\n");
    EXPECT_EQ(run.log.find("did not converge"), std::string::npos) << run.log;
    EXPECT_TRUE(std::regex_search(run.listing, std::regex("Convergence Status\\s+Status +Reason\\s+[1-9] +"
                                                          "(Convergence criterion|The EM algorithm converged)")))
        << run.listing;
    const ModelParameters model(directory_ + "/m.csv");
    ASSERT_FALSE(model.empty()) << run.log;
    Eigen::VectorXd p(kParameters);
    for (int j = 0; j < kItems; ++j) {
      const std::string item = "item" + std::to_string(j + 1);
      p[3 * j] = model.get("GUESSING", item);
      p[3 * j + 1] = model.get("INTERCEPT", item, "0");
      p[3 * j + 2] = model.get("SLOPE", item, "_Factor1");
    }
    const GaussHermiteRule rule(c.points);
    const double expected = marginal_log_likelihood(patterns, p, rule, nullptr);
    EXPECT_NEAR(number_after(run.listing, "\nLog Likelihood"), expected, 1e-4) << run.listing;
    // A quasi-Newton run that crept along the bounds stopped 0.018 below this
    // maximum; one that trusted its updated inverse on the face left 0.008 (0.004
    // in log L); EM and conjugate gradients stop near 1e-4.
    auto gradient = [&](const Eigen::VectorXd &at) {
      Eigen::VectorXd g;
      marginal_log_likelihood(patterns, at, rule, &g);
      return g;
    };
    EXPECT_LE(newton_decrement(gradient, p, free_parameters(p, gradient(p))), 1e-3);
  }
}

}  // namespace

// A fit its limits stop names why in the convergence table, with the optimizer's
// status, and prints no results: no fit statistics, no estimates, no OUTMODEL= rows.
TEST_F(VekProgram, AFitStoppedByALimitNamesItAndPrintsNoResults) {
  const struct {
    const char *options;
    const char *row;
  } cases[] = {
      {"maxfunc=40", "-2  The function call limit was reached before the estimates converged."},
      {"maxiter=5", "-1  The iteration limit was reached before the estimates converged."},
      {"technique=em maxiter=3", "-1  The EM cycle limit was reached before the estimates converged."},
  };
  write("lsat7.csv", kLsat7);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    const ProgramRun run = run_program(std::string("proc vek data=lsat7 resfunc=threep noprior noad qpoints=61 "
                                                   "outmodel=m ") +
                                       c.options + ";\n  var item1-item5;\n  freq count;\nrun;\n");
    EXPECT_NE(run.listing.find("Iteration History"), std::string::npos) << run.listing;
    EXPECT_NE(run.listing.find(c.row), std::string::npos) << run.listing;
    EXPECT_NE(run.log.find("The optimization did not converge"), std::string::npos) << run.log;
    EXPECT_EQ(run.listing.find("Fit Statistics"), std::string::npos) << run.listing;
    EXPECT_EQ(run.listing.find("Parameter Estimates"), std::string::npos) << run.listing;
    EXPECT_TRUE(ModelParameters(directory_ + "/m.csv").empty());
  }
}
