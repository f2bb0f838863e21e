// The ItemStat table as vek prints it for small data sets, against the classical
// statistics computed here directly from their definitions (weighted Pearson
// correlations, Cronbach's alpha from the item and total variances), and the
// eigenvalue and polychoric tables of the same runs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "vek_fixture.h"

namespace {

// The vectors run in item order: the mean, the correlation with the total, and the correlation
// with the total less the item itself.
struct Classical {
  std::vector<double> mean, total_r, rest_r;
  double alpha = 0;
};

// Covariance and variances stay undivided sums, because the sum of weights would cancel in the
// quotient. Both columns must vary; a constant one gives 0 / 0.
double weighted_r(const std::vector<double> &x, const std::vector<double> &y, const std::vector<double> &w) {
  double sw = 0, mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) sw += w[i], mx += w[i] * x[i], my += w[i] * y[i];
  mx /= sw;
  my /= sw;
  double cxy = 0, cxx = 0, cyy = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    cxy += w[i] * (x[i] - mx) * (y[i] - my);
    cxx += w[i] * (x[i] - mx) * (x[i] - mx);
    cyy += w[i] * (y[i] - my) * (y[i] - my);
  }
  return cxy / std::sqrt(cxx * cyy);
}

double weighted_variance(const std::vector<double> &x, const std::vector<double> &w) {
  double sw = 0, m = 0;
  for (size_t i = 0; i < x.size(); ++i) sw += w[i], m += w[i] * x[i];
  m /= sw;
  double s = 0;
  for (size_t i = 0; i < x.size(); ++i) s += w[i] * (x[i] - m) * (x[i] - m);
  return s / sw;
}

// Needs at least one row, at least two items and no missing values. A weight here is the product
// of truncated FREQ and WEIGHT, so the tests leave out rows the program should skip.
Classical classical(const std::vector<std::vector<double>> &rows, const std::vector<double> &w) {
  const size_t k = rows[0].size();
  std::vector<double> total(rows.size(), 0.0);
  for (size_t r = 0; r < rows.size(); ++r)
    for (double x : rows[r]) total[r] += x;
  Classical c;
  double item_variances = 0;
  for (size_t j = 0; j < k; ++j) {
    std::vector<double> x(rows.size()), rest(rows.size());
    double sw = 0, sx = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      x[r] = rows[r][j];
      // Taking the item out of the total removes its correlation with itself, which would
      // otherwise raise the result.
      rest[r] = total[r] - x[r];
      sw += w[r];
      sx += w[r] * x[r];
    }
    c.mean.push_back(sx / sw);
    c.total_r.push_back(weighted_r(x, total, w));
    c.rest_r.push_back(weighted_r(x, rest, w));
    item_variances += weighted_variance(x, w);
  }
  // The cast comes before the division; in integers 3 / 2 would be 1 and alpha would lose its
  // factor of 1.5.
  c.alpha = static_cast<double>(k) / (k - 1) * (1 - item_variances / weighted_variance(total, w));
  return c;
}

// A final newline does not produce an extra empty line, since getline then reads nothing and ends
// the loop.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The numbers of the first row that starts with the item's name after the title.
std::vector<double> row_numbers(const std::string &listing, const std::string &title, const std::string &item) {
  const std::vector<std::string> lines = lines_of(listing);
  // The search for the row starts at the title, because other tables in the listing can have rows
  // with the same item name.
  size_t i = 0;
  while (i < lines.size() && lines[i].find(title) == std::string::npos) ++i;
  for (; i < lines.size(); ++i) {
    // rfind from position 0 matches only at the start of the line, and the added blank keeps item
    // "a" from matching a longer name.
    if (lines[i].rfind(item + " ", 0) != 0) continue;
    std::istringstream in(lines[i].substr(item.size()));
    std::vector<double> numbers;
    // A printed "." becomes NaN instead of being dropped, so later columns keep their index. Any
    // other token that is not a number makes stod throw.
    for (std::string token; in >> token;) numbers.push_back(token == "." ? std::nan("") : std::stod(token));
    return numbers;
  }
  // A missing title or row gives an empty vector, which is why callers assert the size before they
  // index.
  return {};
}

