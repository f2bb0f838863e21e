// Rows of the eigenvalue table: differences of neighbours, proportions of the sum
// and their running total, and the missing values a missing eigenvalue gives.
#include <gtest/gtest.h>

#include <vector>

#include "include/missing_values.h"
#include "output/tables/report_tables.h"

namespace {

// Runs the rows in index order with one running total shared between the calls, as each cumulative
// value builds on the rows before it. The sum is the caller's and is not worked out from v.
std::vector<EigenvalueRow> rows_of(const std::vector<double> &v, double sum) {
  std::vector<EigenvalueRow> rows(v.size());
  double running = 0.0;
  for (size_t i = 0; i < v.size(); ++i) eigenvalue_row(v.data(), static_cast<int>(v.size()), static_cast<int>(i), sum, &running, &rows[i]);
  return rows;
}

// Compares bit patterns, so that one kind of missing value can be told from another, as MISSING_I
// from MISSING_UNDERSCORE.
bool same_bits(double a, double b) { return missing_bits_of(a) == missing_bits_of(b); }

TEST(EigenvalueRows, DifferencesProportionsAndCumulative) {
  // 3 + 1 + 0.5 - 0.5 = 4.
  const std::vector<EigenvalueRow> rows = rows_of({3, 1, 0.5, -0.5}, 4.0);
  // Each value less the next: 3 - 1, 1 - 0.5 and 0.5 - (-0.5). The last row has no next value and
  // gets a missing difference, checked after the loop.
  const double differences[] = {2, 0.5, 1};
  const double proportions[] = {0.75, 0.25, 0.125, -0.125};
  const double cumulative[] = {0.75, 1.0, 1.125, 1.0};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    if (i < 3) {
      EXPECT_DOUBLE_EQ(rows[i].difference, differences[i]);
    }
    EXPECT_DOUBLE_EQ(rows[i].proportion, proportions[i]);
    EXPECT_DOUBLE_EQ(rows[i].cumulative, cumulative[i]);
  }
  EXPECT_TRUE(same_bits(rows[3].difference, MISSING_UNDERSCORE));
}

// The missing row adds nothing to the total: 2/4 = 0.5, then 0.5 + 1/4 = 0.75, then 1.0. It also
// spoils the difference of the row before it, and a standard missing value comes out as MISSING_I.
TEST(EigenvalueRows, AMissingEigenvalueLeavesTheRunningTotal) {
  const std::vector<EigenvalueRow> rows = rows_of({2, MISSING_STANDARD, 1, 1}, 4.0);
  EXPECT_TRUE(is_missing(rows[0].difference));
  EXPECT_TRUE(same_bits(rows[1].eigenvalue, MISSING_I));
  EXPECT_TRUE(same_bits(rows[1].difference, MISSING_I));
  EXPECT_TRUE(same_bits(rows[1].proportion, MISSING_UNDERSCORE));
  EXPECT_TRUE(same_bits(rows[1].cumulative, MISSING_UNDERSCORE));
  EXPECT_DOUBLE_EQ(rows[2].difference, 0.0);
  EXPECT_DOUBLE_EQ(rows[2].cumulative, 0.75);
  EXPECT_DOUBLE_EQ(rows[3].cumulative, 1.0);
}

}  // namespace
