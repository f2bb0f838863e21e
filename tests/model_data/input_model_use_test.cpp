// What a BY group makes of its input model: the numbering of a model fitted again,
// the checks against the data and of the response models, the priors handed to
// the fit, and the scoring model of score-only mode.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "front/input_model/inmodel_checks.h"
#include "front/input_model/input_model_numbering.h"
#include "front/input_model/input_model_table.h"
#include "front/input_model/scoring_model_builder.h"
#include "include/missing_values.h"
#include "tests/model_data/model_data_fixture.h"

namespace model_data_test {
namespace {

// Tests start in one of two ways. Numbering tests fill a table by hand through one_item_table and
// call number_input_model_parameters directly. The others write a model, load it with read_group,
// call allocate_priors and only then check_inmodel_against_data, with build_scoring_model last.
// All of this works on the fixture's state_, so a test that loops over cases has to clear what the
// previous case left there.
class InputModelUse : public ModelDataTest {
 protected:
  // One item of three categories and one factor: eight records, set by the test.
  ParamRecord *one_item_table() {
    InputModel &model = state_.input_model;
    model.group_count = 1;
    model.item_count = 1;
    model.factor_count = 1;
    // Static because the model keeps this pointer after the function returns.
    static int32_t categories[1] = {3};
    model.categories = categories;
    // One guessing, one ceiling, three intercepts, one slope, one mean and one covariance: 1 + 1 +
    // 3 + 1 + 1 + 1 = 8.
    model.parameter_count = 8;
    // Zeroed memory gives each record a name_length of 0, so a test that sets only values has
    // unlabelled records.
    model.parameters = static_cast<ParamRecord *>(
        state_.by_pool->pool_alloc(state_.by_pool, 8 * sizeof(ParamRecord), ALLOC_ZEROED));
    point_parameter_runs(model, model.parameters, false);
    model.table_checked = 1;
    return model.parameters;
  }
  // Copies the bytes without a terminating zero; name_length alone says where the name ends. An
  // empty text gives length 0, which counts as no label.
  static void label(ParamRecord &record, const char *text, double value) {
    record.name_length = static_cast<int>(std::strlen(text));
    std::memcpy(record.name, text, std::strlen(text));
    record.value = value;
  }
  // Allocates the model block's prior arrays as set-up does.
  void allocate_priors() {
    // Taken by reference to the pointer, so that the assignment reaches the model block and not a
    // copy.
    for (double *&prior : state_.model_block.priors)
      prior = static_cast<double *>(state_.main_pool->pool_alloc(state_.main_pool, 8 * sizeof(double), ALLOC_ZEROED));
  }
};

TEST_F(InputModelUse, LabelledRecordsAreFreeAndFixedOnesShareSlotsByValue) {
  ParamRecord *table = one_item_table();
  // The label decides before the value does: records 0 and 2 are both A and share one number
  // although their values, 0.2 and -1, differ.
  const char *labels[8] = {"A", "B", "A", "", "", "", "", ""};
  const double values[8] = {0.2, 0.9, -1, 0, 1, 0.7, MISSING_STANDARD, 0.7};
  for (int p = 0; p < 8; ++p) label(table[p], labels[p], values[p]);
  ASSERT_EQ(number_input_model_parameters(&state_), 0);
  // Labels are numbered first, A = 0 and B = 1. Next come the shared slots for fixed 0, fixed 1
  // and missing: 2, 3 and 4. Other fixed values follow from 5 in table order, one number per
  // record, so the two 0.7s get 5 and 6 and are not merged.
  const int expected[8] = {0, 1, 0, 2, 3, 5, 4, 6};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(table[p].parameter_index, expected[p]) << p;
    EXPECT_EQ(table[p].numbered, 1);
    EXPECT_EQ(table[p].has_initial_value, 1);
  }
  EXPECT_EQ(table[0].status, PARAM_FREE);
  EXPECT_EQ(table[3].status, PARAM_NOT_IN_MODEL);
  EXPECT_EQ(table[4].status, PARAM_FIXED_ONE);
  EXPECT_EQ(table[6].status, PARAM_NONE);
  const ModelBlock &block = state_.model_block;
  EXPECT_EQ(block.free_parameter_count, 2);
  // Two labels, three shared slots and two other fixed values make 7; the fixed count is 7 - 2 =
  // 5.
  EXPECT_EQ(block.parameter_count, 7);
  EXPECT_EQ(block.fixed_parameter_count, 5);
  // The single group's arrays point at the runs: guessing, ceiling, the three
  // intercepts, the slope, the mean, the covariance.
  EXPECT_EQ(block.parameter_arrays[KIND_INTERCEPT], table + 2);
  // The intercepts are records 2 to 4, so entry 2 is record 4, whose value 1 has the shared number
  // 3.
  EXPECT_EQ(block.parameter_numbers[KIND_INTERCEPT][2], 3);
  EXPECT_EQ(block.parameter_numbers[KIND_SLOPE][0], 5);
  EXPECT_EQ(block.cov_parameter_index[0], 6);
  EXPECT_EQ(block.free_latent_means, 0);
  EXPECT_EQ(block.free_latent_covariances, 0);
}

TEST_F(InputModelUse, WithoutLabelsEveryRecordIsFixed) {
  ParamRecord *table = one_item_table();
  const double values[8] = {0, 1, -1, 0.5, MISSING_STANDARD, 1.5, 0, 1};
  for (int p = 0; p < 8; ++p) table[p].value = values[p];
  ASSERT_EQ(number_input_model_parameters(&state_), 0);
  EXPECT_EQ(state_.model_block.free_parameter_count, 0);
  // The values 0 and 1 occur twice and missing once, yet they take three slots in all; -1, 0.5 and
  // 1.5 take one each.
  EXPECT_EQ(state_.model_block.parameter_count, 3 + 3);
}

TEST_F(InputModelUse, ResponseModelsMustCombine) {
  struct Case {
    const char *name;
    std::vector<ItemSpec> items;
    std::vector<std::string> factors;
    const char *link;
    int message;
  };
  const std::string two_latent =
      "PARM,MEAN,,.,F1,,0,.\nPARM,MEAN,,.,F2,,0,.\nPARM,COV,,.,F1,F1,1,.\nPARM,COV,,.,F2,F2,1,.\n"
      "PARM,COV,,.,F2,F1,0,.\n";
  const std::vector<Case> cases = {
      {"gpcprobit", {{"p", "GPC", 3, {1, 2, 3}}}, {"F1"}, "PROBIT", 216},
      {"raschgraded", {{"r", "RASCH", 2, {0}}, {"d", "GRADED", 3, {1, -1}}}, {"F1"}, "LOGIT", 210},
      {"gradedrasch", {{"d", "GRADED", 3, {1, -1}}, {"r", "RASCH", 2, {0}}}, {"F1"}, "LOGIT", 210},
      {"raschtwo", {{"r", "RASCH", 2, {0}}, {"s", "RASCH", 2, {0}}}, {"F1", "F2"}, "LOGIT", 211},
  };
  for (const Case &c : cases) {
    start_over();
    state_.options.score_only = 1;
    const std::string latent = c.factors.size() == 1 ? "PARM,MEAN,,.,F1,,0,.\nPARM,COV,,.,F1,F1,1,.\n" : two_latent;
    write_model(c.name, model_of(c.items, c.factors, latent, "", c.link));
    ASSERT_EQ(read_group(c.name), 0) << c.name;
    allocate_priors();
    EXPECT_EQ(check_inmodel_against_data(&state_), 1) << c.name;
    EXPECT_EQ(numbers(), std::vector<int>{c.message}) << c.name;
  }
}

TEST_F(InputModelUse, TheModelMustFitTheData) {
  write_model("groups", two_group_model(true), true);
  ASSERT_EQ(read_group("groups"), 0);
  allocate_priors();
  // The data have three groups.
  state_.group_model.group_count = 3;
  EXPECT_EQ(check_inmodel_against_data(&state_), 1);
  EXPECT_EQ(numbers(), std::vector<int>{1401});
  // Two groups, but item c has all three categories in group 1 of the data.
  clear_messages();
  ItemRecord items[2]{};
  items[0].category_count = 2;
  items[1].category_count = 3;
  GroupRecord groups[2]{};
  // Both groups point to the same items, so the data show two and three categories in each. A
  // single message 1400 is expected, hence group 2 must pass.
  groups[0].items = items;
  groups[1].items = items;
  state_.group_model.group_count = 2;
  state_.group_model.groups = groups;
  EXPECT_EQ(check_inmodel_against_data(&state_), 1);
  ASSERT_EQ(numbers(), std::vector<int>{1400});
  // rfind with position 0 tests for a prefix; the rest of the wording is left open.
  EXPECT_EQ(find(1400)->text.rfind("In the group with _GPNUM_=1: The item c", 0), 0u) << find(1400)->text;
}

// A three-parameter item fitted from INMODEL=: the convergence defaults, and the
// priors the fit takes, each of which must leave the objective bounded: one that
// would not is replaced by the PROC statement's.
TEST_F(InputModelUse, PriorsThatWouldLeaveTheObjectiveUnboundedAreDropped) {
  const std::string latent = "PARM,MEAN,,.,F1,,0,.\nPARM,COV,,.,F1,F1,1,.\n";
  struct Case {
    const char *name;
    std::string priors;
    std::vector<std::string> dropped; /* the kinds named by message 1485 */
  };
  const std::vector<Case> cases = {
      {"none", "", {"guessing", "slope"}},
      {"proper", "PRIOR,GUESSING,t,.,,,0.2,20\nPRIOR,SLOPE,t,.,,,0,1\n", {}},
      {"zerovariance", "PRIOR,GUESSING,t,.,,,0.2,20\nPRIOR,SLOPE,t,.,,,0,0\n", {"slope"}},
      {"pole", "PRIOR,GUESSING,t,.,,,0.2,2\nPRIOR,SLOPE,t,.,,,0,1\n", {"guessing"}},
  };
  ItemRecord data_item{};
  data_item.category_count = 2;
  for (const Case &c : cases) {
    start_over();
    state_.group_model = GroupModel{};
    state_.group_model.items = &data_item;
    state_.group_model.group_count = 1;
    for (double &criterion : state_.model_block.opt_criteria) criterion = MISSING_STANDARD;
    state_.model_block.opt_criteria[OPT_GCONV] = 1e-8;
    const double own[PRIOR_ARRAY_COUNT] = {0.25, 16, 0.9, 20, 0.5, 2};
    for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k) state_.options.priors[k] = own[k];
    write_model(c.name, replace_line(model_of({{"t", "THREEP", 2, {0}}}, {"F1"}, latent, c.priors),
                                     "PARM,GUESSING,,.,t", "PARM,GUESSING,G1,.,t,,0.2,."));
    ASSERT_EQ(read_group(c.name), 0) << c.name;
    allocate_priors();
    ASSERT_EQ(check_inmodel_against_data(&state_), 0) << c.name;
    std::vector<std::string> dropped;
    for (const Message &note : all(1485)) {
      const size_t kind = note.text.find("no usable ") + 10;
      dropped.push_back(note.text.substr(kind, note.text.find(' ', kind) - kind));
    }
    EXPECT_EQ(dropped, c.dropped) << c.name;
    EXPECT_EQ(numbers().size(), dropped.size()) << c.name;
    const double *const *priors = state_.model_block.priors;
    const double alpha = priors[0][0] * priors[1][0], beta = (1 - priors[0][0]) * priors[1][0];
    EXPECT_GE(alpha, 1.0) << c.name;
    EXPECT_GE(beta, 1.0) << c.name;
    EXPECT_GT(priors[5][0], 0.0) << c.name;
    if (c.name == std::string("none")) {
      EXPECT_EQ(priors[0][0], 0.25);
      EXPECT_EQ(priors[1][0], 16.0);
      EXPECT_EQ(priors[4][0], 0.5);
      EXPECT_EQ(priors[5][0], 2.0);
    }
    // A given GCONV stays; the ABSGCONV that was not given takes the default of
    // models with guessing.
    EXPECT_EQ(state_.model_block.opt_criteria[OPT_GCONV], 1e-8);
    EXPECT_EQ(state_.model_block.opt_criteria[OPT_ABSGCONV], 1e-4);
  }
  // NOPRIOR: the fit takes no prior, so none is looked at.
  clear_messages();
  state_.model_block.no_priors = 1;
  ASSERT_EQ(check_inmodel_against_data(&state_), 0);
  EXPECT_TRUE(numbers().empty());
  // Without a slope prior of its own, the item would carry the PROC statement's
  // of variance 0: refused, naming the item.
  start_over();
  state_.model_block.no_priors = 0;
  state_.options.priors[5] = 0.0;
  ASSERT_EQ(read_group("none"), 0);
  EXPECT_EQ(check_inmodel_against_data(&state_), 1);
  EXPECT_EQ(numbers(), (std::vector<int>{1485, 1436}));
  EXPECT_NE(find(1436)->text.find("(1 in all: t)"), std::string::npos) << find(1436)->text;
}

