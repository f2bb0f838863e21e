// read_observations_callback as the levels instance calls it: whole requests,
// the end of the BY group, a restart at the group's first observation, and
// requests for nothing, which read nothing and write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "front/run/level_registration.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

class ObservationFeed : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    std::string csv = "x\n";
    for (int k = 1; k <= 40; ++k) csv += std::to_string(k) + "\n";
    write_data("forty", csv);
    ASSERT_TRUE(set_up("forty", roles_of({"x"})));
    ASSERT_TRUE(next_group());
  }
  // Asks for `wanted` observations starting from `count`; returns the result and
  // keeps the values delivered.
  int ask(int64_t count, int64_t wanted) {
    buffer_.assign(64, -7.0);
    count_ = count;
    const int result = read_observations_callback(state_->levels_instance, buffer_.data(), &count_, wanted, 8);
    values_.assign(buffer_.begin(), buffer_.begin() + std::min<int64_t>(count_, 64));
    return result;
  }
  std::vector<double> buffer_;
  std::vector<double> values_;
  int64_t count_ = 0;
};

std::vector<double> run(int from, int to) {
  std::vector<double> values;
  for (int k = from; k <= to; ++k) values.push_back(k);
  return values;
}

TEST_F(ObservationFeed, DeliversWhatIsAskedAndStopsAtTheGroupsEnd) {
  EXPECT_EQ(ask(-1, 5), 0);
  EXPECT_EQ(count_, 5);
  EXPECT_EQ(values_, run(1, 5));
  EXPECT_EQ(ask(0, 10), 0);
  EXPECT_EQ(values_, run(6, 15));
  // A negative count starts again at the group's first observation.
  EXPECT_EQ(ask(-1, 100), 1);
  EXPECT_EQ(count_, 40);
  EXPECT_EQ(values_, run(1, 40));
  EXPECT_EQ(ask(0, 3), 1);
  EXPECT_EQ(count_, 0);
}

TEST_F(ObservationFeed, AskingForNothingReadsAndWritesNothing) {
  for (int64_t wanted : {int64_t{0}, int64_t{-3}}) {
    EXPECT_EQ(ask(7, wanted), 0) << wanted;
    EXPECT_EQ(count_, 0) << wanted;
    EXPECT_EQ(buffer_[0], -7.0) << wanted;
  }
  // Nothing was consumed: the next request still starts at the first observation.
  EXPECT_EQ(ask(0, 2), 0);
  EXPECT_EQ(values_, run(1, 2));
}

}  // namespace
}  // namespace items_testing
