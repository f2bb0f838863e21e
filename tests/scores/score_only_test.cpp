// OUT= of score-only runs (INMODEL(SCORE)=) in real vek runs: the model written by
// a fit scores its own calibration data exactly as the fit's OUT= does, with two
// groups of which one lacks a category; observations the model cannot take get
// missing scores and their notes; a variable of the wrong type is refused; a BY
// group the model lacks is skipped.
#include <algorithm>
#include <cstdint>

#include "tests/scores/out_fixture.h"

namespace {

using outtest::OutDataSet;
using outtest::Table;

// Two groups, four two-category items and two three-category ones; group B never
// answers category 0 of g2, and about one response in twenty is missing.
std::string two_group_items(int forms = 1) {
  uint64_t state = 7;
  auto uniform = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  auto normal = [&]() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  const double a[6] = {1.2, 0.9, 1.5, 0.7, 1.1, 1.3}, b[6] = {-0.5, 0.0, 0.4, 0.9, -0.3, 0.2};
  std::ostringstream out;
  out << "form,grp,b1,b2,b3,b4,g1,g2\n";
  for (int form = 1; form <= forms; ++form)
    for (int n = 0; n < 400; ++n) {
      const bool second = n % 2 == 1;
      const double theta = normal() + (second ? 0.5 : 0.0);
      out << form << "," << (second ? "B" : "A");
      for (int j = 0; j < 6; ++j) {
        const double z = a[j] * theta - b[j], u = uniform();
        int x = j < 4 ? (u < 1 / (1 + std::exp(-z)) ? 1 : 0)
                      : (u < 1 / (1 + std::exp(-(z - 0.8))) ? 2 : u < 1 / (1 + std::exp(-(z + 0.8))) ? 1 : 0);
        if (j == 5 && second && x == 0) x = 1;
        if (uniform() < 0.05) {
          out << ",.";
        } else {
          out << "," << x;
        }
      }
      out << "\n";
    }
  return out.str();
}

const char *kStatements =
    "  var b1-b4 g1 g2;\n"
    "  group grp;\n"
    "  model b1-b4 / resfunc=twop, g1 g2 / resfunc=graded;\n";

TEST_F(OutDataSet, AStoredModelScoresItsCalibrationDataAsTheFitDid) {
  write("items.csv", two_group_items());
  for (const char *method : {"map", "ml", "eap qpoints=21", "eap noad qpoints=21"}) {
    const ProgramRun fit = run_program(std::string("proc vek data=items out=fitted outmodel=model noprint scoremethod=") +
                                       method + ";\n" + kStatements + "run;\n");
    ASSERT_LE(fit.status, 1) << method << "\n" << fit.log;
    const ProgramRun score = run_program(std::string("proc vek data=items inmodel(score)=model out=scored noprint "
                                                     "scoremethod=") +
                                         method + ";\nrun;\n");
    ASSERT_LE(score.status, 1) << method << "\n" << score.log;
    const Table fitted = out("fitted"), scored = out("scored");
    ASSERT_EQ(fitted.rows.size(), 400u) << method;
    ASSERT_EQ(scored.header, fitted.header) << method;
    ASSERT_EQ(scored.rows.size(), fitted.rows.size()) << method;
    int compared = 0;
    for (size_t r = 0; r < fitted.rows.size(); ++r) {
      const double a = fitted.number(r, "_Factor1"), b = scored.number(r, "_Factor1");
      if (std::isnan(a) || std::isnan(b)) {
        EXPECT_EQ(std::isnan(a), std::isnan(b)) << method << ", row " << r;
        continue;
      }
      EXPECT_NEAR(b, a, 1e-12) << method << ", row " << r;
      ++compared;
    }
    EXPECT_GT(compared, 390) << method;
  }
}

// Observations that do not fit the model: an item value it never saw (7), a
// category that group B lacks (g2 = 0), a group value it has no group for (C),
// no response at all, and no group value. Each gets missing scores; the first
// unknown value of a BY group is said once (1440 and 1441 share that), no response
// once, and the rows without scores are counted.
TEST_F(OutDataSet, ObservationsTheModelCannotTakeGetMissingScores) {
  write("items.csv", two_group_items());
  ASSERT_LE(run_program(std::string("proc vek data=items outmodel=model noprint;\n") + kStatements + "run;\n").status, 1);
  write("unknown_category.csv",
        "form,grp,b1,b2,b3,b4,g1,g2\n"
        "1,A,1,0,1,1,2,1\n"
        "1,A,1,0,7,1,2,1\n"
        "1,B,1,0,1,1,2,0\n"
        "1,B,0,0,1,1,0,1\n"
        "1,C,1,0,1,1,2,1\n"
        "1,A,.,.,.,.,.,.\n"
        "1,,1,0,1,1,2,1\n");
  const ProgramRun run = run_program("proc vek data=unknown_category inmodel(score)=model out=scored noprint;\nrun;\n");
  const Table scored = out("scored");
  ASSERT_EQ(scored.rows.size(), 7u) << run.log;
  for (size_t r : {0u, 3u}) EXPECT_TRUE(std::isfinite(scored.number(r, "_Factor1"))) << r << "\n" << run.log;
  for (size_t r : {1u, 2u, 4u, 5u, 6u}) EXPECT_TRUE(std::isnan(scored.number(r, "_Factor1"))) << r;
  EXPECT_EQ(count(run.log, "not among the item's categories"), 1) << run.log;
  EXPECT_EQ(count(run.log, "not among the groups"), 0) << run.log;
  EXPECT_EQ(count(run.log, "has no group value or no item response"), 1) << run.log;
  EXPECT_NE(run.log.find("missing factor scores in the OUT= data set: 5."), std::string::npos) << run.log;

  // The group value comes first in its BY group: 1440, and no 1441 after it.
  write("unknown_group.csv",
        "form,grp,b1,b2,b3,b4,g1,g2\n"
        "1,C,1,0,1,1,2,1\n"
        "1,A,1,0,7,1,2,1\n");
  const ProgramRun group = run_program("proc vek data=unknown_group inmodel(score)=model out=scored noprint;\nrun;\n");
  EXPECT_EQ(count(group.log, "not among the groups"), 1) << group.log;
  EXPECT_EQ(count(group.log, "not among the item's categories"), 0) << group.log;
}

TEST_F(OutDataSet, AVariableOfAnotherTypeThanTheModelsIsRefused) {
  write("items.csv", two_group_items());
  ASSERT_LE(run_program(std::string("proc vek data=items outmodel=model noprint;\n") + kStatements + "run;\n").status, 1);
  write("typed.csv", "form,grp,b1,b2,b3,b4,g1,g2\n1,A,1,0,1,1,2,1\n1,B,0,1,1,0,1,2\n");
  write("typed.schema.json",
        R"({"variables": [{"name": "form", "type": "numeric"}, {"name": "grp", "type": "character", "length": 1},
            {"name": "b1", "type": "numeric"}, {"name": "b2", "type": "numeric"}, {"name": "b3", "type": "character",
            "length": 1}, {"name": "b4", "type": "numeric"}, {"name": "g1", "type": "numeric"},
            {"name": "g2", "type": "numeric"}]})");
  const ProgramRun run = run_program("proc vek data=typed inmodel(score)=model out=scored noprint;\nrun;\n");
  EXPECT_NE(run.log.find("The type of variable b3 in the DATA= data set differs from the INMODEL= model"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.status, 2) << run.log;
  EXPECT_FALSE(exists("scored"));
}

