// Bad input as a user meets it: every statement error of a step reported with its
// position and nothing fitted; data sets that are missing, malformed or out of BY
// order named with what is wrong and where; quadrature grids too large to hold or to
// pass over refused, in scoring as in fitting; the other steps still run.
#include <random>
#include <set>

#include "vek_fixture.h"

namespace {

const char kItems[] =
    "x1,x2,x3,g1,g2\n"
    "1,0,1,1,a\n"
    "0,1,1,1,a\n"
    "1,1,0,1,b\n"
    "0,0,1,1,b\n";

TEST_F(VekProgram, EveryStatementErrorIsReportedAndNothingIsFitted) {
  write("items.csv", kItems);
  const ProgramRun result = run_program(
      "proc vek data=items;\n"
      "  var x1 x2 x3 x9;\n"
      "  bogus x1;\n"
      "  freq ;\n"
      "  model x1-x3 / resfunc=twop;\n"
      "run;\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.log.find("Line 2, column 16: variable x9 is not in data set WORK.ITEMS"), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("line 3, column 3: found \"bogus\""), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("line 4, column 8: found \";\""), std::string::npos) << result.log;
  EXPECT_EQ(result.listing.find("Model Information"), std::string::npos) << result.listing;
}

TEST_F(VekProgram, DataSetErrorsNameTheDataSetAndThePlace) {
  write("items.csv", kItems);
  write("ragged.csv", "x1,x2\n1,0\n0\n");
  write("unsorted.csv", "x1,x2,g\n1,0,2\n0,1,1\n");
  const ProgramRun result = run_program(
      "proc vek data=nosuch; var x1; run;\n"
      "proc vek data=ragged; var x1 x2; run;\n"
      "proc vek data=unsorted; var x1 x2; by g; run;\n");
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.log.find("Data set WORK.NOSUCH does not exist"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("Data set WORK.RAGGED, line 3, column 2"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("observation 2 (g=1) follows observation 1 (g=2)"), std::string::npos) << result.log;
  EXPECT_EQ(count(result.log, "step that starts on line"), 3) << result.log;
}

TEST_F(VekProgram, AnItemWithMoreCategoriesThanItsModelTakesListsItsValues) {
  // A file written by R: NA is a missing value, not a third category of q1; q2's
  // third value is a real one.
  write("survey.csv", "q1,q2\n1,0\nNA,1\n0,2\n1,NA\n0,1\n1,0\n");
  const ProgramRun result = run_program("proc vek data=survey; var q1 q2; model q1 q2 / resfunc=twop; run;\n");
  EXPECT_EQ(result.status, 2) << result.log;
  EXPECT_EQ(result.log.find("Item q1 has more than two"), std::string::npos) << result.log;
  EXPECT_NE(result.log.find("Item q2 has more than two response categories (its values are 0, 1, 2); the TWOP model "
                            "needs exactly two."),
            std::string::npos)
      << result.log;
}

TEST_F(VekProgram, AQuadratureGridOverTheMemoryLimitIsRefusedAndTheStepFails) {
  // Eight binary items of one latent trait; the preparation runs through the
  // starting values to the grid.
  std::mt19937 engine(8);
  std::normal_distribution<double> normal;
  std::string items = "x1,x2,x3,x4,x5,x6,x7,x8\n";
  for (int row = 0; row < 300; ++row) {
    const double trait = normal(engine);
    for (int column = 0; column < 8; ++column)
      items += std::string(column ? "," : "") + (trait + normal(engine) > 0.2 * (column - 4) ? "1" : "0");
    items += "\n";
  }
  write("items8.csv", items);
  const ProgramRun result = run_program(
      "proc vek data=items8 technique=none nfactor=4 qpoints=99; var x1-x8; run;\n"
      "proc vek data=items8 technique=none nfactor=3 qpoints=99; var x1-x8; run;\n");
  EXPECT_EQ(result.status, 2) << result.log;
  // 99^4 points of four ints and a weight each, and the two one-dimensional rules.
  EXPECT_NE(result.log.find("ERROR: A quadrature grid of 99 points per dimension for 4 factors has 96059601 points "
                            "and needs 2305432008 bytes, more than the limit of 536870912 bytes"),
            std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 1 ended with return code 2000."),
            std::string::npos)
      << result.log;
  // 99^3 points fit: that step prepares its model without a message.
  EXPECT_NE(result.log.find("The VEK step that starts on line 2 ended with return code 0."), std::string::npos)
      << result.log;
  EXPECT_EQ(count(result.log, "ERROR"), 1) << result.log;
}

// Binary answers of `persons` to `items` items, item j measuring trait j % traits;
// *patterns gets the number of distinct answer rows.
std::string binary_answers(int persons, int items, int traits, unsigned seed, int *patterns) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> normal;
  std::string text;
  for (int column = 0; column < items; ++column) text += (column ? ",x" : "x") + std::to_string(column + 1);
  text += "\n";
  std::set<std::string> rows;
  for (int person = 0; person < persons; ++person) {
    std::vector<double> trait(traits);
    for (double &t : trait) t = normal(engine);
    std::string row;
    for (int column = 0; column < items; ++column)
      row += std::string(column ? "," : "") + (1.5 * trait[column % traits] + normal(engine) > 0.3 * (column % 3 - 1) ? "1" : "0");
    rows.insert(row);
    text += row + "\n";
  }
  *patterns = static_cast<int>(rows.size());
  return text;
}

