// The default estimation path in real vek runs on data simulated here: the log
// likelihood the default (adaptive) run prints against the marginal likelihood of
// its printed estimates on a 201-point Gauss-Hermite grid per dimension written
// here; EM and the direct optimizer at the same maximum on each kind of model; the
// same results on one and on eight threads.
#include <Eigen/Dense>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/vek_fixture.h"

namespace {

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Uniforms from the raw 64-bit stream and Box-Muller normals, so that the data do
// not depend on the standard library's distributions.
struct Random {
  std::mt19937_64 engine;
  explicit Random(uint64_t seed) : engine(seed) {}
  double uniform() { return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform()); }
};

// Responses as CSV, one column per item named prefix1, prefix2, ...
std::string csv(const std::string &prefix, const std::vector<std::vector<int>> &rows) {
  std::ostringstream out;
  for (size_t i = 0; i < rows[0].size(); ++i) out << (i ? "," : "") << prefix << i + 1;
  out << "\n";
  for (const auto &row : rows) {
    for (size_t i = 0; i < row.size(); ++i) out << (i ? "," : "") << row[i];
    out << "\n";
  }
  return out.str();
}

// Items in one or two factors with s = a'theta: graded, P(X >= k) = G(s - tau_{k-1}),
// binary items with one intercept and a lower asymptote c, P(1) = c + (1 - c) G(s -
// tau); or partial credit, P(k) proportional to exp(sum_{i<=k} (s - d_i)), d_0 = 0,
// the intercepts holding d_1, d_2, ...
struct ItemTruth {
  std::vector<double> slopes, intercepts;
  double guessing = 0.0;
  bool partial_credit = false;
};

double category_probability(const ItemTruth &item, double s, int u) {
  const int K = static_cast<int>(item.intercepts.size()) + 1;
  if (item.partial_credit) {
    double e[16], sum = 0.0, exponent = 0.0;
    for (int k = 0; k < K; ++k) {
      if (k > 0) exponent += s - item.intercepts[k - 1];
      e[k] = std::exp(exponent);
      sum += e[k];
    }
    return e[u] / sum;
  }
  const double c = item.guessing;
  const double above = u == 0 ? 1.0 : c + (1.0 - c) * logistic(s - item.intercepts[u - 1]);
  const double below = u == K - 1 ? 0.0 : c + (1.0 - c) * logistic(s - item.intercepts[u]);
  return above - below;
}

std::vector<std::vector<int>> simulate(const std::vector<ItemTruth> &items, int persons, double correlation,
                                       uint64_t seed) {
  Random random(seed);
  std::vector<std::vector<int>> rows;
  for (int n = 0; n < persons; ++n) {
    const double t1 = random.normal();
    const double t2 = correlation * t1 + std::sqrt(1.0 - correlation * correlation) * random.normal();
    std::vector<int> row;
    for (const ItemTruth &item : items) {
      double s = item.slopes[0] * t1 + (item.slopes.size() > 1 ? item.slopes[1] * t2 : 0.0);
      double u = random.uniform();
      int k = 0;
      if (item.partial_credit) {
        while (k < static_cast<int>(item.intercepts.size()) && u > category_probability(item, s, k))
          u -= category_probability(item, s, k++);
      } else {
        for (double tau : item.intercepts)
          if (u < item.guessing + (1.0 - item.guessing) * logistic(s - tau)) ++k;
      }
      row.push_back(k);
    }
    rows.push_back(row);
  }
  return rows;
}

// The 201-point Gauss-Hermite rule for the standard normal (Golub-Welsch).
struct Rule {
  std::vector<double> nodes, weights;
  Rule() {
    const int q = 201;
    Eigen::MatrixXd jacobi = Eigen::MatrixXd::Zero(q, q);
    for (int k = 1; k < q; ++k) jacobi(k, k - 1) = jacobi(k - 1, k) = std::sqrt(static_cast<double>(k));
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(jacobi);
    for (int k = 0; k < q; ++k) {
      nodes.push_back(solver.eigenvalues()(k));
      weights.push_back(solver.eigenvectors()(0, k) * solver.eigenvectors()(0, k));
    }
  }
};

