// Parameter names: stems numbered per use, same names made one parameter with one
// initial value, generated names for unnamed parameters, repeats, and the link
// tables that carry the parameters to the records.
#include <cmath>

#include "front/model/model_messages.h"
#include "front/model/model_scopes.h"
#include "front/model/parameter_names.h"
#include "include/missing_values.h"
#include "tests/model_structure/model_test_support.h"

namespace model_test {
namespace {

// Runs short statements through the model structure and reads the result through fs(): the
// parameter entries with their names and numbers, the values that run parallel to them, and the
// link tables built from both. A parameter's number is the order in which its name is first met,
// so a repeated name repeats the number. Most tests take the whole build in one call; the
// failed-lookup test calls the scope and numbering steps itself so that it can spoil a name
// between them.
constexpr double kNone = -1e300;  // the expectation "no value"
// Real parameter numbers start at 0, so -1 can't be mistaken for one.
constexpr int kFixed = -1;        // the expectation "a fixed parameter"

struct Loading {
  std::string name;  // "" for a fixed parameter
  int number;        // parameter number, or kFixed
  double value;
};

const std::vector<Item> kItems = {{"a", 2, 2}, {"b", 2, 2}, {"c", 2, 2}, {"d", 2, 2}};

class ParameterNamesTest : public ModelTest {
 protected:
  // The count is asserted first because the loop indexes the entries by the expected size. A
  // failed ASSERT leaves this helper only, and the calling test goes on to its next case.
  void expect_loadings(const std::vector<Loading> &expected, const std::string &program) {
    ASSERT_EQ(fs().loading_count, int(expected.size())) << program;
    for (size_t k = 0; k < expected.size(); ++k) {
      const ParamEntry &e = fs().loadings.parameters[k];
      const double v = fs().loadings.values[k];
      if (expected[k].number == kFixed) {
        EXPECT_EQ(e.code, SPEC_FIXED) << program << " loading " << k;
      } else {
        // For a free parameter the code is its number; for a fixed one it is the SPEC_FIXED
        // marker, and the name is not compared.
        EXPECT_EQ(e.code, expected[k].number) << program << " loading " << k;
        EXPECT_EQ(text(e.text, e.length), expected[k].name) << program << " loading " << k;
      }
      // NaN never equals itself, so a missing value is written as kNone in the tables and checked
      // with isnan here.
      if (expected[k].value == kNone)
        EXPECT_TRUE(std::isnan(v)) << program << " loading " << k;
      else
        EXPECT_DOUBLE_EQ(v, expected[k].value) << program << " loading " << k;
    }
  }
};

TEST_F(ParameterNamesTest, NamedStemAndGeneratedParameters) {
  // In the statements, a trailing __ makes a stem that gets a new number at each use, while a
  // plain name used again stays one parameter. [...] carries the last specification on to the
  // remaining items: 1 w [...] over four items gives 1, w, w, w, and (1.2) [...] gives four
  // separate unnamed parameters that each start at 1.2.
  struct Case {
    const char *statement;
    std::vector<Loading> loadings;
  } cases[] = {
      {"FACTOR F -> a b c = w__ w__ w__;", {{"w1", 0, kNone}, {"w2", 1, kNone}, {"w3", 2, kNone}}},
      {"FACTOR F -> a b c = w w w;", {{"w", 0, kNone}, {"w", 0, kNone}, {"w", 0, kNone}}},
      {"FACTOR F -> a b = w1 w2 (0.5 0.7);", {{"w1", 0, 0.5}, {"w2", 1, 0.7}}},
      {"FACTOR F -> a b c d = (1.2) [...];",
       {{"_Parm1", 0, 1.2}, {"_Parm2", 1, 1.2}, {"_Parm3", 2, 1.2}, {"_Parm4", 3, 1.2}}},
      {"FACTOR F -> a b c d = w [...];", {{"w", 0, kNone}, {"w", 0, kNone}, {"w", 0, kNone}, {"w", 0, kNone}}},
      {"FACTOR F -> a b c d = 1 [...];", {{"", kFixed, 1}, {"", kFixed, 1}, {"", kFixed, 1}, {"", kFixed, 1}}},
      // The value given with a later use is the parameter's, for every use.
      {"FACTOR F -> a b = w w (1.5);", {{"w", 0, 1.5}, {"w", 0, 1.5}}},
      // A name that equals a generated name is that parameter.
      {"FACTOR F -> a b c, G -> d = _Parm3;",
       {{"_Parm1", 0, kNone}, {"_Parm2", 1, kNone}, {"_Parm3", 2, kNone}, {"_Parm3", 2, kNone}}},
      {"FACTOR F -> a b = ab__ (0.3) 0.5;", {{"ab1", 0, 0.3}, {"", kFixed, 0.5}}},
      {"FACTOR F -> a b c d = 1 w [...];", {{"", kFixed, 1}, {"w", 0, kNone}, {"w", 0, kNone}, {"w", 0, kNone}}},
  };
  for (const Case &c : cases) {
    reset();
    set_items(kItems);
    add_statement(c.statement);
    build_structure();
    EXPECT_EQ(state_->return_code, 0) << c.statement << ::testing::PrintToString(numbers());
    expect_loadings(c.loadings, c.statement);
  }
}

TEST_F(ParameterNamesTest, TwelveGeneratedNamesShareOneFieldWidth) {
  std::vector<Item> items;
  // Twelve items are enough to reach two-digit suffixes, so the generated names differ in length.
  for (int i = 0; i < 12; ++i) items.push_back({"i" + std::to_string(i + 1), 2, 2});
  set_items(items);
  add_statement("FACTOR F -> i1 i2 i3 i4 i5 i6 i7 i8 i9 i10 i11 i12;");
  build_structure();
  ASSERT_EQ(fs().loading_count, 12);
  for (int k = 0; k < 12; ++k) {
    const ParamEntry &e = fs().loadings.parameters[k];
    EXPECT_EQ(text(e.text, e.length), "_Parm" + std::to_string(k + 1));
    EXPECT_EQ(e.code, k);
  }
  // The texts lie a fixed distance apart, set by the longest name: _Parm12 has 7 characters, so
  // the 6 characters of _Parm1 also take a field of 7. The stored length leaves the padding out,
  // which is why the names above still compare equal.
  EXPECT_EQ(fs().loadings.parameters[1].text - fs().loadings.parameters[0].text, 7);
}

TEST_F(ParameterNamesTest, AVarianceAndACovarianceOfOneNameAreOneParameter) {
  set_items(kItems);
  add_statement("FACTOR F1 -> a, F2 -> b;");
  add_statement("VARIANCE F1 = v (2);");
  // No value is given here; v takes the 2 from the VARIANCE statement, and both links below carry
  // it.
  add_statement("COV F1 F2 = v;");
  build_structure();
  ASSERT_EQ(state_->return_code, 0) << ::testing::PrintToString(numbers());
  // Loadings _Parm1, _Parm2 are parameters 0 and 1; v is 2.
  EXPECT_EQ(fs().variances.parameters[0].code, 2);
  EXPECT_EQ(fs().covariances.parameters[0].code, 2);
  EXPECT_DOUBLE_EQ(fs().covariances.values[0], 2.0);
  // Newest first: the covariance (row 1, column 0), then the variance (0, 0).
  ASSERT_EQ(fs().covariance_links.count, 2);
  const ParamLink &cov = fs().covariance_links.links[0], &var = fs().covariance_links.links[1];
  EXPECT_EQ(cov.parameter_number, 2);
  EXPECT_EQ(cov.row, 1);
  EXPECT_EQ(cov.column, 0);
  EXPECT_DOUBLE_EQ(cov.value, 2.0);
  EXPECT_EQ(var.parameter_number, 2);
  EXPECT_EQ(var.row, 0);
  EXPECT_EQ(var.column, 0);
  EXPECT_EQ(fs().variances.names[0].code, 4 + 0);  // item count + factor index
}

TEST_F(ParameterNamesTest, FreeLinksComeFirstNewestFirstThenFixedLinks) {
  set_items(kItems);
  // Reads as a = 1, b = w starting at 0.4, c = 0, d = v. Numbers follow statement order, so w is 0
  // and v is 1, but the links run backwards within each part: d, b, then the fixed c, a.
  add_statement("FACTOR F -> a b c d = 1 w (0.4) 0 v;");
  build_structure();
  const LinkTable &t = fs().loading_links;
  ASSERT_EQ(t.count, 4);
  struct Expected {
    uint8_t fixed;
    int number, row;
    double value;
  } expected[] = {{0, 1, 3, kNone}, {0, 0, 1, 0.4}, {1, FIXED_LINK_NUMBER, 2, 0}, {1, FIXED_LINK_NUMBER, 0, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t.links[k].fixed, expected[k].fixed) << k;
    EXPECT_EQ(t.links[k].parameter_number, expected[k].number) << k;
    EXPECT_EQ(t.links[k].row, expected[k].row) << k;
    EXPECT_EQ(t.links[k].column, 0) << k;
    if (expected[k].value == kNone)
      EXPECT_TRUE(std::isnan(t.links[k].value)) << k;
    else
      EXPECT_DOUBLE_EQ(t.links[k].value, expected[k].value) << k;
  }
}

TEST_F(ParameterNamesTest, AStemIsNumberedOverLoadingsVariancesCovariancesThenMeans) {
  set_items(kItems);
  add_statement("FACTOR F1 -> a = p__, F2 -> b = p__;");
  // The means are stated before the variances and covariances on purpose: the suffixes below
  // follow the kind of parameter, not the order of the statements, so this use becomes p5.
  add_statement("MEAN F2 = p__;");
  add_statement("VARIANCE F1 = p__;");
  add_statement("COV F1 F2 = p__;");
  build_structure();
  ASSERT_EQ(state_->return_code, 0) << ::testing::PrintToString(numbers());
  auto name = [&](const ParamEntry &e) { return text(e.text, e.length); };
  EXPECT_EQ(name(fs().loadings.parameters[0]), "p1");
  EXPECT_EQ(name(fs().loadings.parameters[1]), "p2");
  EXPECT_EQ(name(fs().variances.parameters[0]), "p3");
  EXPECT_EQ(name(fs().covariances.parameters[0]), "p4");
  EXPECT_EQ(name(fs().means.parameters[0]), "p5");
}

TEST_F(ParameterNamesTest, ANameGivenToALoadingAndAVarianceIsRefused) {
  set_items(kItems);
  add_statement("FACTOR F -> a b = v w;");
  add_statement("VARIANCE F = v;");
  build_structure();
  // A variance and a covariance may share a name, but a loading and a variance may not. The list
  // is compared whole, so a second message would fail the test too.
  ASSERT_EQ(numbers(), std::vector<int>{MSG_MODEL_NAME_TWO_KINDS});
  EXPECT_NE(messages()[0].text.find("v is given to a loading and to a latent variance"), std::string::npos)
      << messages()[0].text;
  EXPECT_GE(state_->return_code, 2000);
}

TEST_F(ParameterNamesTest, AFailedLookupEndsTheCollectionWithAnInternalError) {
  set_items(kItems);
  add_statement("FACTOR F -> a b;");
  build_model_scopes(state_);
  // Item b's entry now names something that is in no scope. The text and its length are stored
  // separately, so both have to change.
  state_->structure.factor_structure->loadings.names[1].text = "zz";
  state_->structure.factor_structure->loadings.names[1].length = 2;
  // Has to follow build_model_scopes, which fills the names that are looked up here.
  number_named_parameters(state_);
  ASSERT_EQ(numbers(), std::vector<int>{MSG_MODEL_NAME_LOOKUP_FAILED});
  EXPECT_EQ(state_->return_code, 9999);
  // The link table is still unallocated, which shows that the collection stopped before any links
  // were built.
  EXPECT_EQ(fs().loading_links.links, nullptr);
}

}  // namespace
}  // namespace model_test