TEST_F(VekProgram, AGridWhoseLikelihoodPassWouldTakeTooLongIsRefusedBeforeAnyPass) {
  int patterns = 0;
  write("items12.csv", binary_answers(500, 12, 12, 12, &patterns));
  ASSERT_GT(patterns, 368);  // 99^3 x 12 x patterns above 2^32
  const ProgramRun result = run_program("proc vek data=items12 nfactor=3 qpoints=99; var x1-x12; run;\n");
  EXPECT_EQ(result.status, 2) << result.log;
  const double evaluations = 970299.0 * patterns * 12;
  EXPECT_NE(result.log.find("ERROR: A quadrature grid of 99 points per dimension for 3 factors has 970299 points, and one "
                            "likelihood pass over it takes " + std::to_string(static_cast<long long>(evaluations)) +
                            " item evaluations over " + std::to_string(patterns) +
                            " response patterns and 12 items, more than the limit of 4294967296; use fewer "
                            "quadrature points (QPOINTS=)."),
            std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 1 ended with return code 2000."), std::string::npos)
      << result.log;
}

TEST_F(VekProgram, NoQuadraturePointsAreChosenWhenNothingNeedsThem) {
  // Ten factors on 1,000 x 30: a choice would stop at 3 points with a warning, after
  // a pass of 1.8e9 evaluations. Without a fit or EAP scores there is none.
  int patterns = 0;
  write("items30.csv", binary_answers(1000, 30, 10, 30, &patterns));
  const ProgramRun result = run_program("proc vek data=items30 nfactor=10 technique=none; var x1-x30; run;\n");
  EXPECT_EQ(result.status, 0) << result.log;
  EXPECT_EQ(result.log.find("quadrature"), std::string::npos) << result.log;
}

TEST_F(VekProgram, ScoringWithAStoredModelRefusesAGridOverTheMemoryLimitAsTheFitDoes) {
  int patterns = 0;
  write("items8.csv", binary_answers(800, 8, 4, 4, &patterns));
  const ProgramRun result = run_program(
      "proc vek data=items8 qpoints=3 noad outmodel=model4 noprint; var x1-x8;\n"
      "  factor f1 -> x1 x5, f2 -> x2 x6, f3 -> x3 x7, f4 -> x4 x8;\nrun;\n"
      "proc vek data=items8 inmodel(score)=model4 out=scores scoremethod=eap qpoints=99; run;\n");
  EXPECT_EQ(result.status, 2) << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 1 ended with return code 0."), std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("ERROR: A quadrature grid of 99 points per dimension for 4 factors has 96059601 points "
                            "and needs 2305432008 bytes, more than the limit of 536870912 bytes; use fewer "
                            "quadrature points (QPOINTS=)."),
            std::string::npos)
      << result.log;
  EXPECT_NE(result.log.find("The VEK step that starts on line 4 ended with return code 2000."), std::string::npos)
      << result.log;
}

}  // namespace
