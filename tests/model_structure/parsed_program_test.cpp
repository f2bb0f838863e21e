// A whole confirmatory program through the host's parser and the model structure:
// the parse tree as the grammar leaves it, the named, stem and fixed parameters,
// the link tables, and the parameter vector of its one group, worked out by hand.
#include <cmath>

#include "front/statements/option_codes.h"
#include "host/parser/data_source.h"
#include "host/parser/parser_services.h"
#include "tests/model_structure/model_test_support.h"

extern "C" const StatementGrammar statement_grammar_template;

namespace model_test {
namespace {

// One input data set, WORK.ITEMS, with the items' variables.
class ItemsSource : public vekhost::parser::DataSource {
 public:
  HostDataSet *open_input(std::string_view, std::string_view) override { return &items_; }
  HostDataSet *create_output(std::string_view, std::string_view) override { return &output_; }
  HostDataSet *default_input() override { return &items_; }
  std::vector<vekhost::parser::VariableEntry> variables(HostDataSet *) override { return variables_; }
  std::string display_name(HostDataSet *) override { return "WORK.ITEMS"; }
  bool set_by_variables(HostDataSet *, const std::vector<int> &, const std::vector<bool> &, bool) override {
    return true;
  }

  std::vector<vekhost::parser::VariableEntry> variables_ = {{"a1"}, {"a2"}, {"a3"}, {"b"}};

