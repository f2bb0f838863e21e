// The model, optimization, group and fit-statistics tables: their rows and cells
// for small models worked out by hand, the widths of their character columns,
// empty texts for messages that cannot be formatted, and a table discarded when
// one of its columns cannot be added.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/instance/engine_info.h"
#include "engine/numerics/quadrature_grid.h"
#include "engine/results/table_builders.h"
#include "host/messages/messages.h"
#include "include/missing_values.h"
#include "tests/engine_tables/table_fixture.h"

namespace tabletest {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fills the whole field with blanks and copies the name over its start without a terminating null,
// so readers need the separate length. "count" gives length 5 and blanks after it. The name must
// not be longer than NAME_FIELD_BYTES.
void set_name(char *field, int *length, const char *name) {
  std::memset(field, ' ', NAME_FIELD_BYTES);
  *length = static_cast<int>(std::strlen(name));
  std::memcpy(field, name, static_cast<size_t>(*length));
}

// Five two-parameter items, one factor, 32 observations read and 30 used.
void lsat_model(TableFixture &f) {
  // Static because the model keeps the pointer after this function returns. The length set below
  // is given without the terminating null: "WORK.LSAT" has 9 characters.
  static const char kName[] = "WORK.LSAT";
  f.set_items({{"i1"}, {"i2"}, {"i3"}, {"i4"}, {"i5"}});
  f.model.data_set_name = kName;
  f.model.data_set_name_length = 9;
  // The four totals differ from each other, so a row that took the wrong one would show it.
  f.state.obs_totals.observations_read = 32;
  f.state.obs_totals.observations_used = 30;
  f.state.obs_totals.frequencies_read = 1000;
  f.state.obs_totals.frequencies_used = 998;
}

// A text that the fixture was not given shows as "m" and the last three hex digits of its message
// key, so "m8a4" is the text of 0x863ff8a4. The expected rows therefore name the message of each
// cell.
TEST(ModelInfoTable, RowsFollowTheModelSettings) {
  struct Case {
    const char *what;
    // Runs after lsat_model, so a case states just its differences from that model.
    std::function<void(TableFixture &)> setup;
    Rows rows;
  };
  // The first case is the baseline. Mixed models drop the response model row m89c, and score-only
  // mode without estimation drops the two observation counts and changes the last value from m89a
  // to m899.
  const Case cases[] = {
      {"one group, one response model", [](TableFixture &) {},
       {{"m88d", "WORK.LSAT"}, {"m891", "m892"}, {"m89c", "m89e"}, {"m895", "5"}, {"m896", "1"}, {"m8a4", "32"},
        {"m8a5", "30"}, {"m898", "m89a"}}},
      {"mixed response models", [](TableFixture &f) { f.model.single_response_model = 0; },
       {{"m88d", "WORK.LSAT"}, {"m891", "m892"}, {"m895", "5"}, {"m896", "1"}, {"m8a4", "32"}, {"m8a5", "30"},
        {"m898", "m89a"}}},
      {"score-only mode, no estimation",
       [](TableFixture &f) {
         f.model.score_only = 1;
         f.model.estimation_flag = 0;
       },
       {{"m88d", "WORK.LSAT"}, {"m891", "m892"}, {"m89c", "m89e"}, {"m895", "5"}, {"m896", "1"}, {"m898", "m899"}}},
      {"every role variable, three groups, probit",
       [](TableFixture &f) {
         // Frequency adds its name row and the two frequency sums, weight adds a name row, and
         // groups add the variable name and the count 3. The link value changes from m892 to m893.
         f.model.has_freq = 1;
         set_name(f.model.freq_name, &f.model.freq_name_length, "count");
         f.model.has_weight = 1;
         set_name(f.model.weight_name, &f.model.weight_name_length, "w");
         f.set_groups({"a", "b", "c"});
         f.model.default_link = 1;
         f.model.factor_count = 2;
       },
       {{"m88d", "WORK.LSAT"}, {"m88f", "count"}, {"m88e", "w"}, {"m890", "g"}, {"m891", "m893"},
        {"m89c", "m89e"}, {"m895", "5"}, {"m896", "2"}, {"m897", "3"}, {"m8a4", "32"}, {"m8a5", "30"},
        {"m8a6", "1000"}, {"m8a7", "998"}, {"m898", "m89a"}}},
      // The empty cell must not keep the link text of the row before.
      {"a common model without a text (NOMINAL)",
       [](TableFixture &f) { f.model.first_model_code = 7; },
       {{"m88d", "WORK.LSAT"}, {"m891", "m892"}, {"m89c", ""}, {"m895", "5"}, {"m896", "1"}, {"m8a4", "32"},
        {"m8a5", "30"}, {"m898", "m89a"}}},
  };
  for (const Case &c : cases) {
    // A new fixture for each case keeps tables and settings of one case out of the next.
    TableFixture f;
    lsat_model(f);
    c.setup(f);
    ASSERT_EQ(build_model_info_table(&f.state), 0) << c.what;
    const TableView t = f.table(u"ModelInfo");
    EXPECT_EQ(t.rows, c.rows) << c.what;
    EXPECT_EQ(t.title, "m804") << c.what;
  }
}

TEST(ModelInfoTable, IsADescriptionValueTableSizedToItsLongestTexts) {
  TableFixture f;
  lsat_model(f);
  f.texts[0x863ff8a4u] = "Number of observations read";  // 27 characters
  f.texts[0x863ff892u] = "Logistic link";                // 13
  // The count needs more than 32 bits, so a narrowed value could not print as these 11 digits in
  // row 5.
  f.state.obs_totals.observations_read = 12345678901;    // 11 digits
  ASSERT_EQ(build_model_info_table(&f.state), 0);
  TableView t = f.table(u"ModelInfo");
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Description", "Value"}));
  EXPECT_EQ(t.columns[0].header, "m82c");
  EXPECT_EQ(t.columns[1].header, "m82d");
  EXPECT_EQ(t.columns[0].kind, COLUMN_TEXT);
  EXPECT_EQ(t.columns[0].width, 27);
  // The Value column takes the longest of its cells: 13 for the link text, against 11 for the
  // large count and 9 for the data set name.
  EXPECT_EQ(t.columns[1].width, 13);
  EXPECT_EQ(model_info_description_width(&f.state), 27);
  EXPECT_EQ(model_info_value_width(&f.state), 13);
  EXPECT_EQ(t.rows[0][1], "WORK.LSAT");
  EXPECT_EQ(t.rows[5], (std::vector<std::string>{"Number of observations read", "12345678901"}));
  ASSERT_EQ(f.created.size(), 1u);
  // The description and value tables, ModelInfo and OptInfo, carry layout flag 1, while
  // FitStatistics and ItemInfo carry 0.
  EXPECT_EQ(f.created[0].layout_flag, 1);
  EXPECT_EQ(f.created[0].owner, &f.state);

  // A count with more digits than any text widens the Value column.
  f.state.obs_totals.observations_used = -123456789012345;
  // The minus sign counts as well: 15 digits and the sign make 16, more than the 13 of the link
  // text. The width is measured from the state at the time of the call, not from the table built
  // earlier.
  EXPECT_EQ(model_info_value_width(&f.state), 16);
}

TEST(ModelInfoTable, TextsThatCannotBeFormattedLeaveEmptyTitlesHeadersAndCells) {
  TableFixture f;
  lsat_model(f);
  // One key for each place a text can go: the title, the header of the Value column and the link
  // text in row 1.
  f.unformattable = {0x863ff804u, 0x863ff82du, 0x863ff892u};
  ASSERT_EQ(build_model_info_table(&f.state), 0);
  const TableView t = f.table(u"ModelInfo");
  EXPECT_EQ(t.title, "");
  // A header that cannot be formatted reads "(none)" here, unlike the title and the cell, which
  // are empty.
  EXPECT_EQ(t.columns[1].header, "(none)");
  ASSERT_GE(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1], (std::vector<std::string>{"m891", ""}));
  // A failed text costs its cell but not its row, so the eight rows of the baseline remain.
  EXPECT_EQ(t.rows.size(), 8u);
}

