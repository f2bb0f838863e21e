// The levels module fed codes where the data set keeps them gives the levels and
// patterns of the feed of observations alone: codes that stand for other values
// from piece to piece, one number written in several ways, codes of one to sixteen
// bits, texts, missing values, and a column with too many values to code, over
// blocks of every size and with 1 and 8 threads.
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

}  // namespace
}  // namespace vekhost::data::testing