// The alpha of the n-th footnote "Total frequency F; Cronbach's coefficient alpha A."
bool footnote(const std::string &listing, int n, double *frequency, double *alpha) {
  // n counts from 0, so 1 asks for the footnote of the second table. The outputs are written only
  // when the function returns true.
  const std::string mark = "Total frequency ";
  size_t at = 0;
  for (int i = 0; i <= n; ++i) {
    // Each search starts one past the last hit; starting at the hit itself would find the same
    // footnote again.
    at = listing.find(mark, i == 0 ? 0 : at + 1);
    if (at == std::string::npos) return false;
  }
  const size_t semicolon = listing.find(';', at);
  // The 6 added below is the length of "alpha ". stod reads only the leading number, so the period
  // that ends the sentence does no harm.
  const size_t alpha_at = listing.find("alpha ", semicolon);
  *frequency = std::stod(listing.substr(at + mark.size(), semicolon - at - mark.size()));
  *alpha = std::stod(listing.substr(alpha_at + 6));
  return true;
}

// Partition headers "N=..." of the first header line that has them.
std::vector<std::string> partition_counts(const std::string &listing) {
  // Only the first header is read, so a caller that wants a later table passes the listing from
  // that table on. Counts stay as text, such as "N=2".
  for (const std::string &line : lines_of(listing)) {
    if (line.find("N=") == std::string::npos) continue;
    std::istringstream in(line);
    std::vector<std::string> counts;
    for (std::string token; in >> token;)
      if (token.rfind("N=", 0) == 0) counts.push_back(token);
    return counts;
  }
  return {};
}

// Rounding to four decimals moves a value by at most half of 0.0001.
constexpr double kPrinted = 0.00005;  // four decimals

// prefix: the group column's text in front of the item's name, if any.
void expect_item_rows(const std::string &listing, const std::string &title, const Classical &expected,
                      const std::string &prefix = "") {
  // The names are fixed, so this serves tables of up to three items called a, b and c in that
  // order.
  const char *names[] = {"a", "b", "c"};
  for (size_t j = 0; j < expected.mean.size(); ++j) {
    SCOPED_TRACE(names[j]);
    const std::vector<double> row = row_numbers(listing, title, prefix + names[j]);
    // A row holds the mean, the correlation with the total, the adjusted correlation, and then one
    // mean per partition.
    ASSERT_GE(row.size(), 3u) << listing;
    EXPECT_NEAR(row[0], expected.mean[j], kPrinted);
    EXPECT_NEAR(row[1], expected.total_r[j], kPrinted);
    EXPECT_NEAR(row[2], expected.rest_r[j], kPrinted);
  }
}

class ItemStatistics : public VekProgram {};

// Three items, totals 3, 2, 1, 0, no weights.
constexpr const char *kFourRows = "a,b,c\n1,1,1\n0,1,1\n0,0,1\n0,0,0\n";

TEST_F(ItemStatistics, MeansCorrelationsAlphaAndPartitionsOfFourRows) {
  write("four.csv", kFourRows);
  const ProgramRun run = run_program("proc vek data=four itemstat technique=none;\n  var a b c;\nrun;\n");
  ASSERT_NE(run.listing.find("Item Statistics"), std::string::npos) << run.log;
  const Classical expected = classical({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}}, {1, 1, 1, 1});
  // Worked by hand: variances 3/16, 1/4, 3/16 against 5/4 for the total, so alpha =
  // 3/2 (1 - 0.625 / 1.25); item a: cov(a, T) = 3/8 over sqrt(3/16 * 5/4).
  EXPECT_NEAR(expected.alpha, 0.75, 1e-12);
  EXPECT_NEAR(expected.total_r[0], 0.375 / std::sqrt(3.0 / 16 * 5.0 / 4), 1e-12);
  expect_item_rows(run.listing, "Item Statistics", expected);
  double frequency = 0, alpha = 0;
  ASSERT_TRUE(footnote(run.listing, 0, &frequency, &alpha)) << run.listing;
  EXPECT_EQ(frequency, 4);
  EXPECT_NEAR(alpha, 0.75, kPrinted);
  // Four distinct totals ranked 1 to 4 fall one to a partition (floor(4 r / 5)), from
  // the lowest total up: item c is 0, 1, 1, 1 there.
  const std::vector<double> c = row_numbers(run.listing, "Item Statistics", "c");
  ASSERT_GE(c.size(), 7u) << run.listing;
  // The first three numbers are the mean and the two correlations, so the partition means begin at
  // index 3.
  EXPECT_EQ(std::vector<double>(c.begin() + 3, c.begin() + 7), (std::vector<double>{0, 1, 1, 1}));
  EXPECT_EQ(partition_counts(run.listing), (std::vector<std::string>{"N=1", "N=1", "N=1", "N=1"}));
}