// Marginal log likelihood of the rows under the items with standard normal factors
// of the given correlation, on the product rule (each distinct
// pattern once, with its count).
double grid_log_likelihood(const std::vector<ItemTruth> &items, const std::vector<std::vector<int>> &rows,
                           double correlation) {
  static const Rule rule;
  std::map<std::vector<int>, int> patterns;
  for (const auto &row : rows) ++patterns[row];
  const int F = static_cast<int>(items[0].slopes.size());
  const size_t q = rule.nodes.size();
  double total = 0.0;
  for (const auto &[pattern, count] : patterns) {
    double L = 0.0;
    for (size_t i = 0; i < q; ++i)
      for (size_t j = 0; j < (F == 2 ? q : 1); ++j) {
        // theta = C z with C the Cholesky factor of the factor correlation matrix.
        const double z1 = rule.nodes[i], z2 = F == 2 ? rule.nodes[j] : 0.0;
        const double t1 = z1, t2 = correlation * z1 + std::sqrt(1.0 - correlation * correlation) * z2;
        double p = rule.weights[i] * (F == 2 ? rule.weights[j] : 1.0);
        for (size_t k = 0; k < items.size(); ++k) {
          const ItemTruth &item = items[k];
          p *= category_probability(item, item.slopes[0] * t1 + (F == 2 ? item.slopes[1] * t2 : 0.0), pattern[k]);
        }
        L += p;
      }
    total += count * std::log(L);
  }
  return total;
}

double number_after(const std::string &text, const std::string &label) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(label + " +(-?[0-9.]+(E[-+][0-9]+)?)"))) return NAN;
  return std::stod(match[1].str());
}

double log_likelihood(const ProgramRun &run) { return number_after(run.listing, "\nLog Likelihood"); }

// The printed estimates as the model's slopes, intercepts and asymptotes, shaped
// like truth: one factor from the thresholds (tau = a b, d = a b), two factors from
// the intercepts and the slope table.
std::vector<ItemTruth> printed_items(const std::string &listing, const std::vector<ItemTruth> &truth) {
  std::vector<ItemTruth> out = truth;
  const std::string estimates = listing.substr(listing.find("Parameter Estimates"));
  for (size_t j = 0; j < truth.size(); ++j) {
    const std::string item = "\ny" + std::to_string(j + 1) + " +";
    ItemTruth &t = out[j];
    const size_t K1 = truth[j].intercepts.size();
    if (truth[j].slopes.size() == 1) {
      t.slopes[0] = number_after(estimates, item + "Slope");
      for (size_t k = 0; k < K1; ++k)
        t.intercepts[k] = t.slopes[0] * number_after(estimates, item + "Threshold" + (K1 > 1 ? std::to_string(k + 1) : ""));
      if (truth[j].guessing > 0.0) t.guessing = number_after(estimates, item + "Guessing");
      continue;
    }
    // With several factors the table shows the intercept of a'theta + c, c = -tau.
    t.intercepts[0] = -number_after(estimates, item + "Intercept");
    std::smatch match;
    if (std::regex_search(estimates, match, std::regex(item + "Estimate +(-?[0-9.]+) +(-?[0-9.]+)")))
      t.slopes = {std::stod(match[1].str()), std::stod(match[2].str())};
    else
      t.slopes = {NAN, NAN};
  }
  return out;
}

// Partial-credit items of four categories.
std::vector<ItemTruth> partial_credit_items() {
  std::vector<ItemTruth> items;
  for (double a : {1.0, 1.5, 0.8, 2.0}) items.push_back({{a}, {-0.5, 0.2, 0.6}, 0.0, true});
  return items;
}

// Three-parameter items with a lower asymptote of 0.2.
std::vector<ItemTruth> guessing_items() {
  const double a[6] = {1.2, 1.8, 1.0, 2.2, 1.5, 1.1}, b[6] = {-1.0, -0.4, 0.0, 0.3, 0.8, 1.2};
  std::vector<ItemTruth> items;
  for (int j = 0; j < 6; ++j) items.push_back({{a[j]}, {a[j] * b[j]}, 0.2});
  return items;
}

std::string gpc_data(int persons, uint64_t seed) {
  return csv("y", simulate(partial_credit_items(), persons, 0.0, seed));
}

std::string guessing_data(int persons, uint64_t seed) {
  return csv("y", simulate(guessing_items(), persons, 0.0, seed));
}

std::string program(const std::string &data, const std::string &options, const std::string &items,
                    const std::string &statements) {
  return "proc vek data=" + data + " " + options + ";\n  var " + items + ";\n" + statements + "run;\n";
}

