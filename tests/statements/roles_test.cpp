// Variable roles from the statements: the item list and its response models,
// the default items, and every duplicate, overlap and missing-variable error.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front/roles/role_helpers.h"
#include "front/roles/roles_from_statements.h"
#include "front/statements/option_codes.h"
#include "front/statements/proc_options_reader.h"
#include "tests/statements/statements_fixture.h"

namespace {

using statements_test::StatementsTest;
using Names = std::vector<std::string>;

// b is sorted so that it can be a BY variable.
const char kItems[] = "b,id,a1,a2,a3,f,w,g\n1,p1,1,0,1,2,1.5,1\n1,p2,0,1,1,1,0.5,2\n2,p3,1,1,0,1,1,1\n";

// Fixture for the role tests. roles() takes a step through parsing, option reading and role
// set-up; codes() and default_flags() then turn the item list into vectors that can be compared
// whole.
class Roles : public StatementsTest {
 protected:
  void SetUp() override {
    StatementsTest::SetUp();
    write_data_set("items", kItems);
  }
  // Parses, reads the options and sets up the roles; the return code after it.
  int roles(const std::string &statements, const std::string &options = "") {
    // The order matters: the options are read before the roles because RESFUNC= on the PROC
    // statement supplies the model for items without one of their own. The result comes from
    // state_.return_code, 0 on success and 2000 or more after a role error.
    EXPECT_TRUE(parse("PROC VEK DATA=items " + options + "; " + statements)) << statements;
    EXPECT_EQ(read_proc_options(&state_), 0) << statements;
    setup_roles_from_statements(&state_);
    return state_.return_code;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (int i = 0; i < state_.roles.var.count; ++i) out.push_back(state_.roles.var.names[i].code);
    return out;
  }
  // The flag is 1 when an item has the graded model merely by default, and 0 when RESFUNC= or a
  // MODEL statement chose its model.
  std::vector<int> default_flags() const {
    std::vector<int> out;
    for (int i = 0; i < state_.roles.var.count; ++i) out.push_back(state_.roles.var.names[i].flag);
    return out;
  }
};

// Without VAR, MODEL or FACTOR the items are what remains, in data set order: of the eight
// variables, b, id, f, w and g have roles, which leaves a1, a2 and a3.
TEST_F(Roles, DefaultItemsAreTheVariablesNoRoleNames) {
  ASSERT_EQ(roles("BY b; FREQ f; WEIGHT w; ID id; GROUP g;"), 0);
  EXPECT_EQ(names(state_.roles.var), (Names{"a1", "a2", "a3"}));
  EXPECT_EQ(codes(), (std::vector<int>{MODEL_GRADED, MODEL_GRADED, MODEL_GRADED}));
  EXPECT_EQ(names(state_.roles.freq), Names{"f"});
  EXPECT_EQ(names(state_.roles.weight), Names{"w"});
  EXPECT_EQ(names(state_.roles.id), Names{"id"});
  EXPECT_EQ(names(state_.roles.group), Names{"g"});
  EXPECT_EQ(names(state_.roles.by), Names{"b"});
  EXPECT_TRUE(numbers().empty());
  // What set-up reads: the first variable of a role, and the item count.
  EXPECT_EQ(role_list_count(&state_, ROLE_LIST_VAR), 3);
  // Variable numbers are positions in the data set counted from 1: b is 1, id 2, a1 to a3 are 3 to
  // 5, f is 6, w 7 and g 8.
  EXPECT_EQ(role_list_variables(&state_, ROLE_LIST_FREQ)[0], 6);
  EXPECT_EQ(role_list_variables(&state_, ROLE_LIST_GROUP)[0], 8);
  EXPECT_EQ(state_.roles.item_int_count, 4);  // items plus the GROUP variable
}

TEST_F(Roles, ItemsInStatementOrderWithTheirModels) {
  // VAR items come first, then new names from the other statements; a name met again is not added
  // twice. In "VAR a2; MODEL a3, a1 / RESFUNC=ONEP" the option covers the part after the comma, so
  // a1 gets code 1 while a3 keeps the default 5 and flag 1. A MODEL choice also overrides the PROC
  // option, as the GPC row shows.
  struct Case {
    const char *statements;
    const char *options;
    Names items;
    std::vector<int> codes;
    std::vector<int> default_flags;
  } cases[] = {
      {"VAR a1 a2; MODEL a3 / RESFUNC=TWOP;", "", {"a1", "a2", "a3"}, {5, 5, 2}, {1, 1, 0}},
      {"VAR a1 a2; MODEL a1 / RESFUNC=RASCH;", "", {"a1", "a2"}, {6, 5}, {0, 1}},
      {"VAR a2; MODEL a3, a1 / RESFUNC=ONEP;", "", {"a2", "a3", "a1"}, {5, 5, 1}, {1, 1, 0}},
      {"VAR a1 a2;", "RESFUNC=TWOP", {"a1", "a2"}, {2, 2}, {0, 0}},
      {"MODEL a2 a1 / RESPONSE=GPC;", "RESFUNC=ONEP", {"a2", "a1"}, {8, 8}, {0, 0}},
      {"FACTOR F1 -> a3 a1, F2 -> a1 a2;", "", {"a3", "a1", "a2"}, {5, 5, 5}, {1, 1, 1}},
      {"VAR a1; FACTOR F1 -> a2 a1; MODEL a2 / RESFUNC=THREEP;", "", {"a1", "a2"}, {5, 3}, {1, 0}},
  };
  for (const Case &c : cases) {
    reset_state();
    ASSERT_EQ(roles(c.statements, c.options), 0) << c.statements;
    EXPECT_EQ(names(state_.roles.var), c.items) << c.statements;
    EXPECT_EQ(codes(), c.codes) << c.statements;
    EXPECT_EQ(default_flags(), c.default_flags) << c.statements;
  }
}

// Names lie end to end with no separator, so they must be read by length and not as terminated
// strings. The two item names fill four characters, and the FREQ name starts at offset 4.
TEST_F(Roles, NamesAreCopiedIntoOnePackedBuffer) {
  ASSERT_EQ(roles("VAR a1 a2; FREQ f;"), 0);
  const char *buffer = state_.roles.name_buffer;
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(state_.roles.var.names[0].text, buffer);
  EXPECT_EQ(std::string(buffer, 4), "a1a2");
  EXPECT_EQ(state_.roles.freq.names[0].text, buffer + 4);
}

TEST_F(Roles, LabelsTravelWithTheirRoles) {
  write_data_set("labelled", "a1,a2,f\n1,0,2\n0,1,1\n");
  // The schema file beside the data set supplies the labels, so it has to exist before the step is
  // parsed and the data set is read. a2 has no label on purpose of the check below.
  std::ofstream(directory_ / "labelled.schema.json")
      << R"({"variables":[{"name":"a1","type":"numeric","length":8,"label":"First item"},)"
      << R"({"name":"a2","type":"numeric","length":8},)"
      << R"({"name":"f","type":"numeric","length":8,"label":"Persons with this pattern"}]})";
  ASSERT_TRUE(parse("PROC VEK DATA=labelled; FREQ f;"));
  ASSERT_EQ(read_proc_options(&state_), 0);
  setup_roles_from_statements(&state_);
  ASSERT_EQ(state_.return_code, 0);
  int length = 0;
  const char *label = role_list_label(&state_, ROLE_LIST_FREQ, &length);
  ASSERT_NE(label, nullptr);
  // The label is cut by the returned length, without relying on a terminator.
  EXPECT_EQ(std::string(label, static_cast<size_t>(length)), "Persons with this pattern");
  EXPECT_EQ(std::string(state_.roles.var.labels[0].text, static_cast<size_t>(state_.roles.var.labels[0].length)),
            "First item");
  EXPECT_EQ(state_.roles.var.labels[1].length, 0);
  // A role that was not given yields null and also sets the length to 0, replacing the length left
  // by the FREQ call.
  EXPECT_EQ(role_list_label(&state_, ROLE_LIST_WEIGHT, &length), nullptr);
  EXPECT_EQ(length, 0);
}

// Each error of the role set-up: its message, the names it gives, and RC_ERROR.
TEST_F(Roles, ErrorsAreReportedAndStopTheStep) {
  // 102 is a statement given twice, also through an alias; 103 a name repeated within one
  // statement; 104 a variable in two roles; 105 a role variable that is also an item. 145 is a
  // FACTOR name that the data set lacks, and 146 and 147 are VAR and MODEL items that no factor
  // lists.
  struct Case {
    const char *statements;
    int message;
    std::vector<std::string> named;
  } cases[] = {
      {"VAR a1; FREQ f; FREQUENCY w;", 102, {"FREQ"}},
      {"VAR a1; WEIGHT w; WEIGHTS f;", 102, {"WEIGHT"}},
      {"VAR a1; VARIABLES a2;", 102, {"VAR"}},
      {"VAR a1; ID id; ID b;", 102, {"ID"}},
      {"VAR a1; GROUP g; GROUP b;", 102, {"GROUP"}},
      {"MODEL a1; MODEL a2;", 102, {"MODEL"}},
      {"FACTOR F1 -> a1; FACTOR F2 -> a2;", 102, {"FACTOR"}},
      {"VAR a1 a2 a1;", 103, {"a1", "VAR"}},
      {"MODEL a2 a2 / RESFUNC=TWOP;", 103, {"a2", "MODEL"}},
      {"VAR a1; ID id b id;", 103, {"id", "ID"}},
      {"VAR a1; BY b; GROUP b;", 104, {"b", "BY", "GROUP"}},
      {"VAR a1; BY b; ID b;", 104, {"b", "BY", "ID"}},
      {"VAR a1; FREQ f; WEIGHT f;", 104, {"f", "FREQ", "WEIGHT"}},
      {"VAR a1; ID w; WEIGHT w;", 104, {"w", "WEIGHT", "ID"}},
      {"VAR a1; ID g; GROUP g;", 104, {"g", "ID", "GROUP"}},
      {"VAR a1 f; FREQ f;", 105, {"f", "FREQ"}},
      {"VAR a1 w; WEIGHT w;", 105, {"w", "WEIGHT"}},
      {"VAR a1 g; GROUP g;", 105, {"g", "GROUP"}},
      {"VAR a1 b; BY b;", 105, {"b", "BY"}},
      {"VAR a1 a2; ID a2;", 105, {"a2", "ID"}},
      {"MODEL a1 g; GROUP g;", 105, {"g", "GROUP"}},
      {"FACTOR F1 -> a1 zz;", 145, {"zz", "FACTOR"}},
      {"VAR a1 a2; FACTOR F1 -> a1;", 146, {"a2"}},
      {"MODEL a3 / RESFUNC=TWOP; FACTOR F1 -> a1;", 147, {"a3"}},
  };
  for (const Case &c : cases) {
    reset_state();
    clear_messages();
    EXPECT_GE(roles(c.statements), 2000) << c.statements;
    const statements_test::Message *m = find(c.message);
    ASSERT_NE(m, nullptr) << c.statements;
    // Each search starts after the previous match, so the names must appear in the listed order
    // and not just somewhere in the text.
    size_t at = 0;
    for (const std::string &name : c.named) {
      const size_t found = m->text.find(name, at);
      EXPECT_NE(found, std::string::npos) << "'" << name << "' in order in: " << m->text;
      if (found != std::string::npos) at = found + name.size();
    }
  }
}

// One variable in three roles makes three pairs, hence three 104 messages, and being an item as
// well adds one 105 for each role. The set-up must not stop at the first error.
TEST_F(Roles, EveryOverlapIsReportedBeforeTheStepStops) {
  EXPECT_GE(roles("VAR a1 f; FREQ f; WEIGHT f; GROUP f;"), 2000);
  const std::vector<statements_test::Message> overlaps = all(104);
  ASSERT_EQ(overlaps.size(), 3u);
  EXPECT_NE(overlaps[0].text.find("both the role FREQ and the role WEIGHT"), std::string::npos) << overlaps[0].text;
  EXPECT_NE(overlaps[1].text.find("both the role FREQ and the role GROUP"), std::string::npos) << overlaps[1].text;
  EXPECT_NE(overlaps[2].text.find("both the role WEIGHT and the role GROUP"), std::string::npos) << overlaps[2].text;
  const std::vector<statements_test::Message> items = all(105);
  ASSERT_EQ(items.size(), 3u);  // f is also an item, once for each of its roles
  EXPECT_EQ(items[0].text,
            "The variable f has the role FREQ and is also an analysis variable; a variable that plays a role cannot be "
            "an item.");
  // Conflicts between roles are reported before conflicts with the item list.
  EXPECT_EQ(numbers(), (std::vector<int>{104, 104, 104, 105, 105, 105}));
}

// Both variables have roles, so the default item list comes out empty, which is an error of its
// own, 106.
TEST_F(Roles, NoAnalysisVariableLeft) {
  write_data_set("roles_only", "f,w\n1,1\n");
  ASSERT_TRUE(parse("PROC VEK DATA=roles_only; FREQ f; WEIGHT w;"));
  ASSERT_EQ(read_proc_options(&state_), 0);
  setup_roles_from_statements(&state_);
  EXPECT_GE(state_.return_code, 2000);
  EXPECT_EQ(numbers(), std::vector<int>{106});
}

}  // namespace