TEST_F(ItemStatistics, FrequencyIsTruncatedWeightMultipliesAndBadRowsAreSkipped) {
  // FREQ 2.7 with WEIGHT 0.5 counts 2 with weight 1; FREQ 0.4 and a missing WEIGHT
  // drop their rows; so does a missing item.
  write("weighted.csv",
        "a,b,c,f,w\n1,1,1,1,1\n0,1,1,1,1\n0,0,1,1,1\n0,0,0,1,1\n0,1,1,2.7,0.5\n1,1,1,0.4,1\n0,0,0,1,.\n1,.,0,1,1\n");
  const ProgramRun run =
      run_program("proc vek data=weighted itemstat technique=none;\n  var a b c;\n  freq f;\n  weight w;\nrun;\n");
  ASSERT_NE(run.listing.find("Item Statistics"), std::string::npos) << run.log;
  const Classical expected =
      classical({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}}, {1, 1, 1, 1, 1});
  expect_item_rows(run.listing, "Item Statistics", expected);
  double frequency = 0, alpha = 0;
  ASSERT_TRUE(footnote(run.listing, 0, &frequency, &alpha)) << run.listing;
  // The footnote counts frequencies without weights: 1 + 1 + 1 + 1 + 2 = 6, although the weights
  // sum to 5.
  EXPECT_EQ(frequency, 6);
  EXPECT_NEAR(alpha, expected.alpha, kPrinted);
}

TEST_F(ItemStatistics, FewerDistinctTotalsThanPartitionsReducesThem) {
  write("three.csv", "a,b,c\n1,1,0\n0,0,1\n0,0,0\n1,0,1\n");
  const ProgramRun run =
      run_program("proc vek data=three itemstat(npartition=5) technique=none;\n  var a b c;\nrun;\n");
  EXPECT_NE(run.log.find("Only 3 distinct total scores occur, fewer than NPARTITION=5"), std::string::npos) << run.log;
  // Totals 2, 1, 0, 2 ranked by mean ranks 3.5, 2, 1, 3.5: partitions floor(3 r / 5) = 2, 1, 0, 2.
  EXPECT_EQ(partition_counts(run.listing), (std::vector<std::string>{"N=1", "N=1", "N=2"})) << run.listing;
  const std::vector<double> a = row_numbers(run.listing, "Item Statistics", "a");
  ASSERT_GE(a.size(), 6u) << run.listing;
  // The two rows with total 2 share the top partition and both have a = 1; the rows with totals 0
  // and 1 have a = 0.
  EXPECT_EQ(std::vector<double>(a.begin() + 3, a.begin() + 6), (std::vector<double>{0, 0, 1}));
}

TEST_F(ItemStatistics, AReductionInOneByGroupLeavesTheNextItsOwnPartitions) {
  // BY group 1 has totals 0 to 2 only; group 2 has four distinct totals and is
  // measured against the NPARTITION=5 that was asked for, not against group 1's 3.
  write("by.csv", "b,a,c,d\n1,1,1,0\n1,0,0,1\n1,0,0,0\n1,1,0,1\n2,1,1,1\n2,0,1,1\n2,0,0,1\n2,0,0,0\n2,1,0,0\n2,1,1,0\n");
  const ProgramRun run =
      run_program("proc vek data=by itemstat(npartition=5) technique=none;\n  var a c d;\n  by b;\nrun;\n");
  EXPECT_NE(run.log.find("Only 3 distinct total scores occur, fewer than NPARTITION=5"), std::string::npos) << run.log;
  // This message depends on the option being intact for the second group: had the 3 of the first
  // group been kept, 4 distinct totals would be enough and nothing would be logged.
  EXPECT_NE(run.log.find("Only 4 distinct total scores occur, fewer than NPARTITION=5"), std::string::npos) << run.log;
  const size_t second = run.listing.find("b=2");
  ASSERT_NE(second, std::string::npos) << run.listing;
  // The first header in the whole listing belongs to BY group 1; cutting the listing at "b=2"
  // makes group 2's header the first one found.
  EXPECT_EQ(partition_counts(run.listing).size(), 3u);
  EXPECT_EQ(partition_counts(run.listing.substr(second)).size(), 4u) << run.listing;
}