 private:
  HostDataSet items_{};
  HostDataSet output_{};
};

class ParsedProgramTest : public ModelTest {
 protected:
  void parse(const std::string &statements) {
    vekhost::parser::set_data_source(&data_);
    vekhost::parser::set_statement_source(statements, 1);
    StatementContext context{};
    ASSERT_EQ(vekhost::parser::parse_statements(statement_grammar_template, context, 0), 0);
    ASSERT_NE(context.root, nullptr);
    state_->parse_tree = context.root;
  }
  void TearDown() override {
    vekhost::parser::release_parse_results();
    vekhost::parser::set_data_source(nullptr);
    ModelTest::TearDown();
  }
  using Ids = std::vector<int32_t>;
  // The first cells of an identifier matrix; the numbers of one kind in group g.
  Ids ids(int matrix, int size) const {
    const int32_t *cells = state_->structure.identifiers[matrix];
    return Ids(cells, cells + size);
  }
  Ids numbers_of(int g, int kind) const {
    const GroupParameters &p = group(g);
    return Ids(p.numbers[kind], p.numbers[kind] + p.record_counts[kind]);
  }
  ItemsSource data_;
};

TEST_F(ParsedProgramTest, ConfirmatoryModelFromStatementTextToParameterNumbers) {
  set_items({{"a1", 2, 2}, {"a2", 2, 2}, {"a3", 2, 2}, {"b", 2, 2}});
  parse(
      "vek data=items;\n"
      "  factor f1 -> a1 a2 = 1 w2, f2 -> a3 b (0.7 0.8);\n"
      "  variance f1 = 1, f2 = v2 (1.5);\n"
      "  cov f1 f2 = c12;\n"
      "  mean f2 = 0.5;\n");
  build_structure();
  ASSERT_EQ(state_->return_code, 0) << ::testing::PrintToString(numbers());

  // w2 is 0, the generated _Parm1 and _Parm2 of a3 and b are 1 and 2, v2 3, c12 4.
  const ParamEntry &a3 = fs().loadings.parameters[2];
  EXPECT_EQ(text(a3.text, a3.length), "_Parm1");
  EXPECT_EQ(a3.code, 1);
  struct Link {
    uint8_t fixed;
    int number, row, column;
    double value;  // NaN: none
  };
  auto expect_links = [&](const LinkTable &t, const std::vector<Link> &expected, const char *what) {
    ASSERT_EQ(t.count, int(expected.size())) << what;
    for (size_t k = 0; k < expected.size(); ++k) {
      const ParamLink &l = t.links[k];
      EXPECT_EQ(l.fixed, expected[k].fixed) << what << k;
      EXPECT_EQ(l.parameter_number, expected[k].number) << what << k;
      EXPECT_EQ(l.row, expected[k].row) << what << k;
      EXPECT_EQ(l.column, expected[k].column) << what << k;
      if (std::isnan(expected[k].value)) {
        EXPECT_TRUE(std::isnan(l.value)) << what << k;
      } else {
        EXPECT_DOUBLE_EQ(l.value, expected[k].value) << what << k;
      }
    }
  };
  const double none = std::nan("");
  expect_links(fs().loading_links,
               {{0, 2, 3, 1, 0.8}, {0, 1, 2, 1, 0.7}, {0, 0, 1, 0, none}, {1, FIXED_LINK_NUMBER, 0, 0, 1}}, "loading ");
  expect_links(fs().covariance_links, {{0, 4, 1, 0, none}, {0, 3, 1, 1, 1.5}, {1, FIXED_LINK_NUMBER, 0, 0, 1}},
               "covariance ");
  expect_links(fs().mean_links, {{1, FIXED_LINK_NUMBER, 1, 0, 0.5}}, "mean ");

  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Free, in layout order: intercept a1 0; intercept a2 1, slope a2 2; intercept a3
  // 3, slope a3 4; intercept b 5, slope b 6; covariance 7, variance of f2 8. Fixed
  // slots from 9: 0, 1, placeholders, then a1's two slopes 12 13, a2 14, a3 15,
  // b 16, the variance of f1 17, the means 18 and 19.
  auto numbers_of = [&](int kind) {
    const GroupParameters &p = group(0);
    return std::vector<int32_t>(p.numbers[kind], p.numbers[kind] + p.record_counts[kind]);
  };
  EXPECT_EQ(numbers_of(KIND_INTERCEPT), (std::vector<int32_t>{0, 11, 1, 11, 3, 11, 5, 11}));
  EXPECT_EQ(numbers_of(KIND_SLOPE), (std::vector<int32_t>{12, 13, 2, 14, 15, 4, 16, 6}));
  EXPECT_EQ(numbers_of(KIND_GUESSING), (std::vector<int32_t>{9, 9, 9, 9}));
  EXPECT_EQ(numbers_of(KIND_CEILING), (std::vector<int32_t>{10, 10, 10, 10}));
  EXPECT_EQ(numbers_of(KIND_LATENT_COV), (std::vector<int32_t>{17, 7, 8}));
  EXPECT_EQ(numbers_of(KIND_LATENT_MEAN), (std::vector<int32_t>{18, 19}));
  const ModelBlock &b = state_->model_block;
  EXPECT_EQ(b.free_parameter_count, 9);
  EXPECT_EQ(b.fixed_parameter_count, 11);
  EXPECT_EQ(b.parameter_count, 20);
  const ParamRecord &slope_a3 = group(0).records[KIND_SLOPE][5];
  EXPECT_DOUBLE_EQ(slope_a3.value, 0.7);
  EXPECT_EQ(slope_a3.has_initial_value, 1);
  EXPECT_EQ(group(0).records[KIND_LATENT_MEAN][1].status, PARAM_FIXED_VALUE);
  ASSERT_EQ(b.latent_entry_count, 2);
  EXPECT_EQ(b.latent_entries[0].parameter_index, 7);
  EXPECT_EQ(b.latent_entries[1].row, 1);
  EXPECT_EQ(b.latent_entries[1].column, 1);
  EXPECT_EQ(b.free_latent_means, 0);
  EXPECT_EQ(state_->covariance_specified, 1);
  EXPECT_TRUE(numbers().empty()) << ::testing::PrintToString(numbers());
}

TEST_F(ParsedProgramTest, TwoGroupsWithEveryCombinableResponseModelAndConstraints) {
  // ONEP, TWOP, THREEP, FOURP and GRADED items mix on one factor (RASCH and GPC
  // items stand alone, NOMINAL is refused); two groups whose values read 1 and 2.
  data_.variables_ = {{"o1"}, {"o2"}, {"t"}, {"h"}, {"f"}, {"g"}, {"grp"}};
  set_items({{"o1", MODEL_ONEP, 2},
             {"o2", MODEL_ONEP, 2},
             {"t", MODEL_TWOP, 2},
             {"h", MODEL_THREEP, 2},
             {"f", MODEL_FOURP, 2},
             {"g", MODEL_GRADED, 3}});
  set_groups({"1", "2"}, {{2, 2, 2, 2, 2, 3}, {2, 2, 2, 2, 2, 3}});
  parse(
      "vek data=items;\n"
      "  factor f1 -> o1 o2 t h f g;\n"
      "  mean f1 = mu;\n"
      "  equality t g / within parm=(slope), h f / parm=(guess), g / parm=(intercept),\n"
      "           _allfactor_ / between;\n");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());