TEST_F(InputModelUse, TheScoringModelHoldsTheTableAndEachGroupsLatentNormal) {
  // model_of supplies the item's first intercept, 1.5; this row adds the second, -0.5, which three
  // categories need.
  std::string extra = "PARM,INTERCEPT,,.,d,1,-0.5,.\n";
  write_model("score", model_of({{"d", "GRADED", 3, {1.5}}}, {"F1"},
                                "PARM,MEAN,,.,F1,,0.25,.\nPARM,COV,,.,F1,F1,4,.\n", extra));
  ASSERT_EQ(read_group("score"), 0);
  state_.options.score_only = 1;
  state_.model_block.scoring_method = 3;
  state_.model_block.quadrature_points = 9;
  allocate_priors();
  ASSERT_EQ(check_inmodel_against_data(&state_), 0);
  ASSERT_EQ(build_scoring_model(&state_), 0);
  const ScoringModel &scoring = state_.model_block.scoring;
  EXPECT_EQ(scoring.group_count, 1);
  EXPECT_EQ(scoring.item_count, 1);
  EXPECT_EQ(scoring.scoring_method, 3);
  EXPECT_EQ(scoring.quadrature_points, 9);
  const ScoringItem &item = scoring.items[0];
  EXPECT_EQ(item.categories, 3);
  EXPECT_EQ(item.lower_asymptote, 0.0);
  EXPECT_EQ(item.upper_asymptote, 1.0);
  // Thresholds are the intercepts with the sign reversed: 1.5 becomes -1.5 and -0.5 becomes 0.5,
  // in rising order.
  EXPECT_EQ(item.thresholds[0], -1.5);
  EXPECT_EQ(item.thresholds[1], 0.5);
  EXPECT_EQ(item.slopes[0], 1.0);
  const ScoringGroup &group = scoring.groups[0];
  EXPECT_EQ(group.mean[0], 0.25);
  EXPECT_EQ(group.covariance[0], 4.0);
  // With one factor the inverse is 1 / 4 and the determinant is the variance itself.
  EXPECT_DOUBLE_EQ(group.inverse[0], 0.25);
  EXPECT_NEAR(group.determinant, 4.0, 1e-12);
}