TEST(OptInfoTable, TechniqueQuadratureAndCounts) {
  struct Case {
    int technique;
    const char *text;
  };
  // The codes 3 and 14 have no text. Their row is kept with an empty value, so the rows after it
  // stay in place.
  const Case cases[] = {{1, "m8af"}, {4, "m8ad"}, {10, "m8aa"}, {13, "m8ae"}, {-1, "m8ac"}, {3, ""}, {14, ""}};
  for (const Case &c : cases) {
    for (int adaptive = 0; adaptive <= 1; ++adaptive) {
      TableFixture f;
      lsat_model(f);
      f.model.technique = c.technique;
      f.model.adaptive_quadrature = static_cast<uint8_t>(adaptive);
      // The state holds just the address of this grid, so the grid has to stay in scope while the
      // table is built.
      QuadratureGrid grid{};
      grid.points_per_dimension = 7;
      f.state.quad_grid = &grid;
      // The count row must show the 10 free parameters and not the 15 entries of the vector.
      f.set_vector(10, std::vector<double>(15, 0.0));  // ten free parameters, five held
      ASSERT_EQ(build_opt_info_table(&f.state), 0);
      const TableView t = f.table(u"OptInfo");
      const Rows expected = {
          {"m8a9", c.text}, {"m8b0", adaptive ? "m8b2" : "m8b1"}, {"m8b3", "7"}, {"m8b4", "10"}};
      EXPECT_EQ(t.rows, expected) << c.technique;
      EXPECT_EQ(t.title, "m80a");
      // The quadrature text has four characters, so the width stays 4 even where the technique
      // text is empty.
      EXPECT_EQ(t.columns[1].width, 4);
      EXPECT_EQ(f.created.back().layout_flag, 1);
    }
  }
}

