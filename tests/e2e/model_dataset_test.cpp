// OUTMODEL= and INMODEL= through the vek program: the rows of a written model data
// set, the round trip that reads back the same estimates bit for bit, BY groups of
// the model and the data that do not match, priors, and what a failed fit or a
// damaged model data set leaves behind.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lsat6_data.h"
#include "simulated_items.h"
#include "vek_fixture.h"

namespace {

// A CSV data set as rows of fields by column name.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int column(const std::string &name) const {
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c] == name) return static_cast<int>(c);
    return -1;
  }
  std::string at(size_t row, const std::string &name) const {
    const int c = column(name);
    return c >= 0 && c < static_cast<int>(rows[row].size()) ? rows[row][static_cast<size_t>(c)] : "?";
  }
};

std::vector<std::string> fields(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();  // records end with CRLF
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) out.push_back(field);
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

class ModelDataSets : public VekProgram {
 protected:
  Table table(const std::string &name) {
    Table t;
    std::istringstream in(read(directory_ + "/" + name + ".csv"));
    std::string line;
    if (std::getline(in, line)) t.columns = fields(line);
    while (std::getline(in, line)) t.rows.push_back(fields(line));
    return t;
  }
  bool exists(const std::string &name) { return std::filesystem::exists(directory_ + "/" + name + ".csv"); }
  // Rows of the kind, as "_SUBTYP_ _NAME_ _VAR1_ _VAR2_" texts.
  static std::vector<std::string> shape(const Table &t, const std::string &type) {
    std::vector<std::string> out;
    for (size_t r = 0; r < t.rows.size(); ++r)
      if (t.at(r, "_TYPE_") == type)
        out.push_back(t.at(r, "_SUBTYP_") + " " + t.at(r, "_NAME_") + " " + t.at(r, "_VAR1_") + " " + t.at(r, "_VAR2_"));
    return out;
  }
  // Every column but the standard errors, row by row, as written.
  static void expect_same_model(const Table &a, const Table &b, const std::string &what) {
    ASSERT_EQ(a.columns, b.columns) << what;
    ASSERT_EQ(a.rows.size(), b.rows.size()) << what;
    const int stderr_column = a.column("_STDERR_");
    for (size_t r = 0; r < a.rows.size(); ++r)
      for (size_t c = 0; c < a.columns.size(); ++c)
        if (static_cast<int>(c) != stderr_column) {
          EXPECT_EQ(a.rows[r][c], b.rows[r][c]) << what << " row " << r + 2;
        }
  }
};

