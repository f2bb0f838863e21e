// ITEMFIT in real vek runs: the item-fit table of the LSAT6 data and of data
// simulated here with FREQ, WEIGHT and missing responses, against the statistics
// recomputed from the printed estimates (MAP scores by Newton's method on the
// posterior, score groups over the observations expanded by frequency, case
// weight frequency times weight); and the models item fit is refused for, each
// with its message in the log and no item-fit table in the listing.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vek_fixture.h"

namespace {

std::vector<std::string> tokens(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string token; in >> token;) out.push_back(token);
  return out;
}

// The rows of the printed table that follows title whose first token starts with
// row_prefix, as tokens.
std::vector<std::vector<std::string>> table_rows(const std::string &listing, const std::string &title,
                                                 const std::string &row_prefix) {
  std::vector<std::vector<std::string>> rows;
  const size_t from = listing.find(title);
  if (from == std::string::npos) return rows;
  std::istringstream in(listing.substr(from + title.size()));
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> t = tokens(line);
    if (t.empty()) {
      if (!rows.empty()) break;
      continue;
    }
    if (t[0].rfind(row_prefix, 0) == 0) rows.push_back(t);
  }
  return rows;
}

struct Observation {
  std::vector<int> x;  // -1 missing
  double frequency;
  double weight;
};

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// The posterior mode under P = 1 / (1 + exp(-a (theta - b))) and a standard
// normal prior.
double map_score(const std::vector<int> &x, const std::vector<double> &a, const std::vector<double> &b) {
  double theta = 0.0;
  for (int iteration = 0; iteration < 100; ++iteration) {
    double gradient = -theta, hessian = -1.0;
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] < 0) continue;
      const double p = logistic(a[i] * (theta - b[i]));
      gradient += a[i] * (x[i] - p);
      hessian -= a[i] * a[i] * p * (1.0 - p);
    }
    const double step = gradient / hessian;
    theta -= step;
    if (std::fabs(step) < 1e-13) break;
  }
  return theta;
}

struct ItemFitRow {
  int df;
  double pearson, lr;
};

// Ten score groups of nearly equal numbers of observations in score order; per
// item the proportions among the observations that answered it.
std::vector<ItemFitRow> item_fit(const std::vector<Observation> &data, const std::vector<double> &a,
                                 const std::vector<double> &b) {
  struct Unit {
    double theta;
    double weight;
    const Observation *row;
  };
  std::vector<Unit> units;
  for (const Observation &o : data) {
    const double theta = map_score(o.x, a, b);
    for (int k = 0; k < static_cast<int>(o.frequency); ++k) units.push_back({theta, o.frequency > 0 ? o.weight : 0, &o});
  }
  std::stable_sort(units.begin(), units.end(), [](const Unit &u, const Unit &v) { return u.theta < v.theta; });
  const int K = 10;
  const size_t n = units.size(), q = n / K, extra = n % K;
  std::vector<int> group;
  for (int p = 0; p < K; ++p) group.insert(group.end(), static_cast<size_t>(p) < extra ? q + 1 : q, p);
  std::vector<ItemFitRow> rows;
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<double> W(K), O(K), E(K);
    for (size_t j = 0; j < n; ++j) {
      const int x = units[j].row->x[i];
      if (x < 0) continue;
      W[group[j]] += units[j].weight;
      O[group[j]] += units[j].weight * x;
      E[group[j]] += units[j].weight * logistic(a[i] * (units[j].theta - b[i]));
    }
    ItemFitRow row{K - 2, 0.0, 0.0};
    for (int p = 0; p < K; ++p) {
      const double o = O[p] / W[p], e = E[p] / W[p];
      row.pearson += W[p] * (o - e) * (o - e) / (e * (1 - e));
      row.lr += 2 * W[p] * ((o > 0 ? o * std::log(o / e) : 0) + (o < 1 ? (1 - o) * std::log((1 - o) / (1 - e)) : 0));
    }
    rows.push_back(row);
  }
  return rows;
}

// P(chi-square with an even number of degrees of freedom > x).
double chi_square_upper_even(double x, int df) {
  double term = 1.0, sum = 0.0;
  for (int k = 0; k < df / 2; ++k) {
    sum += term;
    term *= x / 2 / (k + 1);
  }
  return std::exp(-x / 2) * sum;
}