  // Identifiers, by hand. Entry 1 ties the slopes of t and g in group 1 (1) and in
  // group 2 (2); entry 2 (BETWEEN by default with two groups) the guessing of h (3)
  // and of f (4) over the groups; entry 3 g's intercepts over the groups (5); entry
  // 4 the means (6) and the variances (7) over the groups. Then the ONEP slopes of
  // each group: 8 and 9.
  EXPECT_EQ(ids(IDS_SLOPES, 12), (Ids{8, 8, 1, 0, 0, 1, 9, 9, 2, 0, 0, 2}));
  EXPECT_EQ(ids(IDS_INTERCEPTS, 12), (Ids{0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(ids(IDS_GUESSING, 12), (Ids{0, 0, 0, 3, 4, 0, 0, 0, 0, 3, 4, 0}));
  EXPECT_EQ(ids(IDS_CEILING, 12), Ids(12, 0));
  EXPECT_EQ(ids(IDS_LATENT_MEANS, 2), (Ids{6, 6}));
  EXPECT_EQ(ids(IDS_LATENT_COV, 2), (Ids{7, 7}));

  // Numbers, walking group 1 then group 2, item by item (guessing, ceiling,
  // intercepts, slopes), then the variance and the mean:
  //   group 1: o1 intercept 0, the ONEP slope 1 (o2's too); o2 intercept 2; t
  //   intercept 3, slope 4 (g's too); h guessing 5 (both groups), intercept 6,
  //   slope 7; f guessing 8 (both groups), ceiling 9, intercept 10, slope 11; g
  //   intercepts 12 13 (group 2's too); the fixed variance an own slot; mu 14
  //   (both groups);
  //   group 2: o1 15, ONEP slope 16; o2 17; t 18, slope 19; h intercept 20,
  //   slope 21; f ceiling 22, intercept 23, slope 24; the variance a slot.
  // 25 free; the slots: 25 held at 0, 26 at 1, 27 placeholders, 28 and 29 the
  // variances.
  EXPECT_EQ(numbers_of(0, KIND_GUESSING), (Ids{25, 25, 25, 5, 8, 25}));
  EXPECT_EQ(numbers_of(1, KIND_GUESSING), (Ids{25, 25, 25, 5, 8, 25}));
  EXPECT_EQ(numbers_of(0, KIND_CEILING), (Ids{26, 26, 26, 26, 9, 26}));
  EXPECT_EQ(numbers_of(1, KIND_CEILING), (Ids{26, 26, 26, 26, 22, 26}));
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Ids{0, 27, 2, 27, 3, 27, 6, 27, 10, 27, 12, 13, 27}));
  EXPECT_EQ(numbers_of(1, KIND_INTERCEPT), (Ids{15, 27, 17, 27, 18, 27, 20, 27, 23, 27, 12, 13, 27}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Ids{1, 1, 4, 7, 11, 4}));
  EXPECT_EQ(numbers_of(1, KIND_SLOPE), (Ids{16, 16, 19, 21, 24, 19}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Ids{28}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_COV), (Ids{29}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Ids{14}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_MEAN), (Ids{14}));
  const ModelBlock &b = state_->model_block;
  EXPECT_EQ(b.free_parameter_count, 25);
  EXPECT_EQ(b.fixed_parameter_count, 5);
  EXPECT_EQ(b.parameter_count, 30);
  EXPECT_EQ(b.free_latent_means, 1);

  // Statuses and starting values of the defaults by model.
  for (int g = 0; g < 2; ++g) {
    SCOPED_TRACE(g);
    const GroupParameters &p = group(g);
    EXPECT_EQ(p.records[KIND_GUESSING][3].status, PARAM_FREE);
    EXPECT_DOUBLE_EQ(p.records[KIND_GUESSING][3].value, 0.2);
    EXPECT_EQ(p.records[KIND_GUESSING][4].status, PARAM_FREE);
    EXPECT_EQ(p.records[KIND_CEILING][4].status, PARAM_FREE);
    EXPECT_DOUBLE_EQ(p.records[KIND_CEILING][4].value, 0.9);
    EXPECT_EQ(p.records[KIND_CEILING][3].status, PARAM_FIXED_ONE);
    EXPECT_EQ(p.records[KIND_GUESSING][2].status, PARAM_NOT_IN_MODEL);
    EXPECT_EQ(p.records[KIND_INTERCEPT][12].status, PARAM_NONE);
    EXPECT_EQ(p.records[KIND_LATENT_COV][0].status, PARAM_FIXED_ONE);
    EXPECT_EQ(p.records[KIND_LATENT_MEAN][0].status, PARAM_FREE);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.records[KIND_SLOPE][i].status, PARAM_FREE) << i;
  }
  EXPECT_TRUE(numbers().empty()) << ::testing::PrintToString(numbers());
}

TEST_F(ParsedProgramTest, TwoFactorsTwoGroupsWithGroupListsSlopeFactorsAndSharedNames) {
  data_.variables_ = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"grp"}};
  set_items({{"a", MODEL_TWOP, 2},
             {"b", MODEL_THREEP, 2},
             {"c", MODEL_GRADED, 3},
             {"d", MODEL_FOURP, 2},
             {"e", MODEL_TWOP, 2}});
  set_groups({"1", "2"}, {{2, 2, 3, 2, 2}, {2, 2, 3, 2, 2}});
  parse(
      "vek data=items;\n"
      "  factor f1 -> a b c = w w u, f2 -> c d e = 1 s2 s3;\n"
      "  variance f1 = v1, f2 = v2;\n"
      "  cov f1 f2 = r;\n"
      "  equality c d / within=(2) parm=[slope [f2]],\n"
      "           f1 f2 / between,\n"
      "           a e / between=(1 2) parm=(intercept),\n"
      "           _alltwop_ but (e) / within;\n");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // The last entry ties the one item a within each group: a note, and its one-cell
  // slope classes are cleared again.
  EXPECT_EQ(numbers(), std::vector<int>{134}) << ::testing::PrintToString(numbers());

  // Identifiers by hand: entry 1 the f2 slopes of c and d in the group that reads 2
  // (1); entry 2 over the groups the mean (2) and variance (3) of f1, the mean (4)
  // and variance (5) of f2 and their covariance (6); entry 3 the intercepts of a (7)
  // and e (8) over the groups; entry 4 nothing that lasts. Then the loading w of a
  // and b in each group: 9 and 10.
  EXPECT_EQ(ids(IDS_SLOPES, 20), (Ids{9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 0, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(ids(IDS_INTERCEPTS, 10), (Ids{7, 0, 0, 0, 8, 7, 0, 0, 0, 8}));
  EXPECT_EQ(ids(IDS_GUESSING, 10), Ids(10, 0));
  EXPECT_EQ(ids(IDS_CEILING, 10), Ids(10, 0));
  EXPECT_EQ(ids(IDS_LATENT_MEANS, 4), (Ids{2, 4, 2, 4}));
  EXPECT_EQ(ids(IDS_LATENT_COV, 6), (Ids{3, 6, 5, 3, 6, 5}));

  // Numbers: group 1 a 0 (intercept, both groups), w 1 (a and b); b guessing 2,
  // intercept 3; c 4 5, u 6; d guessing 7, ceiling 8, intercept 9, s2 10; e 11
  // (intercept, both groups), s3 12; v1 13, r 14, v2 15 (all over the groups).
  // Group 2: w 16; b 17 18; c 19 20, u 21; d 22 23 24, s2 25 (c's f2 slope is held
  // at 1 and keeps its own slot); s3 26. 27 free; slots 27 (0), 28 (1), 29
  // (placeholders), then one per slope not in the model, fixed slope or mean, in the
  // order met: 30 .. 43.
  EXPECT_EQ(numbers_of(0, KIND_GUESSING), (Ids{27, 2, 27, 7, 27}));
  EXPECT_EQ(numbers_of(1, KIND_GUESSING), (Ids{27, 17, 27, 22, 27}));
  EXPECT_EQ(numbers_of(0, KIND_CEILING), (Ids{28, 28, 28, 8, 28}));
  EXPECT_EQ(numbers_of(1, KIND_CEILING), (Ids{28, 28, 28, 23, 28}));
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Ids{0, 29, 3, 29, 4, 5, 29, 9, 29, 11, 29}));
  EXPECT_EQ(numbers_of(1, KIND_INTERCEPT), (Ids{0, 29, 18, 29, 19, 20, 29, 24, 29, 11, 29}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Ids{1, 30, 1, 31, 6, 32, 33, 10, 34, 12}));
  EXPECT_EQ(numbers_of(1, KIND_SLOPE), (Ids{16, 37, 16, 38, 21, 39, 40, 25, 41, 26}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Ids{13, 14, 15}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_COV), (Ids{13, 14, 15}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Ids{35, 36}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_MEAN), (Ids{42, 43}));
  const ModelBlock &b = state_->model_block;
  EXPECT_EQ(b.free_parameter_count, 27);
  EXPECT_EQ(b.fixed_parameter_count, 17);
  EXPECT_EQ(b.parameter_count, 44);
  EXPECT_EQ(b.free_latent_means, 0);
  EXPECT_EQ(state_->covariance_specified, 1);
  EXPECT_EQ(group(1).records[KIND_SLOPE][5].status, PARAM_FIXED_ONE);
}