TEST_F(ModelDataSets, OneGroupBlockHasTheRowsOfTheFormat) {
  write("lsat6.csv", kLsat6);
  const ProgramRun run = run_program(
      "proc vek data=lsat6 outmodel=m noprint;\n  var item1-item5;\n  freq count;\n"
      "  model item1-item5 / resfunc=twop;\nrun;\n");
  ASSERT_LE(run.status, 1) << run.log;
  const Table m = table("m");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"_TYPE_", "_SUBTYP_", "_NAME_", "_NUM_", "_VAR1_", "_VAR2_", "_EST_",
                                                 "_STDERR_"}));
  EXPECT_EQ(shape(m, "MODEL"), (std::vector<std::string>{" NGROUP  ", " NITEM  ", " NFACTOR  ", " RORDER FORMATTED ",
                                                         " DESC  ", " LINK LOGIT "}));
  EXPECT_EQ(m.at(3, "_NUM_"), "77");
  EXPECT_EQ(shape(m, "GPVAR").size(), 0u);
  EXPECT_EQ(shape(m, "PRIOR").size(), 0u);
  // Per item: its VAR row, two LEVINFO rows, then its four PARM rows.
  EXPECT_EQ(m.at(7, "_TYPE_") + m.at(7, "_NAME_") + m.at(7, "_NUM_") + m.at(7, "_VAR1_") + m.at(7, "_EST_"),
            "VARitem12TWOP1");
  EXPECT_EQ(m.at(8, "_SUBTYP_") + m.at(8, "_NUM_") + m.at(8, "_VAR1_"), "LEVINFO00");
  const std::vector<std::string> parms = shape(m, "PARM");
  ASSERT_EQ(parms.size(), 5u * 4 + 2);
  EXPECT_EQ(parms[0], "GUESSING  item1 ");
  EXPECT_EQ(parms[1], "CEILING  item1 ");
  EXPECT_EQ(parms[2].substr(0, 10) + parms[2].substr(parms[2].find(' ', 10)), "INTERCEPT  item1 0");
  EXPECT_EQ(parms[20], "MEAN  _Factor1 ");
  EXPECT_EQ(parms[21], "COV  _Factor1 _Factor1");
  // The published solution (Rizopoulos, 2006) in slope-intercept form: the
  // INTERCEPT rows hold a * (-difficulty), the engine's threshold negated. Fixed
  // parameters have no standard error.
  const double difficulty[5] = {-3.3597, -1.3696, -0.2799, -1.8659, -3.1236};
  const double slope[5] = {0.8254, 0.7229, 0.8905, 0.6886, 0.6575};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    size_t row = 0;
    while (row < m.rows.size() && !(m.at(row, "_SUBTYP_") == "INTERCEPT" && m.at(row, "_VAR1_") == "item" + std::to_string(i + 1)))
      ++row;
    ASSERT_LT(row, m.rows.size());
    EXPECT_NEAR(std::stod(m.at(row, "_EST_")), -slope[i] * difficulty[i], 0.01);
    EXPECT_NEAR(std::stod(m.at(row + 1, "_EST_")), slope[i], 0.005);
    EXPECT_NE(m.at(row, "_STDERR_"), ".");
    EXPECT_EQ(m.at(row - 1, "_STDERR_"), ".");
  }
  // The columns carry their labels in the schema.
  EXPECT_NE(read(directory_ + "/m.schema.json").find("\"label\": \"Standard Error\""), std::string::npos);
}