TEST_F(InputModelUse, ADeterminantBeyondTheRangeOfDoublesIsMissing) {
  const std::string latent =
      "PARM,MEAN,,.,F1,,0,.\nPARM,MEAN,,.,F2,,0,.\nPARM,COV,,.,F1,F1,1,.\nPARM,COV,,.,F2,F2,1,.\n"
      "PARM,COV,,.,F2,F1,0,.\n";
  write_model("huge", model_of({{"a", "TWOP", 2, {0}}, {"b", "TWOP", 2, {0}}}, {"F1", "F2"}, latent));
  ASSERT_EQ(read_group("huge"), 0);
  // Variances of 1e200 (determinant 1e400): the reader refuses them, but a model
  // of many factors reaches such a determinant with variances it takes.
  ParamRecord *variances = state_.input_model.parameter_arrays[KIND_LATENT_COV];
  variances[0].value = variances[2].value = 1e200;
  state_.options.score_only = 1;
  allocate_priors();
  ASSERT_EQ(check_inmodel_against_data(&state_), 0);
  ASSERT_EQ(build_scoring_model(&state_), 0);
  const double determinant = state_.model_block.scoring.groups[0].determinant;
  EXPECT_EQ(missing_bits_of(determinant), MISSING_I_BITS);
}

}  // namespace
}  // namespace model_data_test