TEST(OptInfoTable, WidthsMeasureEveryDescriptionAndValue) {
  TableFixture f;
  lsat_model(f);
  // Technique 10 selects the text m8aa, so the 12 characters set for that key below are shown in
  // the first row.
  f.model.technique = 10;
  f.texts[0x863ff8b3u] = "Points per dimension";  // 20
  f.texts[0x863ff8aau] = "Quasi-Newton";          // 12
  ASSERT_EQ(build_opt_info_table(&f.state), 0);
  const TableView t = f.table(u"OptInfo");
  EXPECT_EQ(t.columns[0].width, 20);
  EXPECT_EQ(t.columns[1].width, 12);
  EXPECT_EQ(opt_info_description_width(&f.state), 20);
  EXPECT_EQ(opt_info_value_width(&f.state), 12);
  // Without a grid or a vector the counts are 0.
  EXPECT_EQ(t.rows[2][1], "0");
  EXPECT_EQ(t.rows[3][1], "0");
}

// A chi-square and its degrees of freedom appear or vanish together. The degrees are set to 21 and
// 20 in each case, so it is the missing statistic alone that removes both rows.
TEST(FitStatisticsTable, PatternChiSquaresOnlyWhenNotMissing) {
  struct Case {
    double lr, pearson;
    Rows rows;
  };
  // The values are exact in binary, which lets the cells print as short decimals that can be
  // compared as text.
  const Case cases[] = {
      {12.5, 14.25,
       {{"m8b8", "-2466.5"}, {"m8b9", "4953"}, {"m8ba", "5002.25"}, {"m8bd", "12.5"}, {"m8be", "21"},
        {"m8bb", "14.25"}, {"m8bc", "20"}}},
      {MISSING_STANDARD, 14.25,
       {{"m8b8", "-2466.5"}, {"m8b9", "4953"}, {"m8ba", "5002.25"}, {"m8bb", "14.25"}, {"m8bc", "20"}}},
      {MISSING_STANDARD, MISSING_STANDARD, {{"m8b8", "-2466.5"}, {"m8b9", "4953"}, {"m8ba", "5002.25"}}},
  };
  for (const Case &c : cases) {
    TableFixture f;
    lsat_model(f);
    FitResults &fit = f.state.fit_results;
    fit.log_likelihood = -2466.5;
    fit.aic = 4953;
    fit.bic = 5002.25;
    fit.lr_chi_square = c.lr;
    fit.lr_df = 21;
    fit.pearson_chi_square = c.pearson;
    fit.pearson_df = 20;
    ASSERT_EQ(build_fit_statistics_table(&f.state), 0);
    const TableView t = f.table(u"FitStatistics");
    EXPECT_EQ(t.rows, c.rows);
    EXPECT_EQ(t.title, "m80c");
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"FitStatistics", "Value"}));
    EXPECT_EQ(t.columns[0].header, "m80b");
    // The statistics are stored as doubles, not as formatted text, so this column has a numeric
    // kind.
    EXPECT_EQ(t.columns[1].kind, COLUMN_DOUBLE);
    EXPECT_EQ(f.created.back().layout_flag, 0);
  }
}