// The model is written, read back without fitting (TECHNIQUE=NONE) and written
// again: every value but the standard errors is the same text, so the same double;
// scored from the model data set, the data get the scores of the fitting run.
TEST_F(ModelDataSets, WrittenModelsReadBackBitForBit) {
  write("sim.csv", simulated_items());
  struct Case {
    const char *name;
    const char *statements;
    const char *by;
    int blocks;
  };
  const Case cases[] = {
      {"onegroup", "  var x1-x8;\n  model x1-x3 x5-x7 / resfunc=twop, x4 x8 / resfunc=graded;\n", "", 1},
      {"twogroups", "  var x1-x8;\n  group grp;\n  equality x1-x8 / between parm=(slope);\n", "", 1},
      {"bygroups", "  var x1-x8;\n  group grp;\n", "  by form;\n", 2},
      {"rotated", "  var x1-x8;\n", "", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = std::string(c.name) + "1", second = std::string(c.name) + "2";
    const std::string options = std::string(c.name) == "rotated" ? " nfactor=2 rotate=promax" : "";
    const std::string fitted = std::string(c.name) + "fitted", scored = std::string(c.name) + "scored";
    const ProgramRun fit = run_program("proc vek data=sim outmodel=" + first + " out=" + fitted + options +
                                       " noprint;\n" + c.by + c.statements + "run;\n");
    ASSERT_LE(fit.status, 1) << fit.log;
    ASSERT_TRUE(exists(first)) << fit.log;
    const ProgramRun again = run_program("proc vek data=sim inmodel=" + first + " outmodel=" + second +
                                         " technique=none noprint;\n" + c.by + "run;\n");
    ASSERT_EQ(again.status, 0) << again.log;
    const Table written = table(first), read_back = table(second);
    expect_same_model(written, read_back, c.name);
    EXPECT_EQ(static_cast<int>(shape(written, "MODEL").size()), 6 * c.blocks);
    // Equal slopes across the groups are one parameter: one label, one estimate.
    if (std::string(c.name) == "twogroups") {
      std::map<std::string, std::string> slope_of;
      for (size_t r = 0; r < written.rows.size(); ++r)
        if (written.at(r, "_SUBTYP_") == "SLOPE" && written.at(r, "_GPNUM_") == "1")
          slope_of[written.at(r, "_VAR1_")] = written.at(r, "_NAME_") + " " + written.at(r, "_EST_");
      for (size_t r = 0; r < written.rows.size(); ++r)
        if (written.at(r, "_SUBTYP_") == "SLOPE" && written.at(r, "_GPNUM_") == "0") {
          EXPECT_EQ(slope_of[written.at(r, "_VAR1_")], written.at(r, "_NAME_") + " " + written.at(r, "_EST_"));
        }
    }
    // Scored from the model data set, the data get the scores of the fitting run.
    const ProgramRun score = run_program("proc vek data=sim inmodel(score)=" + first + " out=" + scored +
                                         " noprint;\n" + c.by + "run;\n");
    ASSERT_LE(score.status, 1) << score.log;
    const Table by_fit = table(fitted), by_model = table(scored);
    ASSERT_EQ(by_fit.columns, by_model.columns);
    ASSERT_EQ(by_fit.rows.size(), 600u);
    ASSERT_EQ(by_model.rows.size(), by_fit.rows.size());
    int compared = 0;
    for (const char *factor : {"_Factor1", "_Factor2"}) {
      if (by_fit.column(factor) < 0) continue;
      for (size_t r = 0; r < by_fit.rows.size(); ++r) {
        EXPECT_NEAR(std::stod(by_model.at(r, factor)), std::stod(by_fit.at(r, factor)), 1e-12) << factor << " row " << r;
        ++compared;
      }
    }
    EXPECT_EQ(compared, options.empty() ? 600 : 1200);
    // Fitted again from its own estimates, the model stays where it was.
    const std::string third = std::string(c.name) + "3";
    const ProgramRun refit =
        run_program("proc vek data=sim inmodel=" + first + " outmodel=" + third + " noprint;\n" + c.by + "run;\n");
    ASSERT_LE(refit.status, 1) << refit.log;
    const Table refitted = table(third);
    ASSERT_EQ(refitted.rows.size(), written.rows.size());
    for (size_t r = 0; r < written.rows.size(); ++r)
      if (written.at(r, "_TYPE_") == "PARM" && written.at(r, "_NAME_") != "") {
        EXPECT_NEAR(std::stod(refitted.at(r, "_EST_")), std::stod(written.at(r, "_EST_")), 2e-3) << "row " << r + 2;
      }
  }
}

// After a rotation the model data set is the rotated solution as the listing
// reports it: rotated slopes, the rotation's factor correlations as fixed
// covariances, and no EFA row, so that read back it is not rotated again.
TEST_F(ModelDataSets, ARotatedModelIsSavedAsItsRotatedSolution) {
  write("sim.csv", simulated_items(1));
  const ProgramRun fit = run_program("proc vek data=sim nfactor=2 rotate=promax outmodel=m;\n  var x1-x8;\nrun;\n");
  ASSERT_TRUE(exists("m")) << fit.log;
  const Table m = table("m");
  EXPECT_EQ(shape(m, "MODEL").size(), 6u);
  std::map<std::string, double> saved;
  for (size_t r = 0; r < m.rows.size(); ++r) {
    if (m.at(r, "_TYPE_") != "PARM") continue;
    const std::string subtype = m.at(r, "_SUBTYP_");
    if (subtype == "SLOPE" || subtype == "COV") {
      saved[m.at(r, "_VAR1_") + " " + m.at(r, "_VAR2_")] = std::stod(m.at(r, "_EST_"));
      // The rotated solution has no standard errors.
      EXPECT_EQ(m.at(r, "_STDERR_"), ".");
    }
  }
  // The listing's rotated slopes and factor correlations, printed to five decimals.
  const std::string &text = fit.listing;
  const size_t slopes = text.find("Rotated Item Slope Estimates");
  const size_t correlations = text.find("Rotated Factor Correlations");
  ASSERT_NE(slopes, std::string::npos) << text;
  ASSERT_NE(correlations, std::string::npos) << text;
  std::istringstream in(text.substr(slopes, correlations - slopes));
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string item;
    double first = 0, second = 0;
    if (!(words >> item >> first >> second) || item.rfind("x", 0) != 0) continue;
    EXPECT_NEAR(saved[item + " _Factor1"], first, 5e-6) << item;
    EXPECT_NEAR(saved[item + " _Factor2"], second, 5e-6) << item;
    ++checked;
  }
  EXPECT_EQ(checked, 8);
  std::istringstream cor(text.substr(correlations));
  std::string line;
  while (std::getline(cor, line) && line.rfind("_Factor2", 0) != 0) {
  }
  std::istringstream words(line);
  std::string name;
  double r21 = 0;
  ASSERT_TRUE(words >> name >> r21) << text;
  EXPECT_NEAR(saved["_Factor2 _Factor1"], r21, 5e-6);
  EXPECT_NE(r21, 0.0);
  EXPECT_EQ(saved["_Factor1 _Factor1"], 1.0);

  // Read back it is a model with fixed factor covariances, which ROTATE= leaves alone.
  const ProgramRun refit = run_program("proc vek data=sim inmodel=m outmodel=again rotate=varimax noprint;\nrun;\n");
  EXPECT_NE(refit.log.find("ROTATE= is ignored because the INMODEL= model is confirmatory"), std::string::npos)
      << refit.log;
  EXPECT_TRUE(exists("again")) << refit.log;
}

