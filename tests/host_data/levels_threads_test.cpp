// The levels of a large file, read as codes or as observations with 1, 2, 3 and 8
// threads, are those of a plain tally of the fields written: the same levels in
// the order of their first observations, the same counts, missing values in none.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "data_test_support.h"
#include "read_pipeline.h"
#include "host/modules/engine_modules.h"

namespace vekhost::data::testing {
namespace {

class LevelsThreads : public DataTest {
 protected:
  void TearDown() override {
    set_pass_threads(0);
    set_input_block_bytes(0);
    DataTest::TearDown();
  }
};

// Each variable's levels as a tally of its fields gives them: the distinct
// non-missing texts in the order met, and how many rows carry each.
struct Tally {
  std::vector<std::string> texts;
  std::vector<int64_t> counts;
  std::map<std::string, size_t> index;
  void add(const std::string &text) {
    auto [found, added] = index.emplace(text, texts.size());
    if (added) {
      texts.push_back(text);
      counts.push_back(0);
    }
    ++counts[found->second];
  }
};

std::string without_blanks(const std::string &text) {
  const size_t begin = text.find_first_not_of(' ');
  return begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

TEST_F(LevelsThreads, LevelsAndCountsAreThoseOfAPlainTallyAtEveryThreadCount) {
  struct Case {
    const char *label;
    const char *header;
    // Field v of record r; "" and "." stand for a missing value.
    std::function<std::string(int r, int v, std::mt19937_64 &random)> field;
  };
  auto pick = [](std::mt19937_64 &random, std::initializer_list<const char *> texts) {
    return std::string(texts.begin()[random() % texts.size()]);
  };
  const Case cases[] = {
      {"a binary item, categories with missing values, texts and 3001 distinct numbers", "a,b,c,d\n",
       [&](int r, int v, std::mt19937_64 &random) {
         switch (v) {
           case 0: return pick(random, {"1", "0", "1"});
           case 1: return pick(random, {"3", "1", ".", "5", "2", "4", ""});
           case 2: return pick(random, {"mid", "low", "", "high", "mid"});
           default: return std::to_string(static_cast<int64_t>(r) * 7919 % 3001);
         }
       }},
      // The small blocks' pieces come as codes; of the large ones, those of the first
      // rows do, the others (too varied to code) as observations.
      {"numbers too varied to code in the later pieces beside items", "id,a,b\n",
       [&](int r, int v, std::mt19937_64 &random) {
         switch (v) {
           case 0: return std::to_string(r < 60000 ? r % 50 : static_cast<int64_t>(r) * 7919 % 20011);
           case 1: return pick(random, {"0", "1"});
           default: return pick(random, {"2", "", "1", "3"});
         }
       }},
  };
  // Enough rows for several ranges of the final tally and several growths of the
  // codes' room.
  constexpr int kRows = 100000;
  for (const Case &c : cases) {
    const auto variables = static_cast<int>(std::count(c.header, c.header + std::char_traits<char>::length(c.header), ',')) + 1;
    std::vector<Tally> expected(static_cast<size_t>(variables));
    std::mt19937_64 random(23);
    {
      std::ofstream out(path("levels.csv"), std::ios::binary);
      out << c.header;
      for (int r = 0; r < kRows; ++r) {
        for (int v = 0; v < variables; ++v) {
          const std::string text = c.field(r, v, random);
          out << (v > 0 ? "," : "") << text;
          if (!text.empty() && text != ".") expected[static_cast<size_t>(v)].add(text);
        }
        out << "\n";
      }
    }
    for (const int threads : {1, 2, 3, 8}) {
      set_pass_threads(threads);
      for (const std::size_t block_bytes : {std::size_t{0}, std::size_t{16} << 10}) {
        set_input_block_bytes(block_bytes);
        // Observations not read as codes do not depend on how the pieces code them.
        for (const bool coded : {true, false}) {
          if (!coded && block_bytes != 0) continue;
          SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads) + " threads, blocks of " +
                       std::to_string(block_bytes) + (coded ? ", codes" : ", observations"));
          const PipelineResult result = read_through_pipeline("levels", 4096, 0, coded);
          ASSERT_EQ(result.observations_read, kRows);
          ASSERT_EQ(result.level_texts.size(), expected.size());
          for (size_t v = 0; v < expected.size(); ++v) {
            std::vector<std::string> texts;
            for (const std::string &text : result.level_texts[v]) texts.push_back(without_blanks(text));
            EXPECT_EQ(texts, expected[v].texts) << "variable " << v;
            EXPECT_EQ(result.level_frequencies[v], expected[v].counts) << "variable " << v;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vekhost::data::testing
