// The levels module fed codes where the data set keeps them gives the levels and
// patterns of the feed of observations alone: codes that stand for other values
// from piece to piece, one number written in several ways, codes of one to sixteen
// bits, texts, missing values, and a column with too many values to code, over
// blocks of every size and with 1 and 8 threads; and the patterns of many
// observations as a plain tally gives them.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "data_test_support.h"
#include "read_pipeline.h"
#include "host/modules/engine_modules.h"

namespace vekhost::data::testing {
namespace {

class CodedFeed : public DataTest {
 protected:
  void TearDown() override {
    set_pass_threads(0);
    set_input_block_bytes(0);
    DataTest::TearDown();
  }
};

TEST_F(CodedFeed, GivesTheLevelsAndPatternsOfTheObservationFeed) {
  struct Case {
    const char* label;
    const char* header;
    // The fields of record r from a random draw of its own.
    std::function<std::string(int r, std::mt19937_64& random)> record;
  };
  auto pick = [](std::mt19937_64& random, std::initializer_list<const char*> texts) {
    return std::string(texts.begin()[random() % texts.size()]);
  };
  const Case cases[] = {
      {"binary items whose first value differs from piece to piece", "a,b,c\n",
       [&](int, std::mt19937_64& random) {
         return pick(random, {"0", "1"}) + "," + pick(random, {"1", "0"}) + "," + pick(random, {"0", "1", "1", "1"});
       }},
      {"one number written in several ways", "a,b\n",
       [&](int, std::mt19937_64& random) {
         return pick(random, {"1", "1.0", "01", "0", "0.00", "2"}) + "," + pick(random, {"3", "3.", "4"});
       }},
      {"codes of four, eight and sixteen bits", "a,b,c\n",
       [&](int, std::mt19937_64& random) {
         return std::to_string(random() % 5) + "," + std::to_string(random() % 20) + "," + std::to_string(random() % 300);
       }},
      {"texts and missing values", "a,b,c\n",
       [&](int, std::mt19937_64& random) {
         return pick(random, {"low", "mid", "high", "", "mid"}) + "," + pick(random, {"1", ".", ".A", "2", "2"}) + "," +
                pick(random, {"yes", "no", "\"yes\""});
       }},
      {"a column too varied to code beside items", "id,a,b\n",
       [&](int r, std::mt19937_64& random) {
         return std::to_string(r * 7 % 20011) + "," + pick(random, {"0", "1"}) + "," + pick(random, {"1", "2", "3"});
       }},
  };
  // Enough rows that the coded batches of the wider codes are coded on the pool
  // part way through the feed, as well as at its end.
  constexpr int kRows = 40000;
  constexpr int kBatch = 1000;
  for (const Case& c : cases) {
    std::mt19937_64 random(17);
    {
      std::ofstream out(path("coded.csv"), std::ios::binary);
      out << c.header;
      for (int r = 0; r < kRows; ++r) out << c.record(r, random) << "\n";
    }
    for (const int threads : {1, 8}) {
      set_pass_threads(threads);
      for (const std::size_t block_bytes : {std::size_t{0}, std::size_t{16} << 10}) {
        SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads) + " threads, blocks of " +
                     std::to_string(block_bytes));
        set_input_block_bytes(block_bytes);
        const PipelineResult rows = read_through_pipeline("coded", kBatch, 0, false);
        const PipelineResult codes = read_through_pipeline("coded", kBatch, 0, true);
        ASSERT_EQ(rows.observations_read, kRows);
        EXPECT_EQ(codes.observations_read, rows.observations_read);
        EXPECT_EQ(codes.observations_used, rows.observations_used);
        EXPECT_EQ(codes.level_texts, rows.level_texts);
        EXPECT_EQ(codes.level_frequencies, rows.level_frequencies);
        ASSERT_EQ(codes.patterns.size(), rows.patterns.size());
        for (std::size_t p = 0; p < rows.patterns.size(); ++p)
          ASSERT_EQ(std::memcmp(codes.patterns[p].data(), rows.patterns[p].data(), rows.patterns[p].size() * sizeof(double)),
                    0)
              << "pattern " << p;
      }
    }
  }
}

// Enough observations that the engine collapses them in several waves, each while
// it makes the records of the next: the patterns come out as a plain tally in the
// test gives them, in the order of their first observation, at every thread count.
TEST_F(CodedFeed, PatternsOfManyWavesAreThoseOfAPlainTally) {
  constexpr int kRows = 120000;
  const char* third[] = {"1", "2", "3", "."};
  std::mt19937_64 random(29);
  std::vector<std::vector<double>> first_seen;  // items as level indexes, -1 missing
  std::vector<double> frequency;
  std::vector<int> level_values[4];
  {
    std::ofstream out(path("waves.csv"), std::ios::binary);
    out << "a,b,c,d\n";
    for (int r = 0; r < kRows; ++r) {
      // Patterns first seen late as well as early.
      const int a = static_cast<int>(random() % 2), b = static_cast<int>(random() % 2);
      const int c = r % 1000 == 999 ? 1 : static_cast<int>(random() % 7 == 0);
      const int d = static_cast<int>(random() % 4);
      out << a << ',' << b << ',' << c << ',' << third[d] << "\n";
      // Levels in the order of their values' first observation.
      const int values[] = {a, b, c, d};
      std::vector<double> items;
      for (int v = 0; v < 4; ++v) {
        std::vector<int>& seen = level_values[v];
        const auto at = std::find(seen.begin(), seen.end(), values[v]);
        if (v == 3 && d == 3) {
          items.push_back(-1.0);  // missing
        } else {
          items.push_back(static_cast<double>(at - seen.begin()));
          if (at == seen.end()) seen.push_back(values[v]);
        }
      }
      std::size_t p = 0;
      while (p < first_seen.size() && first_seen[p] != items) ++p;
      if (p == first_seen.size()) {
        first_seen.push_back(items);
        frequency.push_back(0);
      }
      frequency[p] += 1;
    }
  }
  for (const int threads : {1, 8}) {
    set_pass_threads(threads);
    for (const bool coded : {false, true}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + (coded ? "codes" : "rows"));
      const PipelineResult result = read_through_pipeline("waves", 1000, 0, coded);
      ASSERT_EQ(result.observations_read, kRows);
      EXPECT_EQ(result.observations_used, kRows);
      ASSERT_EQ(result.patterns.size(), first_seen.size());
      // Columns: used, response, incomplete, mixed, frequency, then the items.
      for (std::size_t p = 0; p < first_seen.size(); ++p) {
        const std::vector<double>& row = result.patterns[p];
        EXPECT_EQ(row[4], frequency[p]) << "pattern " << p;
        EXPECT_EQ(std::vector<double>(row.begin() + 5, row.begin() + 9), first_seen[p]) << "pattern " << p;
      }
    }
  }
}

}  // namespace
}  // namespace vekhost::data::testing