TEST_F(ModelDataSets, GuessingItemsCarryTheirPriorsAndPartialCreditItemsAllIntercepts) {
  write("sim.csv", simulated_items(1));
  const ProgramRun fit = run_program(
      "proc vek data=sim outmodel=m noprint;\n  var x1-x3 x5-x7;\n"
      "  model x1-x2 / resfunc=threep, x3 / resfunc=fourp, x5-x7 / resfunc=twop;\nrun;\n"
      "proc vek data=sim outmodel=gpc noprint;\n  var x4 x8;\n  model x4 x8 / resfunc=gpc;\nrun;\n");
  ASSERT_TRUE(exists("m")) << fit.log;
  const Table m = table("m");
  EXPECT_EQ(shape(m, "PRIOR"), (std::vector<std::string>{"GUESSING x1  ", "SLOPE x1  ", "GUESSING x2  ", "SLOPE x2  ",
                                                         "GUESSING x3  ", "SLOPE x3  ", "CEILING x3  "}));
  for (size_t r = 0; r < m.rows.size(); ++r)
    if (m.at(r, "_TYPE_") == "PRIOR") {
      EXPECT_EQ(m.at(r, "_NUM_"), ".");
    }
  std::vector<std::string> ceiling_prior;
  for (size_t r = 0; r < m.rows.size(); ++r)
    if (m.at(r, "_TYPE_") == "PRIOR" && m.at(r, "_SUBTYP_") == "CEILING")
      ceiling_prior = {m.at(r, "_EST_"), m.at(r, "_STDERR_")};
  EXPECT_EQ(ceiling_prior, (std::vector<std::string>{"0.9", "20"}));
  // A GPC item writes an intercept for every category, the first fixed at 0.
  int intercepts = 0;
  const Table gpc = table("gpc");
  for (size_t r = 0; r < gpc.rows.size(); ++r)
    if (gpc.at(r, "_SUBTYP_") == "INTERCEPT" && gpc.at(r, "_VAR1_") == "x4") ++intercepts;
  EXPECT_EQ(intercepts, 3);

  // Without PRIOR rows the fit takes the PROC statement's priors, with a note each.
  std::string rows = read(directory_ + "/m.csv"), kept;
  std::istringstream in(rows);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("PRIOR,", 0) != 0) kept += line + "\n";
  write("noprior.csv", kept);
  std::filesystem::copy_file(directory_ + "/m.schema.json", directory_ + "/noprior.schema.json");
  const ProgramRun refit = run_program("proc vek data=sim inmodel=noprior outmodel=refit noprint;\nrun;\n");
  EXPECT_EQ(count(refit.log, "no usable"), 7) << refit.log;
  EXPECT_TRUE(exists("refit")) << refit.log;
  EXPECT_EQ(shape(table("refit"), "PRIOR").size(), 7u);
}