TEST_F(ParsedProgramTest, RaschAndPartialCreditItemsInTwoGroups) {
  data_.variables_ = {{"r1"}, {"r2"}, {"r3"}, {"grp"}};
  set_items({{"r1", MODEL_RASCH, 2}, {"r2", MODEL_RASCH, 2}, {"r3", MODEL_RASCH, 2}});
  set_groups({"1", "2"}, {{2, 2, 2}, {2, 2, 2}});
  state_->model_block.rasch = 1;
  parse("vek data=items;\n  equality _allrasch_ / parm=(intercept);\n");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // Each item's intercept is one class over the groups (1, 2, 3). Free: the
  // intercepts 0 1 2, then each group's variance 3 and 4. Slots: 5 (0), 6 (1), 7
  // (placeholders), then the slopes held at 1 and the means, each its own: group 1
  // 8 9 10 and 11, group 2 12 13 14 and 15.
  EXPECT_EQ(ids(IDS_INTERCEPTS, 6), (Ids{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Ids{0, 7, 1, 7, 2, 7}));
  EXPECT_EQ(numbers_of(1, KIND_INTERCEPT), (Ids{0, 7, 1, 7, 2, 7}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Ids{8, 9, 10}));
  EXPECT_EQ(numbers_of(1, KIND_SLOPE), (Ids{12, 13, 14}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Ids{3}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_COV), (Ids{4}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Ids{11}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_MEAN), (Ids{15}));
  EXPECT_EQ(state_->model_block.free_parameter_count, 5);
  EXPECT_EQ(state_->model_block.parameter_count, 16);

  reset();
  data_.variables_ = {{"p1"}, {"p2"}, {"grp"}};
  set_items({{"p1", MODEL_GPC, 3}, {"p2", MODEL_GPC, 3}});
  set_groups({"1", "2"}, {{3, 3}, {3, 3}});
  state_->model_block.partial_credit_family = 1;
  parse("vek data=items;\n  equality p1 p2 / within parm=(slope);\n");
  build_structure();
  ASSERT_EQ(prepare_group(), 0) << ::testing::PrintToString(numbers());
  // The two slopes are one class in each group (1, 2). Free: p1's intercepts of
  // categories 2 and 3 (0 1), the slope 2 (p2's too), p2's 3 4; group 2: 5 6, 7, 8
  // 9. The first categories share the slot held at 0 (10); each group's variance
  // and mean are held in slots of their own: 13 14 and 15 16.
  EXPECT_EQ(ids(IDS_SLOPES, 4), (Ids{1, 1, 2, 2}));
  EXPECT_EQ(numbers_of(0, KIND_INTERCEPT), (Ids{10, 0, 1, 10, 3, 4}));
  EXPECT_EQ(numbers_of(1, KIND_INTERCEPT), (Ids{10, 5, 6, 10, 8, 9}));
  EXPECT_EQ(numbers_of(0, KIND_SLOPE), (Ids{2, 2}));
  EXPECT_EQ(numbers_of(1, KIND_SLOPE), (Ids{7, 7}));
  EXPECT_EQ(numbers_of(0, KIND_GUESSING), (Ids{10, 10}));
  EXPECT_EQ(numbers_of(0, KIND_CEILING), (Ids{11, 11}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_COV), (Ids{13}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_COV), (Ids{15}));
  EXPECT_EQ(numbers_of(0, KIND_LATENT_MEAN), (Ids{14}));
  EXPECT_EQ(numbers_of(1, KIND_LATENT_MEAN), (Ids{16}));
  EXPECT_EQ(state_->model_block.free_parameter_count, 10);
  EXPECT_EQ(state_->model_block.parameter_count, 17);
}

}  // namespace
}  // namespace model_test