// The label width does not depend on which rows are shown. Here both chi-squares are missing and
// their four rows are left out, yet the 26 characters of the label m8bc still set the width.
TEST(FitStatisticsTable, LabelWidthMeasuresAllSevenLabels) {
  TableFixture f;
  lsat_model(f);
  f.texts[0x863ff8bcu] = "Pearson chi-square degrees";  // 26, on a row left out below
  f.state.fit_results.lr_chi_square = MISSING_STANDARD;
  f.state.fit_results.pearson_chi_square = MISSING_STANDARD;
  ASSERT_EQ(build_fit_statistics_table(&f.state), 0);
  EXPECT_EQ(f.table(u"FitStatistics").columns[0].width, 26);
  EXPECT_EQ(fit_statistics_label_width(&f.state), 26);
}

TEST(GroupInfoTable, OneRowPerGroupWithItsCounts) {
  for (int freq = 0; freq <= 1; ++freq) {
    TableFixture f;
    lsat_model(f);
    f.set_groups({"north", "south"});
    f.model.has_freq = static_cast<uint8_t>(freq);
    // The first four counts are observations read and used, then frequencies read and used, in the
    // order of the columns. The last two have no column in this table.
    f.group_work[0].counts = {60, 58, 120, 116, 0, 0};
    f.group_work[1].counts = {40, 40, 81, 81, 0, 0};
    ASSERT_EQ(build_group_info_table(&f.state), 0);
    const TableView t = f.table(u"GroupInfo");
    EXPECT_EQ(t.title, "m809");
    // Stops the test before the columns are indexed below. Two more are expected when there is a
    // frequency variable.
    ASSERT_GE(t.columns.size(), 3u);
    EXPECT_EQ(t.columns[0].name, "g");
    EXPECT_EQ(t.columns[0].header, "g");
    EXPECT_TRUE(t.columns[0].group);
    // The group column is as wide as its longest value: "north" and "south" have 5 characters.
    EXPECT_EQ(t.columns[0].width, 5);
    if (freq) {
      EXPECT_EQ(t.column_names(),
                (std::vector<std::string>{"g", "NObsRead", "NObsUsed", "SumFreqsRead", "SumFreqsUsed"}));
      // The message keys run against the column order: the sum read has m838 and the sum used
      // m837, just as the observation columns have m833 and then m832.
      EXPECT_EQ(t.columns[3].header, "m838");
      EXPECT_EQ(t.columns[4].header, "m837");
      EXPECT_EQ(t.rows, (Rows{{"north", "60", "58", "120", "116"}, {"south", "40", "40", "81", "81"}}));
    } else {
      EXPECT_EQ(t.column_names(), (std::vector<std::string>{"g", "NObsRead", "NObsUsed"}));
      EXPECT_EQ(t.rows, (Rows{{"north", "60", "58"}, {"south", "40", "40"}}));
    }
    EXPECT_EQ(t.columns[1].header, "m833");
    EXPECT_EQ(t.columns[2].header, "m832");
    EXPECT_FALSE(t.columns[1].group);
  }
}

