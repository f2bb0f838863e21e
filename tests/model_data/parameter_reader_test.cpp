// The BY group's parameter table from the PARM rows and the priors from the PRIOR
// rows: values and labels as written, the record each row addresses, and the
// checks that every parameter has a value and the values make a model.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model_data/model_data_fixture.h"

namespace model_data_test {
namespace {

class ParameterRows : public ModelDataTest {
 protected:
  const ParamRecord &record(int kind, int index) const { return state_.input_model.parameter_arrays[kind][index]; }
};

const std::string kOneFactorLatent = "PARM,MEAN,,.,F1,,0,.\nPARM,COV,,.,F1,F1,1,.\n";

TEST_F(ParameterRows, ValuesAndLabelsReadBackAsWritten) {
  write_model("m", two_item_model());
  ASSERT_EQ(read_group("m"), 0);
  // Intercepts are stored negated.
  EXPECT_EQ(record(KIND_INTERCEPT, 0).value, 0.5);
  EXPECT_EQ(std::string(record(KIND_INTERCEPT, 0).name, 10), "Intercept1");
  EXPECT_EQ(record(KIND_INTERCEPT, 0).name_length, 10);
  EXPECT_EQ(record(KIND_SLOPE, 1).value, 0.8);
  EXPECT_EQ(record(KIND_GUESSING, 0).name_length, 0);
  // The unused last intercept of a cumulative item has no row and stays missing.
  EXPECT_TRUE(std::isnan(record(KIND_INTERCEPT, 1).value));
  EXPECT_EQ(state_.input_model.table_checked, 1);
  // Items without PRIOR rows keep priors 0.
  for (double *prior : state_.input_model.priors) EXPECT_EQ(prior[0], 0.0);
}

TEST_F(ParameterRows, EachRowAddressesItsRecord) {
  // INTERCEPT rows: _VAR2_ 2 of a three-category item is the unused last record;
  // 3, 1.5, 1e300 and a blank are no category and the rows are not used.
  const std::string extra =
      "PARM,INTERCEPT,,.,c,2,-9,.\nPARM,INTERCEPT,,.,c,3,-8,.\nPARM,INTERCEPT,,.,c,1.5,-7,.\n"
      "PARM,INTERCEPT,,.,c,,-6,.\nPARM,INTERCEPT,,.,c,1e300,-5,.\n"
      // Both orders of a pair name one covariance record, given alike.
      "PARM,COV,,.,F1,F2,0.5,.\nPARM,COV,,.,F2,F1,0.5,.\n"
      "PRIOR,SLOPE,c,.,,,0.5,2\n";
  write_model("rows", model_of({{"c", "GRADED", 3, {1, -1}}}, {"F1", "F2"},
                            "PARM,MEAN,,.,F1,,0,.\nPARM,MEAN,,.,F2,,0,.\nPARM,COV,,.,F1,F1,1,.\nPARM,COV,,.,F2,F2,1,.\n",
                            extra));
  ASSERT_EQ(read_group("rows"), 0);
  EXPECT_EQ(record(KIND_INTERCEPT, 2).value, 9.0);
  EXPECT_EQ(record(KIND_LATENT_COV, 1).value, 0.5);
  // An unlabelled covariance other than 0 sets the flag, and standard rows do not clear it.
  EXPECT_EQ(state_.input_model.fixed_covariance_not_standard, 1);
  EXPECT_EQ(state_.input_model.labelled_covariance, 0);
  // A PRIOR row is stored whatever the item's model (_EST_ first, _STDERR_ second).
  EXPECT_EQ(state_.input_model.priors[4][0], 0.5);
  EXPECT_EQ(state_.input_model.priors[5][0], 2.0);
}

// The observation of a row in the data set model_of writes.
int observation_of(const std::string &rows, const std::string &line) {
  std::istringstream in(rows);
  int n = 0;
  for (std::string current; std::getline(in, current);) {
    ++n;
    if (current.find(line) != std::string::npos) return n;
  }
  return 0;
}

TEST_F(ParameterRows, ModelsThatAreNotCompleteOrNotSoundAreRefused) {
  const std::string two_factor_latent =
      "PARM,MEAN,,.,F1,,0,.\nPARM,MEAN,,.,F2,,0,.\nPARM,COV,,.,F1,F1,1,.\nPARM,COV,,.,F2,F2,1,.\n";
  struct Case {
    const char *name;
    std::vector<ItemSpec> items;
    std::vector<std::string> factors;
    std::string latent;
    int message; /* 0: the table is read */
    std::string line = "";  /* a row replaced by `by`, whose observation the message names */
    std::string by = "";
  };
  const double none = NAN;
  const std::vector<ItemSpec> a = {{"a", "TWOP", 2, {0}}};
  const std::vector<Case> cases = {
      {"second", {{"d", "GRADED", 4, {1, none, -1}}}, {"F1"}, kOneFactorLatent, 1375},
      {"unordered", {{"d", "GRADED", 4, {-1, 0, 1}}}, {"F1"}, kOneFactorLatent, 1378},
      {"ordered", {{"d", "GRADED", 4, {1, 0, -1}}}, {"F1"}, kOneFactorLatent, 0},
      // A GPC item needs all its intercepts, in any order; the fourth gives 1377.
      {"gpc", {{"p", "GPC", 4, {1, 2, 3}}}, {"F1"}, kOneFactorLatent, 1377},
      {"variance0", a, {"F1"}, "PARM,MEAN,,.,F1,,0,.\nPARM,COV,,.,F1,F1,0,.\n", 1382},
      {"nomean", a, {"F1"}, "PARM,COV,,.,F1,F1,1,.\n", 1380},
      {"singular", {{"a", "TWOP", 2, {0}}, {"b", "TWOP", 2, {0}}}, {"F1", "F2"},
       two_factor_latent + "PARM,COV,,.,F2,F1,1,.\n", 1384},
      {"correlated", {{"a", "TWOP", 2, {0}}, {"b", "TWOP", 2, {0}}}, {"F1", "F2"},
       two_factor_latent + "PARM,COV,,.,F2,F1,0.5,.\n", 0},
      {"nocov", {{"a", "TWOP", 2, {0}}, {"b", "TWOP", 2, {0}}}, {"F1", "F2"}, two_factor_latent, 1383},
      // One parameter given twice: alike is one row more, otherwise it is refused.
      {"twicealike", a, {"F1"}, kOneFactorLatent, 0, "PARM,SLOPE,,.,a", "PARM,SLOPE,,.,a,F1,1,.\nPARM,SLOPE,,.,a,F1,1,."},
      {"twice", a, {"F1"}, kOneFactorLatent, 1496, "PARM,COV,,.,F1,F1", "PARM,COV,,.,F1,F1,1,.\nPARM,COV,,.,F1,F1,2,."},
      {"twicelabel", a, {"F1"}, kOneFactorLatent, 1496, "PARM,SLOPE,,.,a", "PARM,SLOPE,,.,a,F1,1,.\nPARM,SLOPE,S,.,a,F1,1,."},
      // Values at which a response has no finite likelihood, or no score could
      // stand for the latent distribution; the bounds themselves are taken.
      {"intercept", a, {"F1"}, kOneFactorLatent, 1497, "PARM,INTERCEPT,,.,a", "PARM,INTERCEPT,,.,a,0,1E308,."},
      {"interceptbound", a, {"F1"}, kOneFactorLatent, 0, "PARM,INTERCEPT,,.,a", "PARM,INTERCEPT,,.,a,0,-708,."},
      {"slope", a, {"F1"}, kOneFactorLatent, 1498, "PARM,SLOPE,,.,a", "PARM,SLOPE,,.,a,F1,-1E308,."},
      {"slopebound", a, {"F1"}, kOneFactorLatent, 0, "PARM,SLOPE,,.,a", "PARM,SLOPE,,.,a,F1,708,."},
      {"mean", a, {"F1"}, kOneFactorLatent, 1499, "PARM,MEAN,,.,F1", "PARM,MEAN,,.,F1,,1E308,."},
      {"meanbound", a, {"F1"}, kOneFactorLatent, 0, "PARM,MEAN,,.,F1", "PARM,MEAN,,.,F1,,-99,."},
      {"variance", a, {"F1"}, kOneFactorLatent, 1500, "PARM,COV,,.,F1,F1", "PARM,COV,,.,F1,F1,1E308,."},
      {"variancebound", a, {"F1"}, kOneFactorLatent, 0, "PARM,COV,,.,F1,F1", "PARM,COV,,.,F1,F1,9801,."},
  };
  for (const Case &c : cases) {
    start_over();
    std::string rows = model_of(c.items, c.factors, c.latent);
    if (!c.line.empty()) rows = replace_line(rows, c.line, c.by);
    write_model(c.name, rows);
    EXPECT_EQ(read_group(c.name), c.message == 0 ? 0 : 1) << c.name;
    EXPECT_EQ(numbers(), c.message == 0 ? std::vector<int>{} : std::vector<int>{c.message}) << c.name;
    if (c.message == 0 || c.line.empty()) continue;
    // The row at fault; a parameter given twice names both rows.
    const std::string last = c.by.substr(c.by.rfind('\n') + 1);
    const std::string text = find(c.message)->text;
    const int row = observation_of(rows, last);
    EXPECT_NE(text.find("observation" + std::string(c.message == 1496 ? "s " : " ")), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(row)), std::string::npos) << text;
    if (c.message == 1496) {
      EXPECT_NE(text.find(std::to_string(row - 1) + " and " + std::to_string(row)), std::string::npos) << text;
    }
  }
}

TEST_F(ParameterRows, AsymptotesMustBoundTheProbabilities) {
  for (const char *row : {"PARM,GUESSING,,.,a,,1.2,.", "PARM,GUESSING,,.,a,,-0.1,."}) {
    start_over();
    write_model("asymptote", replace_line(two_item_model(), "PARM,GUESSING,,.,a", row));
    EXPECT_EQ(read_group("asymptote"), 1) << row;
    EXPECT_EQ(numbers(), std::vector<int>{1489}) << row;
  }
}

TEST_F(ParameterRows, OneGroupTakesAnyGroupNumberButNotAMissingOne) {
  std::string rows;
  std::istringstream in(two_item_model());
  std::string line;
  while (std::getline(in, line)) rows += (line.rfind("PARM", 0) == 0 ? "7," : ".,") + line + "\n";
  write_model("anygroup", rows, true);
  EXPECT_EQ(read_group("anygroup"), 0);

  start_over();
  std::string missing;
  std::istringstream again(two_item_model());
  while (std::getline(again, line)) missing += ".," + line + "\n";
  write_model("nogroup", missing, true);
  EXPECT_EQ(read_group("nogroup"), 1);
  const std::vector<int> issued = numbers();
  ASSERT_FALSE(issued.empty());
  EXPECT_EQ(issued.front(), 1403);
  EXPECT_EQ(issued.back(), 1371);
  EXPECT_NE(find(1371)->text.find("item a"), std::string::npos);
}

TEST_F(ParameterRows, WithSeveralGroupsMessagesNameTheGroup) {
  write_model("groups", replace_line(two_group_model(true), "1,PARM,GUESSING,,.,c", ""), true);
  EXPECT_EQ(read_group("groups"), 1);
  ASSERT_EQ(numbers(), std::vector<int>{1371});
  EXPECT_EQ(find(1371)->text.rfind("In the group with _GPNUM_=1: The INMODEL= data set", 0), 0u) << find(1371)->text;
  // The group's runs of the table: group 1's intercept of c is its only one.
  start_over();
  write_model("complete", two_group_model(true), true);
  ASSERT_EQ(read_group("complete"), 0);
  const GroupRecord &second = state_.input_model.groups[1];
  EXPECT_EQ(second.parameter_arrays[KIND_INTERCEPT][2].value, -1.0);
  EXPECT_EQ(second.parameter_arrays[KIND_INTERCEPT][2].name_length, 2);
  EXPECT_EQ(second.parameter_arrays[KIND_INTERCEPT] + 4, second.parameter_arrays[KIND_SLOPE]);
}

}  // namespace
}  // namespace model_data_test