TEST_F(VekProgram, DefaultRunLogLikelihoodIsThatOfAFineGridAtItsEstimates) {
  struct Case {
    const char *name;
    std::vector<ItemTruth> truth;
    int persons;
    int factors;
    const char *resfunc;
    double tolerance;  // relative
    double correlation = 0.0;
    uint64_t seed = 20260101;
    bool more_points = false;  // the choice at the estimates takes more points
  };
  // The graded fit ends with a slope near 7.4, whose steep category curves the 21
  // points the automatic choice keeps (made at the starting values) integrate to some
  // 6e-6; an independent adaptive rule at the same estimates gives the same, and 41
  // points reach 1e-6. The choice made again at the estimates keeps 21: 21 and 31
  // points differ by less than QTOL there.
  const Case cases[] = {
      {"two-parameter items with slopes up to 6",
       {{{1.0}, {-1.5}}, {{1.5}, {-1.5}}, {{2.0}, {-1.4}}, {{2.5}, {-0.5}}, {{3.0}, {0.6}}, {{3.5}, {-1.75}},
        {{4.0}, {2.0}}, {{5.0}, {5.0}}, {{5.5}, {-2.75}}, {{6.0}, {3.0}}},
       1000, 1, "twop", 1e-6},
      {"graded items with a slope near 4.6",
       {{{1.0}, {-1.0, 0.0, 1.0}}, {{2.0}, {-2.0, 0.0, 2.0}}, {{4.6}, {-4.6, 0.0, 4.6}}, {{1.5}, {-1.5, 0.0, 1.5}}},
       500, 1, "graded", 1e-5},
      {"generalized partial credit items", partial_credit_items(), 1000, 1, "gpc", 1e-6},
      {"three-parameter items with the default priors", guessing_items(), 1000, 1, "threep", 1e-6},
      {"two factors",
       {{{2.0, 0.0}, {-0.8}}, {{1.5, 0.3}, {0.4}}, {{1.8, 0.1}, {0.0}}, {{1.2, 0.9}, {0.6}}, {{0.2, 2.0}, {-0.5}},
        {{0.0, 1.6}, {0.3}}, {{0.4, 1.3}, {1.0}}},
       500, 2, "twop", 1e-6},
      // 11 points per dimension at the starting values, 23 at the estimates, where
      // 11 are off by 7e-5.
      {"six items on two factors, more points at the estimates",
       {{{2.0, 0.0}, {-0.8}}, {{1.5, 0.3}, {0.4}}, {{1.8, 0.1}, {0.0}}, {{1.2, 0.9}, {0.6}}, {{0.2, 2.0}, {-0.5}},
        {{0.0, 1.6}, {0.3}}},
       1000, 2, "twop", 1e-6, 0.3, 41, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string J = std::to_string(c.truth.size());
    const std::vector<std::vector<int>> rows = simulate(c.truth, c.persons, c.correlation, c.seed);
    write("sim.csv", csv("y", rows));
    const std::string options = c.factors == 2 ? "nfactor=2 rotate=none" : "";
    const ProgramRun run = run_program(
        program("sim", options, "y1-y" + J, std::string("  model y1-y") + J + " / resfunc=" + c.resfunc + ";\n"));
    ASSERT_NE(run.log.find("ended with return code 0"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("did not converge"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("Adaptive quadrature is not available"), std::string::npos);
    ASSERT_NE(run.listing.find("Adaptive Gauss-Hermite Quadrature"), std::string::npos) << run.listing;
    EXPECT_EQ(run.log.find("made again at the estimates") != std::string::npos, c.more_points) << run.log;
    const double expected = grid_log_likelihood(printed_items(run.listing, c.truth), rows, 0.0);
    // A fixed grid of the default size is off by 1e-4 to 1e-3 here, a wrong node map
    // by more.
    EXPECT_NEAR(log_likelihood(run), expected, c.tolerance * std::fabs(expected)) << run.listing;
  }
}

// Two groups whose latent means differ, with a group column g.
std::string two_group_data(int persons, uint64_t seed) {
  Random random(seed);
  const double a[5] = {1.0, 1.5, 2.0, 1.2, 0.8}, b[5] = {-1.0, -0.5, 0.0, 0.5, 1.0};
  std::ostringstream out;
  out << "g,y1,y2,y3,y4,y5\n";
  for (int n = 0; n < persons; ++n) {
    const int g = n < persons / 2 ? 1 : 2;
    const double theta = (g == 1 ? 0.0 : 0.5) + (g == 1 ? 1.0 : 1.2) * random.normal();
    out << g;
    for (int j = 0; j < 5; ++j) out << "," << (random.uniform() < logistic(a[j] * (theta - b[j])) ? 1 : 0);
    out << "\n";
  }
  return out.str();
}

std::string lsat6_data() {
  std::ifstream in(std::string(VEK_SOURCE_DIR) + "/examples/data/lsat6.csv");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both fits from the same starting values: the direct optimizer with tight
// criteria marks the maximum, and EM with its defaults must reach it.
TEST_F(VekProgram, EmReachesTheMaximumOfTheDirectOptimizer) {
  const std::vector<ItemTruth> graded = {{{1.0}, {-1.0, 0.0, 1.0}}, {{2.0}, {-2.0, 0.0, 2.0}},
                                         {{1.4}, {-0.7, 0.7, 2.1}}, {{0.8}, {-1.6, -0.8, 0.8}},
                                         {{1.7}, {0.0, 1.0, 2.0}}};
  const std::vector<ItemTruth> two_factor = {{{2.0, 0.0}, {-0.8}}, {{1.5, 0.0}, {0.4}}, {{1.8, 0.0}, {0.0}},
                                             {{1.2, 0.0}, {0.6}},  {{0.0, 2.0}, {-0.5}}, {{0.0, 1.6}, {0.3}},
                                             {{0.0, 1.3}, {1.0}}};
  struct Case {
    const char *name;
    std::string data;
    std::string statements;
    const char *em_options;
  };
  const Case cases[] = {
      {"two-parameter LSAT6", lsat6_data(),
       "  var item1-item5;\n  freq count;\n  model item1-item5 / resfunc=twop;\n", ""},
      {"graded", csv("y", simulate(graded, 500, 0.0, 31)), "  var y1-y5;\n  model y1-y5 / resfunc=graded;\n", ""},
      {"generalized partial credit", gpc_data(600, 32), "  var y1-y4;\n  model y1-y4 / resfunc=gpc;\n", ""},
      {"generalized partial credit, Newton M-steps", gpc_data(600, 32),
       "  var y1-y4;\n  model y1-y4 / resfunc=gpc;\n", "mtech=newrap"},
      {"three-parameter with priors", guessing_data(1000, 33), "  var y1-y6;\n  model y1-y6 / resfunc=threep;\n",
       ""},
      {"three-parameter with priors, ridged Newton M-steps", guessing_data(1000, 33),
       "  var y1-y6;\n  model y1-y6 / resfunc=threep;\n", "mtech=nrridg"},
      {"two groups with equal slopes", two_group_data(1200, 34),
       "  var y1-y5;\n  group g;\n  model y1-y5 / resfunc=twop;\n  equality _allitem_ / between parm=(slope);\n",
       "mtech=newrap"},
      {"two-factor confirmatory", csv("y", simulate(two_factor, 500, 0.5, 35)),
       "  var y1-y7;\n  model y1-y7 / resfunc=twop;\n  factor f1 -> y1 y2 y3 y4, f2 -> y5 y6 y7;\n  cov f1 f2;\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("sim.csv", c.data);
    const ProgramRun direct = run_program("proc vek data=sim gconv=1e-14 absgconv=1e-9;\n" + c.statements + "run;\n");
    const ProgramRun em =
        run_program(std::string("proc vek data=sim technique=em ") + c.em_options + ";\n" + c.statements + "run;\n");
    ASSERT_NE(direct.log.find("ended with return code 0"), std::string::npos) << direct.log;
    ASSERT_NE(em.log.find("ended with return code 0"), std::string::npos) << em.log << em.listing;
    EXPECT_NE(em.listing.find("The EM algorithm converged"), std::string::npos) << em.listing;
    const double maximum = log_likelihood(direct);
    EXPECT_NEAR(log_likelihood(em), maximum, 1e-6 * std::fabs(maximum));
  }
}

// Where the likelihood has no finite maximum (a slope runs off), adaptive nodes let
// the optimizer run on between them to absurd estimates (log likelihoods far below
// those of the smaller model); such a fit must end as not converged rather than
// print them as its estimates.
TEST_F(VekProgram, AModelWithoutAFiniteMaximumIsNotReportedAsConverged) {
  const std::vector<ItemTruth> two_factors = {{{2.0, 0.0}, {-0.8}}, {{1.5, 0.3}, {0.4}}, {{1.8, 0.1}, {0.0}},
                                              {{1.2, 0.9}, {0.6}},  {{0.2, 2.0}, {-0.5}}, {{0.0, 1.6}, {0.3}},
                                              {{0.4, 1.3}, {1.0}}};
  struct Case {
    const char *name;
    std::string data;
    const char *statements;
  } cases[] = {
      {"three factors on two-factor responses", csv("y", simulate(two_factors, 500, 0.0, 20260101)),
       "proc vek data=sim nfactor=3;\n  var y1-y7;\n  model y1-y7 / resfunc=twop;\nrun;\n"},
      {"LSAT6 with two factors", lsat6_data(),
       "proc vek data=sim nfactor=2;\n  var item1-item5;\n  freq count;\n  model item1-item5 / resfunc=twop;\nrun;\n"},
      {"three items whose second has no finite slope",
       "x1,x2,x3\n0,0,0\n0,0,1\n0,1,1\n1,1,1\n1,0,1\n0,1,0\n1,1,0\n1,0,0\n1,1,1\n0,0,1\n"
       "1,1,1\n0,1,1\n1,0,1\n0,0,0\n1,1,0\n0,1,0\n1,0,0\n0,0,1\n1,1,1\n0,1,1\n",
       "proc vek data=sim;\n  var x1-x3;\n  model x1-x3 / resfunc=twop;\nrun;\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("sim.csv", c.data);
    const ProgramRun run = run_program(c.statements);
    EXPECT_NE(run.log.find("The optimization did not converge"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("fell below that of an earlier cycle"), std::string::npos) << run.log;
    EXPECT_EQ(run.listing.find("Fit Statistics"), std::string::npos) << run.listing;
  }
}

// Guessing parameters of LSAT6 run to their bound 0 without priors; the restarts of
// the direct fit must still converge, as EM does.
TEST_F(VekProgram, AThreeParameterFitWithoutPriorsConvergesByBothTechniques) {
  write("sim.csv", lsat6_data());
  for (const char *technique : {"", " technique=em"}) {
    SCOPED_TRACE(technique);
    const ProgramRun run = run_program(std::string("proc vek data=sim noprior") + technique +
                                       ";\n  var item1-item5;\n  freq count;\n  model item1-item5 / resfunc=threep;\nrun;\n");
    EXPECT_EQ(run.log.find("did not converge"), std::string::npos) << run.log;
    EXPECT_NE(run.listing.find("Fit Statistics"), std::string::npos) << run.log;
  }
}

// Every row's mode search is its own, so the thread count changes nothing printed.
TEST_F(VekProgram, OneAndEightThreadsPrintTheSameFit) {
  const std::vector<ItemTruth> two_factors = {{{2.0, 0.0}, {-0.8}}, {{1.5, 0.3}, {0.4}}, {{1.8, 0.1}, {0.0}},
                                              {{1.2, 0.9}, {0.6}},  {{0.2, 2.0}, {-0.5}}, {{0.0, 1.6}, {0.3}}};
  struct Case {
    const char *name;
    std::string data;
    const char *program;
  } cases[] = {
      {"two factors", csv("y", simulate(two_factors, 400, 0.3, 41)),
       "proc vek data=sim nfactor=2;\n  var y1-y6;\n  model y1-y6 / resfunc=twop;\nrun;\n"},
      // One factor: the first fit at the grid's own nodes, then the runs on moved ones.
      {"three-parameter items", guessing_data(2000, 42),
       "proc vek data=sim;\n  var y1-y6;\n  model y1-y6 / resfunc=threep;\nrun;\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("sim.csv", c.data);
    const std::string source = write("p.vek", c.program);
    std::string printed[2];
    const char *threads[2] = {"--threads 1", "--threads 8"};
    for (int t = 0; t < 2; ++t) {
      const ProgramRun fit = run(std::string(threads[t]) + " --work " + directory_ + " " + source);
      ASSERT_NE(fit.log.find("ended with return code 0"), std::string::npos) << fit.log;
      ASSERT_NE(fit.listing.find("Fit Statistics"), std::string::npos) << fit.log;
      printed[t] = fit.listing.substr(fit.listing.find("Fit Statistics"));
    }
    EXPECT_EQ(printed[0], printed[1]);
  }
}

}  // namespace