TEST_F(ItemStatistics, OneTablePerGroupWithItsOwnAlpha) {
  write("groups.csv",
        "g,a,b,c\n1,1,1,1\n1,0,1,1\n1,0,0,1\n1,0,0,0\n2,1,1,1\n2,0,1,1\n2,0,0,1\n2,0,0,0\n2,0,1,1\n");
  const ProgramRun run =
      run_program("proc vek data=groups itemstat technique=none;\n  var a b c;\n  group g;\nrun;\n");
  ASSERT_NE(run.listing.find("Item Statistics for g = 1"), std::string::npos) << run.listing << run.log;
  ASSERT_NE(run.listing.find("Item Statistics for g = 2"), std::string::npos);
  const Classical first = classical({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}}, {1, 1, 1, 1});
  const Classical second = classical({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}}, {1, 1, 1, 1, 1});
  // The group value and two blanks stand before the item name in each row, so they are part of
  // what the line must start with.
  expect_item_rows(run.listing, "Item Statistics for g = 1", first, "1  ");
  expect_item_rows(run.listing, "Item Statistics for g = 2", second, "2  ");
  double frequency = 0, alpha = 0;
  ASSERT_TRUE(footnote(run.listing, 0, &frequency, &alpha));
  EXPECT_EQ(frequency, 4);
  EXPECT_NEAR(alpha, first.alpha, kPrinted);
  // Footnotes come in table order, so index 1 is the one under g = 2, whose extra row raises the
  // frequency from 4 to 5.
  ASSERT_TRUE(footnote(run.listing, 1, &frequency, &alpha));
  EXPECT_EQ(frequency, 5);
  EXPECT_NEAR(alpha, second.alpha, kPrinted);
}

TEST_F(ItemStatistics, CharacterGroupsMatchTheirValuesAndABlankValueIsSkipped) {
  // The blank-valued row sits between rows of yy, so the yy rows must be gathered by value and not
  // by their being adjacent. The values also differ in length, one character against two.
  write("cgroups.csv",
        "g,a,b,c\nx,1,1,1\nx,0,1,1\nx,0,0,1\nx,0,0,0\nyy,1,1,1\nyy,0,1,1\nyy,0,0,1\n,0,0,0\nyy,1,0,0\nyy,1,1,0\n");
  const ProgramRun run =
      run_program("proc vek data=cgroups itemstat technique=none;\n  var a b c;\n  group g;\nrun;\n");
  ASSERT_NE(run.listing.find("Item Statistics for g = yy"), std::string::npos) << run.listing << run.log;
  const Classical yy = classical({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}, {1, 1, 0}}, {1, 1, 1, 1, 1});
  expect_item_rows(run.listing, "Item Statistics for g = yy", yy, "yy  ");
  double frequency = 0, alpha = 0;
  ASSERT_TRUE(footnote(run.listing, 1, &frequency, &alpha));
  // Five rows carry yy; the blank one would make it six if it were counted with its neighbours.
  EXPECT_EQ(frequency, 5);
  EXPECT_NEAR(alpha, yy.alpha, kPrinted);
}

TEST_F(ItemStatistics, OneItemGivesAMessageAndNoTable) {
  write("one.csv", "a\n1\n0\n1\n");
  const ProgramRun run = run_program("proc vek data=one itemstat technique=none;\n  var a;\nrun;\n");
  // Alpha has the factor k / (k - 1), which does not exist for one item, so the request ends in a
  // message and no title is printed.
  EXPECT_EQ(run.listing.find("Item Statistics"), std::string::npos);
  EXPECT_NE(run.log.find("Item statistics need at least two items"), std::string::npos) << run.log;
}

TEST_F(ItemStatistics, PolychoricAndEigenvalueTablesLabelTheItems) {
  write("four.csv", kFourRows);
  const ProgramRun run = run_program("proc vek data=four polychoric technique=none;\n  var a b c;\nrun;\n");
  EXPECT_NE(run.listing.find("Polychoric Correlations"), std::string::npos) << run.log;
  const std::vector<double> b = row_numbers(run.listing, "Polychoric Correlations", "b");
  ASSERT_EQ(b.size(), 3u) << run.listing;
  EXPECT_EQ(b[1], 1.0);  // the diagonal
  // Three eigenvalues of a correlation matrix sum to its trace: the last cumulative
  // proportion is 1, and the rows are numbered 1 to 3.
  const std::vector<std::string> lines = lines_of(run.listing);
  size_t i = 0;
  while (i < lines.size() && lines[i].find("Eigenvalue  Difference") == std::string::npos) ++i;
  // Also fails when the header was not found, since i then equals the number of lines; the three
  // reads below rely on it.
  ASSERT_LT(i + 3, lines.size()) << run.listing;
  double sum = 0;
  for (int n = 1; n <= 3; ++n) {
    // Only the first two columns are read, the row number and the eigenvalue.
    std::istringstream in(lines[i + n]);
    int number = 0;
    double value = 0;
    in >> number >> value;
    EXPECT_EQ(number, n);
    sum += value;
  }
  // The printed values are rounded, so their sum can miss the trace of 3 slightly.
  EXPECT_NEAR(sum, 3.0, 1e-3);
  EXPECT_NE(lines[i + 3].find("1.0000"), std::string::npos) << lines[i + 3];
}

}  // namespace