// The 32 response patterns of the LSAT6 data with their frequencies (N = 1000;
// Bock and Lieberman, 1970).
std::vector<Observation> lsat6() {
  const int counts[32] = {3,  6,  2,  11, 1,  1,  3,  4,  1,  8,  0,  16, 0,   3,  2,  15,
                          10, 29, 14, 81, 3,  28, 15, 80, 16, 56, 21, 173, 11, 61, 28, 298};
  std::vector<Observation> data;
  for (int r = 0; r < 32; ++r) {
    Observation o{{}, static_cast<double>(counts[r]), 1.0};
    for (int i = 4; i >= 0; --i) o.x.push_back((r >> i) & 1);
    data.push_back(o);
  }
  return data;
}

// Eight 2PL items over 300 simulated examinees, each row with a frequency of 1 to
// 3, now and then a missing response, and a weight between 0.5 and 2 set by the
// response pattern: rows that tie on their score carry the same weight, so the
// statistics do not depend on the order of tied rows.
std::vector<Observation> simulated() {
  const double a[8] = {0.8, 1.2, 1.6, 0.7, 1.0, 1.4, 0.9, 1.8};
  const double b[8] = {-1.2, -0.6, -0.2, 0.0, 0.3, 0.6, 1.0, 1.3};
  std::mt19937 random(2024);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::vector<Observation> data;
  for (int r = 0; r < 300; ++r) {
    const double theta = normal(random);
    Observation o{{}, 1.0 + std::floor(3.0 * uniform(random)), 0.0};
    int code = 0;
    for (int i = 0; i < 8; ++i) {
      const int x = uniform(random) < logistic(a[i] * (theta - b[i])) ? 1 : 0;
      o.x.push_back(uniform(random) < 0.03 ? -1 : x);
      code = 3 * code + o.x.back() + 1;
    }
    o.weight = 0.5 + 0.25 * (code % 7);
    data.push_back(o);
  }
  return data;
}

std::string csv(const std::vector<Observation> &data) {
  const size_t n = data[0].x.size();
  std::ostringstream out;
  out.precision(17);
  for (size_t i = 0; i < n; ++i) out << "item" << i + 1 << ",";
  out << "count,w\n";
  for (const Observation &o : data) {
    for (int x : o.x) {
      if (x < 0)
        out << ".,";
      else
        out << x << ",";
    }
    out << o.frequency << "," << o.weight << "\n";
  }
  return out.str();
}

TEST_F(VekProgram, ItemFitTableAgreesWithTheStatisticsRecomputedFromThePrintedEstimates) {
  struct Case {
    const char *name;
    std::vector<Observation> data;
    const char *roles;
  };
  const Case cases[] = {
      {"LSAT6 by frequency", lsat6(), "  freq count;\n"},
      {"simulated with frequency and weight", simulated(), "  freq count;\n  weight w;\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("items.csv", csv(c.data));
    const size_t n = c.data[0].x.size();
    const std::string items = "item1-item" + std::to_string(n);
    const ProgramRun result = run_program("proc vek data=items itemfit;\n  var " + items + ";\n  model " + items +
                                          " / resfunc=twop;\n" + c.roles + "run;\n");
    EXPECT_NE(result.log.find("ended with return code 0"), std::string::npos) << result.log;
    std::vector<double> a(n), b(n);
    for (size_t i = 0; i < n; ++i) {
      const std::string item = "item" + std::to_string(i + 1);
      std::istringstream in(result.listing.substr(result.listing.find("Parameter Estimates")));
      for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> t = tokens(line);
        if (t.size() >= 3 && t[0] == item && t[1] == "Threshold") b[i] = std::stod(t[2]);
        if (t.size() >= 3 && t[0] == item && t[1] == "Slope") a[i] = std::stod(t[2]);
      }
    }
    std::map<std::string, std::vector<std::string>> printed;
    for (const auto &row : table_rows(result.listing, "Item Fit Statistics", "item")) printed[row[0]] = row;
    ASSERT_EQ(printed.size(), n) << result.listing;
    // The fit table sits in the fit statistics, before the estimates.
    EXPECT_LT(result.listing.find("Item Fit Statistics"), result.listing.find("Parameter Estimates"));
    const std::vector<ItemFitRow> expected = item_fit(c.data, a, b);
    for (size_t i = 0; i < n; ++i) {
      const std::string item = "item" + std::to_string(i + 1);
      SCOPED_TRACE(item);
      const std::vector<std::string> &row = printed.at(item);
      ASSERT_EQ(row.size(), 6u);
      EXPECT_EQ(std::stoi(row[1]), expected[i].df);
      // The estimates are printed to five decimals and the engine's MAP scores
      // settle to about 1e-6: the statistics agree to a few parts in 1e5.
      EXPECT_NEAR(std::stod(row[2]), expected[i].pearson, 2e-3 + 1e-4 * expected[i].pearson);
      EXPECT_NEAR(std::stod(row[4]), expected[i].lr, 2e-3 + 1e-4 * expected[i].lr);
      const double probabilities[2] = {chi_square_upper_even(expected[i].pearson, expected[i].df),
                                       chi_square_upper_even(expected[i].lr, expected[i].df)};
      for (int k = 0; k < 2; ++k) {
        const std::string &cell = row[3 + 2 * k];
        if (cell == "<.0001")
          EXPECT_LT(probabilities[k], 1e-4);
        else
          EXPECT_NEAR(std::stod(cell), probabilities[k], 2e-4);
      }
    }
  }
}