// Six two-category items on two correlated factors, three on each.
std::string two_factor_items() {
  uint64_t state = 11;
  auto uniform = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  auto normal = [&]() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  const double a1[6] = {1.2, 1.0, 0.9, 0.1, 0.2, 0.1}, a2[6] = {0.1, 0.2, 0.1, 1.1, 1.0, 1.2};
  const double d[6] = {-0.5, 0.0, 0.5, 0.3, -0.2, 0.0};
  std::ostringstream out;
  out << "x1,x2,x3,x4,x5,x6\n";
  for (int n = 0; n < 600; ++n) {
    const double t1 = normal(), t2 = 0.5 * t1 + std::sqrt(0.75) * normal();
    for (int j = 0; j < 6; ++j)
      out << (j > 0 ? "," : "") << (uniform() < 1 / (1 + std::exp(-(a1[j] * t1 + a2[j] * t2 + d[j]))) ? 1 : 0);
    out << "\n";
  }
  return out.str();
}

// After an oblique rotation the fit's scores belong to the rotated factors, with
// their correlations as the prior; the model it writes scores the data the same way.
TEST_F(OutDataSet, AnObliquelyRotatedModelScoresAsTheFitDid) {
  write("items.csv", two_factor_items());
  for (const char *method : {"map", "eap noad qpoints=9"}) {
    const std::string options = std::string(" noprint scoremethod=") + method + ";\n";
    ASSERT_LE(run_program("proc vek data=items out=fitted outmodel=model nfactor=2 rotate=promax" + options +
                          "  var x1-x6;\n  model x1-x6 / resfunc=twop;\nrun;\n")
                  .status,
              1);
    ASSERT_LE(run_program("proc vek data=items inmodel(score)=model out=scored" + options + "run;\n").status, 1);
    const Table fitted = out("fitted"), scored = out("scored");
    ASSERT_EQ(scored.rows.size(), 600u) << method;
    double spread = 0.0;
    for (size_t r = 0; r < fitted.rows.size(); ++r)
      for (const char *factor : {"_Factor1", "_Factor2"}) {
        EXPECT_NEAR(scored.number(r, factor), fitted.number(r, factor), 1e-12) << method << ", row " << r;
        spread = std::max(spread, std::fabs(fitted.number(r, factor)));
      }
    EXPECT_GT(spread, 0.5) << method;
  }
}

// A model of form 1 only scores the BY groups of forms 1 and 2: form 1 as the fit
// scored it, form 2 not at all, with its message.
TEST_F(OutDataSet, ABYGroupTheModelLacksIsSkipped) {
  std::string both = two_group_items(2);
  std::string first = both.substr(0, both.find("\n2,"));
  write("form1.csv", first + "\n");
  write("forms.csv", both);
  ASSERT_LE(run_program(std::string("proc vek data=form1 out=fitted outmodel=model noprint;\n  by form;\n") +
                        kStatements + "run;\n")
                .status,
            1);
  const ProgramRun run = run_program("proc vek data=forms inmodel(score)=model out=scored noprint;\n  by form;\nrun;\n");
  EXPECT_EQ(count(run.log, "do not match"), 1) << run.log;
  const Table fitted = out("fitted"), scored = out("scored");
  ASSERT_EQ(scored.rows.size(), 400u) << run.log;
  for (size_t r = 0; r < scored.rows.size(); ++r) {
    EXPECT_EQ(scored.rows[r][0], "1");
    const double a = fitted.number(r, "_Factor1"), b = scored.number(r, "_Factor1");
    if (!std::isnan(a)) {
      EXPECT_NEAR(b, a, 1e-12) << r;
    }
  }
}

}  // namespace