// Each column of each table is made to fail in turn. The builder must return -1 and leave no table
// to be found under the name, even when earlier columns were added.
TEST(ResultTables, AFailedColumnDiscardsTheTable) {
  using Builder = int (*)(EngineState *);
  struct Case {
    const char16_t *name;
    Builder build;
    // The number of columns with groups and a frequency variable switched on, as the loop below
    // does. That is why GroupInfo has 5 here and not 3.
    int columns;
  };
  const Case cases[] = {{u"ModelInfo", build_model_info_table, 2},
                        {u"OptInfo", build_opt_info_table, 2},
                        {u"FitStatistics", build_fit_statistics_table, 2},
                        {u"GroupInfo", build_group_info_table, 5}};
  for (const Case &c : cases) {
    for (int failing = 0; failing < c.columns; ++failing) {
      TableFixture f;
      lsat_model(f);
      f.set_groups({"north", "south"});
      f.model.has_freq = 1;
      // The number is compared with a running count of column calls over the life of the fixture.
      // The second build continues that count past the failing number, so it succeeds without a
      // reset.
      f.fail_column = failing;
      EXPECT_EQ(c.build(&f.state), -1);
      EXPECT_EQ(f.find(c.name), nullptr) << failing;
      // The table was created before its column failed, so the missing entry above means that it
      // was discarded, not that it was never begun.
      EXPECT_EQ(f.created.size(), 1u);
      // The next build has every column and is found.
      EXPECT_EQ(c.build(&f.state), 0);
      EXPECT_NE(f.find(c.name), nullptr);
    }
  }
}

TEST(ResultTables, GetInfoBuildsOnEveryCallAndFailsWithoutATableSet) {
  TableFixture f;
  lsat_model(f);
  EngineInstance instance{nullptr, &f.state, nullptr, nullptr};
  OutputTable *first = nullptr;
  OutputTable *second = nullptr;
  ASSERT_EQ(get_info(&instance, INFO_MODEL_INFO, &first, nullptr, 0), 0);
  ASSERT_EQ(get_info(&instance, INFO_MODEL_INFO, &second, nullptr, 0), 0);
  EXPECT_EQ(f.created.size(), 2u);
  // Each call returns a new table, so a caller may hold the first pointer while asking for
  // another.
  EXPECT_NE(first, second);
  EXPECT_EQ(second->row_count, 8);
  EXPECT_EQ(first->row_count, 8);  // the earlier table stays valid

  // column_calls is the number of calls made so far, which is also the zero-based number of the
  // next one. The first column of the next table therefore fails.
  f.fail_column = f.column_calls;
  OutputTable *failed = nullptr;
  // The builder's -1 does not reach the caller: get_info turns it into its own status. The cast
  // lets the signed result compare with the unsigned constant.
  EXPECT_EQ(static_cast<uint32_t>(get_info(&instance, INFO_OPT_INFO, &failed, nullptr, 0)), STATUS_NOT_AVAILABLE);

  TableSet *set = f.state.table_set;
  f.state.table_set = nullptr;
  EXPECT_EQ(build_model_info_table(&f.state), -1);
  EXPECT_EQ(build_fit_statistics_table(&f.state), -1);
  // Gives the fixture its own set back before it is destroyed.
  f.state.table_set = set;
}

}  // namespace
}  // namespace tabletest

namespace tabletest {
namespace {

TEST(ResultTables, WithoutAnEngineJournalTheKernelsDefaultJournalGivesTheCatalogueTexts) {
  std::string error;
  // The catalogue is shared by the process, so another test may have loaded it already. The
  // directory is read just when the title's key is not found.
  ASSERT_TRUE(vekhost::catalogue().find(vekhost::kJournalCatalogue, 0x863ff804u) != nullptr ||
              vekhost::catalogue().load_directory(VEK_SOURCE_DIR "/host/messages/catalogue", &error))
      << error;
  TableFixture f;
  lsat_model(f);
  // With no journal in the state, the texts come from the catalogue and not from the fixture, so
  // real words appear where the other tests see "m804" and the like.
  f.state.journal = nullptr;
  ASSERT_EQ(build_model_info_table(&f.state), 0);
  const TableView t = f.table(u"ModelInfo");
  EXPECT_EQ(t.title, "Model Information");
  EXPECT_EQ(t.columns[0].header, "Description");
  ASSERT_EQ(t.rows.size(), 8u);
  EXPECT_EQ(t.rows[1], (std::vector<std::string>{"Link Function", "Logit"}));
  EXPECT_EQ(t.rows[3], (std::vector<std::string>{"Number of Items", "5"}));
}

}  // namespace
}  // namespace tabletest