// 40 rows of four items with three categories and two with two.
// 300 persons on one factor: a to d graded in three categories, e and f binary.
std::string response_data() {
  std::mt19937 random(29);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::string csv = "a,b,c,d,e,f\n";
  for (int r = 0; r < 300; ++r) {
    const double theta = normal(random);
    for (int i = 0; i < 4; ++i) {
      const double z = (1.0 + 0.3 * i) * theta;
      const int x = (uniform(random) < logistic(z + 0.6) ? 1 : 0) + (uniform(random) < logistic(z - 0.6) ? 1 : 0);
      csv += std::to_string(x) + ",";
    }
    csv += std::to_string(uniform(random) < logistic(1.2 * theta) ? 1 : 0) + "," +
           std::to_string(uniform(random) < logistic(0.9 * theta - 0.3) ? 1 : 0) + "\n";
  }
  return csv;
}

TEST_F(VekProgram, EachGroupGetsItsItemFitTable) {
  std::mt19937 random(5);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::string data = "g,a,b,c,d\n";
  for (int r = 0; r < 120; ++r) {
    const bool north = r < 60;
    const double theta = normal(random);
    data += north ? "north" : "south";
    for (int i = 0; i < 4; ++i) {
      // Item c has three categories in the south.
      const int x = !north && i == 2 ? static_cast<int>(3 * uniform(random))
                                     : (uniform(random) < logistic(theta - 0.3 * i) ? 1 : 0);
      data += "," + std::to_string(x);
    }
    data += "\n";
  }
  write("groups.csv", data);
  const ProgramRun result = run_program("proc vek data=groups itemfit;\n  var a b c d;\n  group g;\nrun;\n");
  EXPECT_NE(result.log.find("ended with return code 0"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("WARNING: Item fit statistics are computed only for items with two categories."),
            std::string::npos)
      << result.log;
  const auto north = table_rows(result.listing, "Item Fit Statistics for g = north", "north");
  const auto south = table_rows(result.listing, "Item Fit Statistics for g = south", "south");
  ASSERT_EQ(north.size(), 4u) << result.listing;
  ASSERT_EQ(south.size(), 4u) << result.listing;
  EXPECT_LT(result.listing.find("for g = north"), result.listing.find("for g = south"));
  // Item c, a graded item, lists last: two categories in the north, three in the
  // south, where its statistics are missing.
  EXPECT_EQ(north[3][2], "c");
  EXPECT_EQ(north[3][3], "8");
  EXPECT_EQ(south[3], (std::vector<std::string>{"south", "Graded", "c", "0", ".", ".", ".", "."}));
}

TEST_F(VekProgram, ItemFitIsRefusedForModelsItDoesNotApplyTo) {
  struct Case {
    const char *name;
    const char *statements;
    const char *message;
    bool fitted;
  };
  const Case cases[] = {
      {"every item polytomous", ";\n  var a b c d;\n",
       "WARNING: Item fit statistics are not computed: every item has more than two response categories.", true},
      {"two factors", " nfactor=2;\n  var e f a b;\n",
       "ERROR: ITEMFIT needs a model with one factor.", false},
  };
  write("items.csv", response_data());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run_program(std::string("proc vek data=items itemfit") + c.statements + "run;\n");
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    EXPECT_EQ(result.listing.find("Fit Statistics") != std::string::npos, c.fitted) << result.listing;
    EXPECT_EQ(result.listing.find("Item Fit"), std::string::npos) << result.listing;
  }
}

}  // namespace
