// The structure of an INMODEL= model: what a model data set in the written format
// reads back as, the keys and words the reader takes, and damaged or hostile data
// sets, each refused with its message before anything is sized from its counts.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include <utility>

#include "tests/model_data/model_data_fixture.h"

namespace model_data_test {
namespace {

std::string text(const char *field, int length) { return std::string(field, static_cast<size_t>(length)); }

TEST_F(ModelDataTest, WrittenFormatReadsBackAsItsModel) {
  std::string rows = two_item_model();
  rows = replace_line(rows, "MODEL,,RORDER", "MODEL,,RORDER,70,FREQ,,.,.");
  rows = replace_line(rows, "MODEL,,DESC", "MODEL,,DESC,1,,,.,.");
  rows = replace_line(rows, "MODEL,,LINK", "MODEL,,LINK,1,PROBIT,,.,.");
  write_model("m", rows);
  ASSERT_EQ(read("m"), 0);
  const InputModel &model = state_.input_model;
  EXPECT_EQ(model.group_count, 1);
  EXPECT_EQ(model.item_count, 2);
  EXPECT_EQ(model.factor_count, 1);
  EXPECT_EQ(model.response_order, 'F');
  EXPECT_EQ(model.descending, 1);
  EXPECT_EQ(model.link, 1);
  EXPECT_EQ(model.exploratory, 0);
  EXPECT_EQ(model.category_total, 4);
  EXPECT_EQ(text(model.factor_names[0].text, model.factor_names[0].length), "F1");
  const ItemRecord &a = model.items[0], &b = model.items[1];
  EXPECT_EQ(text(a.name, a.name_length), "a");
  EXPECT_EQ(text(b.name, b.name_length), "b");
  EXPECT_EQ(a.response_model, 2);
  EXPECT_EQ(a.numeric, 1);
  EXPECT_EQ(b.numeric, 0);
  EXPECT_EQ(a.category_count, 2);
  EXPECT_EQ(text(b.category_labels[0].text, b.category_labels[0].length), "no");
  EXPECT_EQ(text(b.category_labels[1].text, b.category_labels[1].length), "yes");
  // Without BY variables there is no kept copy; the count is still known.
  EXPECT_EQ(model.kept_parameters, nullptr);
  EXPECT_EQ(model.parameter_count, (3 * 2 + 1 + 1) + 4);
  EXPECT_TRUE(numbers().empty());
}

TEST_F(ModelDataTest, KeysArePrefixesMatchedWithCase) {
  // NFACTORS is taken for NFACTOR; a lower-case key is no key, so the row is missed.
  write_model("prefix", replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,NFACTORS,1,,,.,."));
  EXPECT_EQ(read("prefix"), 0);
  write_model("lower", replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,nfactor,1,,,.,."));
  EXPECT_EQ(read("lower"), 1);
  EXPECT_EQ(numbers(), std::vector<int>{1411});
  // An item row repeated without BY variables: a note, and the later values.
  start_over();
  write_model("repeat", replace_line(two_item_model(), "VAR,,b,2", "VAR,,b,2,TWOP,,0,.\nVAR,,b,2,ONEP,,1,."));
  EXPECT_EQ(read("repeat"), 0);
  EXPECT_EQ(numbers(), std::vector<int>{1350});
  EXPECT_EQ(state_.input_model.items[1].response_model, 1);
  EXPECT_EQ(state_.input_model.items[1].numeric, 1);
}

// Each damaged data set fails the read with its message; where one row is at
// fault, message 1480 names it.
TEST_F(ModelDataTest, DamagedDataSetsAreRefusedWithTheirMessage) {
  const std::string long_name(33, 'n');
  struct Case {
    const char *name;
    const char *line; /* the line replaced */
    std::string by;   /* "" removes it */
    int message;
    int row;               /* observation named by 1480, 0 for none */
    bool two_groups = false;
    int name_width = 32;   /* of _NAME_, _VAR1_ and _VAR2_ */
  };
  const Case cases[] = {
      {"nodesc", "MODEL,,DESC", "", 1414, 0},
      {"nonitem", "MODEL,,NITEM", "", 1410, 0},
      {"nongroup", "MODEL,,NGROUP", "", 1487, 0},
      {"rorderfreq", "MODEL,,RORDER", "MODEL,,RORDER,.,FREQ,,.,.", 1343, 4},
      {"rorderword", "MODEL,,RORDER", "MODEL,,RORDER,77,SORTED,,.,.", 1345, 4},
      {"rordercode", "MODEL,,RORDER", "MODEL,,RORDER,68,FREQ,,.,.", 1345, 4},
      {"link", "MODEL,,LINK", "MODEL,,LINK,0,logit,,.,.", 1348, 6},
      {"desc", "MODEL,,DESC", "MODEL,,DESC,0.5,,,.,.", 1385, 5},
      {"nfactor0", "MODEL,,NFACTOR", "MODEL,,NFACTOR,0,,,.,.", 1333, 3},
      {"twopthree", "VAR,,a,2", "VAR,,a,3,TWOP,,1,.", 231, 8},
      {"graded12", "VAR,,a,2", "VAR,,a,12,GRADED,,1,.", 1367, 8},
      {"graded11half", "VAR,,a,2", "VAR,,a,11.5,GRADED,,1,.", 1367, 8},
      {"unknownmodel", "VAR,,a,2", "VAR,,a,2,twop,,1,.", 1368, 8},
      {"blankname", "FACTOR,,F1", "FACTOR,,,.,,,.,.\nFACTOR,,F1,.,,,.,.", 1488, 7},
      {"nolevels", "VAR,LEVINFO,b,0", "VAR,LEVINFO,c,0,no,,.,.", 1444, 0},
      {"moreitems", "VAR,,b,2", "VAR,,b,2,TWOP,,0,.\nVAR,,c,2,TWOP,,0,.", 1351, 12},
      {"fewerfactors", "MODEL,,NFACTOR", "MODEL,,NFACTOR,2,,,.,.", 1355, 0},
      // A response of that value would be taken for the first category only.
      {"samecategory", "VAR,LEVINFO,b,1", "VAR,LEVINFO,b,1,no,,.,.", 1495, 13},
      // An observation of that value would be taken for the first group only.
      {"samegroup", ".,GPVAR,LEVINFO,g,1", ".,GPVAR,LEVINFO,g,1,boys,,.,.", 1494, 9, true},
      // Cut to its field, the name would be another's.
      {"longlabel", "PARM,SLOPE,Slope4", "PARM,SLOPE," + long_name + ",.,b,F1,0.8,0.2", 1493, 21, false, 40},
      {"longitem", "VAR,,b,2", "VAR,,b" + long_name + ",2,TWOP,,0,.", 1493, 11, false, 40},
  };
  for (const Case &c : cases) {
    start_over();
    write_model(c.name, replace_line(c.two_groups ? two_group_model(true) : two_item_model(), c.line, c.by),
                c.two_groups, false, c.name_width);
    EXPECT_EQ(read(c.name), 1) << c.name;
    ASSERT_FALSE(numbers().empty()) << c.name;
    EXPECT_EQ(numbers()[0], c.message) << c.name;
    const Message *row = find(1480);
    EXPECT_EQ(row != nullptr ? std::stoi(row->text.substr(row->text.find("observation ") + 12)) : 0, c.row) << c.name;
    EXPECT_GE(state_.return_code, 2000) << c.name;
  }
  // A name as long as its field is a name.
  start_over();
  const std::string full(32, 'n');
  std::string rows = replace_line(two_item_model(), "VAR,,b,2", "VAR,,b,2,TWOP,,0,.\nPRIOR,SLOPE," + full + ",.,,,0,1");
  write_model("fullname", rows, false, false, 40);
  EXPECT_EQ(read("fullname"), 0);
  EXPECT_TRUE(numbers().empty());
}

// The step's BY variables against the model data set's, which are the columns
// before its model columns: only the same variables of the same types match the
// models with the data's BY groups; a model without BY variables serves them all.
TEST_F(ModelDataTest, TheModelsBYVariablesMustBeTheSteps) {
  struct Case {
    const char *name;
    std::vector<std::string> step;  /* the step's BY variables */
    std::string model_columns;      /* the model data set's leading columns */
    std::string model_values;
    std::vector<int> messages;
    std::vector<std::string> named; /* by the messages, in order */
  };
  const std::vector<Case> cases = {
      {"same", {"g"}, "g,", "1,", {}, {}},
      {"nobyinmodel", {"g"}, "", "", {}, {}},
      {"noby", {}, "", "", {}, {}},
      {"typediffers", {"g"}, "g,", "x,", {1490}, {"g"}},
      {"more", {"g"}, "g,h,", "1,1,", {1492}, {"h"}},
      {"nostep", {}, "g,", "1,", {1492}, {"g"}},
      {"fewer", {"g", "h"}, "g,", "1,", {1491}, {"h"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    use_data(std::string(c.name) + "data", "g,h,a,b\n1,1,0,1\n2,1,1,0\n", c.step);
    std::string rows;
    std::istringstream lines(two_item_model());
    for (std::string line; std::getline(lines, line);) rows += c.model_values + line + "\n";
    write_csv(c.name, c.model_columns + kModelHeader + std::string("\n") + rows);
    EXPECT_EQ(read(c.name), c.messages.empty() ? 0 : 1);
    EXPECT_EQ(numbers(), c.messages);
    for (size_t k = 0; k < c.named.size(); ++k) {
      const Message *named = find(c.messages[k]);
      EXPECT_NE(named, nullptr);
      if (named != nullptr) {
        EXPECT_NE(named->text.find("variable " + c.named[k] + " "), std::string::npos) << named->text;
      }
    }
    EXPECT_EQ(state_.input_model.by_in_both, c.name == std::string("same") ? 1 : 0);
  }
}

// The message about a binary model's item lists the item's values when they come
// from the data; from a model data set, which gives only their count, it says so.
TEST_F(ModelDataTest, BinaryItemWithMoreCategoriesIsNamedWithItsCount) {
  write_model("twopfour", replace_line(two_item_model(), "VAR,,a,2", "VAR,,a,4,TWOP,,1,."));
  EXPECT_EQ(read("twopfour"), 1);
  const Message *message = find(231);
  ASSERT_NE(message, nullptr);
  EXPECT_NE(message->text.find("Item a has more than two response categories (the model data set gives it 4); "
                               "the TWOP model needs exactly two."),
            std::string::npos)
      << message->text;
}

TEST_F(ModelDataTest, ColumnsAreFoundByNameAndType) {
  std::string rows = two_item_model();
  write_model("charse", rows, false, true);
  EXPECT_EQ(read("charse"), 1);
  ASSERT_NE(find(1330), nullptr);
  EXPECT_NE(find(1330)->text.find("_STDERR_"), std::string::npos);
  clear_messages();
  state_.model_row_reader = nullptr;
  write_csv("nose", "_TYPE_,_SUBTYP_,_NAME_,_NUM_,_VAR1_,_VAR2_,_EST_\nMODEL,X,NGROUP,1,Y,Z,1\n");
  EXPECT_EQ(read("nose"), 1);
  ASSERT_NE(find(1331), nullptr);
  EXPECT_NE(find(1331)->text.find("_STDERR_"), std::string::npos);
}

// Counts far beyond the rows that would describe them are refused before any
// array is sized from them (the sanitizer build would fail on the allocation).
TEST_F(ModelDataTest, HugeCountsAreRefusedBeforeAnythingIsAllocated) {
  std::string hundred_factors = replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,NFACTOR,100,,,.,.");
  std::string factor_rows;
  for (int f = 1; f <= 100; ++f) factor_rows += (f > 1 ? "\n" : "") + std::string("FACTOR,,F") + std::to_string(f) + ",.,,,.,.";
  hundred_factors = replace_line(hundred_factors, "FACTOR,,F1", factor_rows);
  struct Case {
    const char *name;
    std::string rows;
    bool two_groups;
    int message;
  };
  const Case cases[] = {
      {"items", replace_line(two_item_model(), "MODEL,,NITEM", "MODEL,,NITEM,1e12,,,.,."), false, 1354},
      {"factors", replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,NFACTOR,2147483647,,,.,."), false, 1355},
      {"factorsfar", replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,NFACTOR,1e300,,,.,."), false, 1355},
      {"groups", replace_line(two_item_model(), "MODEL,,NGROUP", "MODEL,,NGROUP,1e9,,,.,."), false, 1415},
      {"groupsabove", replace_line(two_group_model(true), "MODEL,,NGROUP", ".,MODEL,,NGROUP,1e9,,,.,."), true, 1481},
      // 9998 groups of 2 items from 4 rows of category counts.
      {"groupitems", replace_line(two_group_model(true), "MODEL,,NGROUP", ".,MODEL,,NGROUP,9998,,,.,."), true, 1483},
      // 5,354 parameters (100 factors) from 10 PARM rows.
      {"parmrows", hundred_factors, false, 1484},
  };
  for (const Case &c : cases) {
    start_over();
    write_model(c.name, c.rows, c.two_groups);
    EXPECT_EQ(read(c.name), 1) << c.name;
    ASSERT_FALSE(numbers().empty()) << c.name;
    EXPECT_EQ(numbers()[0], c.message) << c.name;
  }
}

// A model data set short of a few rows is read as far as the rows go; the message
// that names the group, item or parameter without its row says what is missing.
TEST_F(ModelDataTest, MissingRowsAreNamedByWhatLacksThem) {
  std::string two_factors = replace_line(two_item_model(), "MODEL,,NFACTOR", "MODEL,,NFACTOR,2,,,.,.");
  two_factors = replace_line(two_factors, "FACTOR,,F1", "FACTOR,,F1,.,,,.,.\nFACTOR,,F2,.,,,.,.");
  std::string without_asymptotes = two_item_model();
  for (const char *row : {"PARM,GUESSING", "PARM,CEILING", "PARM,GUESSING", "PARM,CEILING"})
    without_asymptotes = replace_line(without_asymptotes, row, "");
  struct Case {
    const char *name;
    std::string rows;
    bool two_groups;
    std::vector<int> messages;
    const char *named; /* in the last message */
  };
  const std::vector<Case> cases = {
      // Needs 13 parameter rows, has 10: the slopes on F2.
      {"slopes", two_factors, false, {1379}, "item a on the factor F2"},
      // 6 PARM rows of the 8 the model needs: no GUESSING or CEILING rows.
      {"asymptotes", without_asymptotes, false, {1371}, "item a"},
      // Three groups declared, two described.
      {"group", replace_line(two_group_model(true), "MODEL,,NGROUP", ".,MODEL,,NGROUP,3,,,.,."), true,
       {1356, 1445}, "_GPNUM_=2"},
      {"groupcount", replace_line(two_group_model(true), "1,VAR,,c,2", ""), true, {1404}, "item c in the group with _GPNUM_=1"},
  };
  for (const Case &c : cases) {
    start_over();
    write_model(c.name, c.rows, c.two_groups);
    EXPECT_EQ(read_group(c.name), 1) << c.name;
    EXPECT_EQ(numbers(), c.messages) << c.name;
    const Message *last = find(c.messages.back());
    EXPECT_NE(last, nullptr) << c.name;
    if (last != nullptr) {
      EXPECT_NE(last->text.find(c.named), std::string::npos) << last->text;
    }
  }
}

TEST_F(ModelDataTest, GroupsCarryTheirValuesAndTheCategoriesTheyHave) {
  write_model("groups", two_group_model(true), true);
  ASSERT_EQ(read("groups"), 0);
  const InputModel &model = state_.input_model;
  ASSERT_EQ(model.group_count, 2);
  EXPECT_EQ(text(model.group_variable, model.group_variable_length), "g");
  EXPECT_EQ(text(model.groups[1].value_text, model.groups[1].value_length), "girls");
  EXPECT_EQ(model.groups[0].category_total, 5);
  EXPECT_EQ(model.groups[1].category_total, 4);
  EXPECT_EQ(model.groups[1].present_counts[1], 2);
  EXPECT_EQ(model.groups[1].present_flags[1][0], 0);
  EXPECT_EQ(model.groups[1].present_categories[1][0], 1);
  EXPECT_EQ(model.parameter_count, 2 * (3 * 2 + 1 + 1) + 5 + 4);

  // Without the absence row the group's categories are not accounted for.
  start_over();
  write_model("unaccounted", two_group_model(false), true);
  EXPECT_EQ(read("unaccounted"), 1);
  EXPECT_EQ(numbers(), std::vector<int>{1359});

  // A group value row for a group that does not exist is ignored.
  start_over();
  write_model("extra", two_group_model(true) + ".,GPVAR,LEVINFO,g,2,others,,.,.\n2,VAR,,a,2,,,.,.\n", true);
  EXPECT_EQ(read("extra"), 0);
  EXPECT_EQ(text(state_.input_model.groups[1].value_text, state_.input_model.groups[1].value_length), "girls");
}

TEST_F(ModelDataTest, WithByVariablesTheKeptCopyIsSizedFromTheModel) {
  // F = 2, I = 3 with 4, 4 and 2 categories: ((2 + 2) 3 + 2 + 3) + 10 = 27.
  std::string rows =
      "MODEL,,NGROUP,1,,,.,.\nMODEL,,NITEM,3,,,.,.\nMODEL,,NFACTOR,2,,,.,.\nMODEL,,RORDER,77,FORMATTED,,.,.\n"
      "MODEL,,DESC,0,,,.,.\nMODEL,,LINK,0,LOGIT,,.,.\nFACTOR,,F1,.,,,.,.\nFACTOR,,F2,.,,,.,.\n";
  for (const char *item : {"x", "y", "z"}) {
    const int categories = std::string(item) == "z" ? 2 : 4;
    rows += std::string("VAR,,") + item + "," + std::to_string(categories) + ",GRADED,,1,.\n";
    for (int c = 0; c < categories; ++c)
      rows += std::string("VAR,LEVINFO,") + item + "," + std::to_string(c) + "," + std::to_string(c) + ",,.,.\n";
  }
  for (int p = 0; p < 17; ++p) rows += "PARM,SLOPE,,.,none,F1,0,.\n";
  write_model("kept", rows);
  state_.options.by_variables = 1;
  ASSERT_EQ(read("kept"), 0);
  EXPECT_EQ(state_.input_model.parameter_count, 27);
  EXPECT_NE(state_.input_model.kept_parameters, nullptr);
}

}  // namespace
}  // namespace model_data_test