TEST_F(ModelDataSets, ByGroupsOfTheModelThatTheDataLack) {
  write("sim.csv", simulated_items());
  ASSERT_LE(run_program("proc vek data=sim outmodel=m noprint;\n  by form;\n  var x1-x8;\nrun;\n").status, 1);
  // Keep the model of one form only.
  const std::string text = read(directory_ + "/m.csv");
  std::string first_form = text.substr(0, text.find("\n") + 1), second_form = first_form;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) (line.rfind("1,", 0) == 0 ? first_form : second_form) += line + "\n";
  write("form1.csv", first_form);
  write("form2.csv", second_form);
  for (const char *name : {"form1", "form2"})
    std::filesystem::copy_file(directory_ + "/m.schema.json", directory_ + "/" + name + ".schema.json");

  // The first BY group of the data has no model: the run ends there.
  const ProgramRun none = run_program("proc vek data=sim inmodel=form2 outmodel=none technique=none noprint;\n  by form;\nrun;\n");
  EXPECT_EQ(count(none.log, "do not match"), 1) << none.log;
  EXPECT_FALSE(exists("none"));

  // A later one is fitted from the first group's model ...
  const ProgramRun kept = run_program("proc vek data=sim inmodel=form1 outmodel=kept technique=none noprint;\n  by form;\nrun;\n");
  ASSERT_EQ(count(kept.log, "do not match"), 0) << kept.log;
  const Table two_blocks = table("kept");
  ASSERT_EQ(two_blocks.rows.size() % 2, 0u);
  const size_t half = two_blocks.rows.size() / 2;
  for (size_t r = 0; r < half; ++r) {
    EXPECT_EQ(two_blocks.at(r, "form"), "1");
    EXPECT_EQ(two_blocks.at(half + r, "form"), "2");
    EXPECT_EQ(two_blocks.at(r, "_EST_"), two_blocks.at(half + r, "_EST_")) << r;
  }
  // ... while score-only mode skips it, and OUTMODEL= copies the model rows it used.
  const ProgramRun score = run_program("proc vek data=sim inmodel(score)=form1 out=scores outmodel=copy noprint;\n  by form;\nrun;\n");
  EXPECT_EQ(count(score.log, "do not match"), 1) << score.log;
  EXPECT_EQ(score.status, 2) << score.log;
  EXPECT_EQ(count(score.log, "ended with return code 2000"), 1) << score.log;
  ASSERT_TRUE(exists("copy")) << score.log;
  EXPECT_EQ(read(directory_ + "/copy.csv"), first_form);
  const Table scores = table("scores");
  ASSERT_EQ(scores.rows.size(), 300u) << score.log;
  EXPECT_EQ(scores.at(299, "form"), "1");
}

TEST_F(ModelDataSets, AFailedFitOrADamagedModelLeavesNoModelDataSet) {
  write("sim.csv", simulated_items());
  const ProgramRun failed = run_program("proc vek data=sim outmodel=m maxiter=1 noprint;\n  var x1-x8;\nrun;\n");
  EXPECT_NE(failed.log.find("iteration limit"), std::string::npos) << failed.log;
  EXPECT_FALSE(exists("m"));

  ASSERT_LE(run_program("proc vek data=sim outmodel=good noprint;\n  var x1-x8;\nrun;\n").status, 1);
  std::string text = read(directory_ + "/good.csv");
  text.replace(text.find("NITEM,8"), 7, "NITEM,1e12");
  write("bad.csv", text);
  std::filesystem::copy_file(directory_ + "/good.schema.json", directory_ + "/bad.schema.json");
  const ProgramRun damaged = run_program("proc vek data=sim inmodel=bad outmodel=out noprint;\nrun;\n");
  EXPECT_EQ(damaged.status, 2) << damaged.log;
  EXPECT_NE(damaged.log.find("fewer items than its NITEM row declares"), std::string::npos) << damaged.log;
  EXPECT_EQ(damaged.log.find("Adaptive quadrature"), std::string::npos) << damaged.log;
  EXPECT_FALSE(exists("out"));
}

}  // namespace
