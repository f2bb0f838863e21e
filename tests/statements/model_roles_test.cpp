// Variable roles from an INMODEL= model: items, group variable and factors of
// the model resolved against DATA=, the FREQ and WEIGHT statements, and the
// errors that make the set-up fail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front/input_model/input_model_table.h"
#include "front/roles/roles_from_model.h"
#include "front/statements/option_codes.h"
#include "front/statements/proc_options_reader.h"
#include "tests/statements/statements_fixture.h"

namespace {

using statements_test::StatementsTest;
using Names = std::vector<std::string>;

// Columns count from 1 in this order, so a2 is variable 3. The names zz and gg must stay out of
// the header, since the error cases rely on them being absent.
const char kItems[] = "id,a1,a2,a3,f,w,g\np1,1,0,1,2,1.5,1\np2,0,1,1,1,0.5,2\n";
// Gives INMODEL= a data set to name. The roles themselves come from kFake, so this row need not
// agree with the model global; one error case has two factors.
const char kModel[] = "_TYPE_,_NAME_,_EST_\nMODEL,NFACTOR,1\n";

// The input model as the model data set reader would give it.
struct FakeModel {
  // fake_roles overwrites the counts and the group fields; the rest, such as response_order, pass
  // through as set here.
  InputModelRoles roles{};
  std::vector<std::string> items;
  // Parallel to items: fake_item reads both at the same index, so a test that adds an item must
  // add a code.
  std::vector<int> codes;
  std::vector<std::string> factors;
  std::string group;
} model;

int fake_roles(ProcState *, InputModelRoles *roles) {
  *roles = model.roles;
  roles->item_count = static_cast<int>(model.items.size());
  roles->factor_count = static_cast<int>(model.factors.size());
  // An empty group name is passed on as a null pointer with length 0, which stands for a model
  // without a group variable.
  roles->group_name = model.group.empty() ? nullptr : model.group.data();
  roles->group_name_length = static_cast<int>(model.group.size());
  return 0;
}
// The returned text lies in the model global, so it holds until a test changes that string. The
// index is not checked and must be below item_count.
const char *fake_item(ProcState *, int i, int *length, int *code) {
  *length = static_cast<int>(model.items[static_cast<size_t>(i)].size());
  *code = model.codes[static_cast<size_t>(i)];
  return model.items[static_cast<size_t>(i)].data();
}
const char *fake_factor(ProcState *, int k, int *length) {
  *length = static_cast<int>(model.factors[static_cast<size_t>(k)].size());
  return model.factors[static_cast<size_t>(k)].data();
}
const InputModelSource kFake = {fake_roles, fake_item, fake_factor};

class ModelRoles : public StatementsTest {
 protected:
  // The model is a global shared by the tests, so it is set back here; otherwise a group set by
  // one test would carry over into the next.
  void SetUp() override {
    StatementsTest::SetUp();
    write_data_set("items", kItems);
    write_data_set("model", kModel);
    model = base_model();
  }
  // An exploratory one-factor model of two items, without a group variable.
  static FakeModel base_model() {
    FakeModel m;
    m.roles.response_order = 'D';
    m.roles.descending = 1;
    m.roles.exploratory = 1;
    // The reverse of the order in the data set, which lets a test tell the model's order from the
    // order of the columns.
    m.items = {"a2", "a1"};
    m.codes = {MODEL_TWOP, MODEL_RASCH};
    m.factors = {"Ability"};
    return m;
  }
  // Runs the steps in the order they depend on each other: parse, read the options, then set up
  // the roles. The result is the status of the set-up alone.
  int roles(const std::string &statements, const std::string &options = "") {
    EXPECT_TRUE(parse("PROC VEK DATA=items INMODEL=model OUT=s " + options + "; " + statements));
    EXPECT_EQ(read_proc_options(&state_), 0);
    // Drops what parsing and option reading issued, so that the tests see the messages of the
    // set-up only.
    clear_messages();
    return setup_roles_from_model_source(&state_, kFake);
  }
};

// The statements name a3 in VAR, yet the items are a2 and a1 and no message appears: the model's
// items decide.
TEST_F(ModelRoles, ItemsAndGroupComeFromTheModel) {
  model.group = "g";
  ASSERT_EQ(roles("FREQ f; WEIGHT w; VAR a3;"), 0);
  EXPECT_EQ(names(state_.roles.var), (Names{"a2", "a1"}));
  EXPECT_EQ(state_.roles.var.numbers[0], 3);
  EXPECT_EQ(state_.roles.var.names[0].code, MODEL_TWOP);
  EXPECT_EQ(state_.roles.var.names[1].code, MODEL_RASCH);
  EXPECT_EQ(names(state_.roles.group), Names{"g"});
  EXPECT_EQ(names(state_.roles.freq), Names{"f"});
  EXPECT_EQ(names(state_.roles.weight), Names{"w"});
  EXPECT_EQ(state_.factor_count, 1);
  EXPECT_EQ(state_.response_order, 'D');
  EXPECT_EQ(state_.descending, 1);
  EXPECT_EQ(state_.roles.item_int_count, 3);  // items plus one
  EXPECT_TRUE(numbers().empty());
}

// Parses by itself because roles() writes INMODEL= without the SCORE option. Both f and w exist in
// the data, so the zero counts come from the option.
TEST_F(ModelRoles, ScoreOnlyReadsNoRoleStatements) {
  EXPECT_TRUE(parse("PROC VEK DATA=items INMODEL(SCORE)=model OUT=s; FREQ f; WEIGHT w;"));
  ASSERT_EQ(read_proc_options(&state_), 0);
  ASSERT_EQ(setup_roles_from_model_source(&state_, kFake), 0);
  EXPECT_EQ(state_.roles.freq.count, 0);
  EXPECT_EQ(state_.roles.weight.count, 0);
}

// The set-up still returns 0 here; the error shows in message 102 and in the return code.
TEST_F(ModelRoles, TwoFreqStatementsAreAnErrorAndLeaveNoFreqVariable) {
  ASSERT_EQ(roles("FREQ f; FREQ w;"), 0);
  EXPECT_EQ(numbers(), std::vector<int>{102});
  EXPECT_EQ(state_.roles.freq.count, 0);
  // The run must not go on to fit or score without the frequencies asked for.
  EXPECT_GE(state_.return_code, 2000);
}

TEST_F(ModelRoles, RotationOfAConfirmatoryModel) {
  model.roles.exploratory = 0;
  ASSERT_EQ(roles("", "ROTATE=VARIMAX"), 0);
  EXPECT_TRUE(issued(1435));
  EXPECT_EQ(state_.model_block.rotate, 0);

  // Clears the state of the first run but not the model global, so the model stays confirmatory
  // for the second.
  reset_state();
  ASSERT_EQ(roles(""), 0);  // no ROTATE=, nothing to say
  EXPECT_FALSE(issued(1435));
  EXPECT_EQ(state_.model_block.rotate, 0);
}

// The whole message list is compared, so an extra message or another order fails a case. In the
// last case a1 is item, group and weight at once and gives three messages: checking goes on after
// the first conflict.
TEST_F(ModelRoles, ErrorsFailTheSetUp) {
  struct Case {
    const char *what;
    void (*change)(FakeModel &);
    const char *statements;
    std::vector<int> messages;
  } cases[] = {
      {"item missing", [](FakeModel &m) { m.items[1] = "zz"; }, "", {1390}},
      {"group missing", [](FakeModel &m) { m.group = "gg"; }, "", {1391}},
      {"factor named like a variable", [](FakeModel &m) { m.factors = {"Ability", "a3"}; }, "", {178}},
      {"FREQ is the group", [](FakeModel &m) { m.group = "g"; }, "FREQ g;", {104}},
      {"FREQ is WEIGHT", [](FakeModel &) {}, "FREQ f; WEIGHT f;", {104}},
      {"WEIGHT is an item and the group", [](FakeModel &m) { m.group = "a1"; }, "WEIGHT a1;",
       {104, 105, 105}},
  };
  for (const Case &c : cases) {
    // State and model are both renewed, or a group set by one case would still be there in the
    // next.
    reset_state();
    model = base_model();
    c.change(model);
    EXPECT_EQ(roles(c.statements), 1) << c.what;
    EXPECT_EQ(numbers(), c.messages) << c.what;
  }
}

}  // namespace
