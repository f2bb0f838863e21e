// zbysync against a host whose xbysync, repositioning, attributes, return code
// and internal-error services the test records: every listrc and every answer of
// xbysync, with what the caller sees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/host_calls/host_calls.h"
#include "front/run/by_sync.h"
#include "host/kernel/step.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

// One case's worth of traffic between zbysync and the host: xbysync_answer is the only input, set
// by the test before the call, and the rest is filled in by the fakes below.
struct HostCalls {
  int xbysync_answer = 0;
  int xbysync_calls = 0;
  std::vector<std::string> repositions;  // "2F": data set 2, mode 'F'
  std::vector<int> return_codes;
  std::vector<std::string> internal_errors;
};
// The fakes are installed as bare function pointers and get no context argument, so they find the
// running test's record here. It is null outside SetUp to TearDown, and the fakes that record do
// not check it.
HostCalls *g_calls = nullptr;
HostDataSet g_first{};
HostDataSet g_second{};

int fake_xbysync(HostDataSet *, HostDataSet *) {
  ++g_calls->xbysync_calls;
  return g_calls->xbysync_answer;
}
int fake_reposition(HostDataSet *data_set, int mode) {
  // Any address other than g_first counts as data set 2, and the mode is appended as a character,
  // so mode 'F' on g_second is recorded as "2F".
  g_calls->repositions.push_back(std::string(data_set == &g_first ? "1" : "2") + static_cast<char>(mode));
  return 0;
}
int fake_attribute(HostDataSet *data_set, int code, void *result) {
  const bool first = data_set == &g_first;
  if (code == DS_ATTR_LIBRARY) {
    // The library name fills exactly eight bytes, padded with blanks and without a terminator. The
    // message expected below has "WORK.RESPONSES", so the padding must be gone by then.
    std::memcpy(result, first ? "WORK    " : "MODELS  ", 8);
  } else if (code == DS_ATTR_MEMBER) {
    // The member name goes by its length instead, 9 for RESPONSES, and again no terminator is
    // copied.
    auto *text = static_cast<HostCountedText *>(result);
    const char *member = first ? "RESPONSES" : "FITTED";
    text->length = static_cast<int16_t>(std::strlen(member));
    std::memcpy(text->text, member, std::strlen(member));
  }
  return 0;
}
void fake_set_rc(int code, int) { g_calls->return_codes.push_back(code); }
void fake_internal_error(const char *text) { g_calls->internal_errors.push_back(text); }

struct SyncCase {
  const char *what;
  int listrc;
  int answer;
  int result;
  int xbysync_calls;
  std::vector<std::string> repositions;
  std::vector<int> return_codes;
  int internal_errors;
  bool message;
};

// The overrides are members, so they are built before SetUp and destroyed after TearDown; g_calls
// is set only between the two.
class ZBySync : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    g_calls = &calls_;
  }
  void TearDown() override {
    g_calls = nullptr;
    ItemsTest::TearDown();
  }
  HostCalls calls_;
  ServiceOverride xbysync_{xbysync_table, xbysync_routine, reinterpret_cast<HostRoutine>(&fake_xbysync)};
  ServiceOverride reposition_{host_reposition_table, host_reposition_routine,
                              reinterpret_cast<HostRoutine>(&fake_reposition)};
  ServiceOverride attribute_{host_ds_attribute_table, host_ds_attribute_routine,
                             reinterpret_cast<HostRoutine>(&fake_attribute)};
  ServiceOverride set_rc_{host_set_rc_table, host_set_rc_routine, reinterpret_cast<HostRoutine>(&fake_set_rc)};
  ServiceOverride internal_{host_log_internal_error_table, host_log_internal_error_routine,
                            reinterpret_cast<HostRoutine>(&fake_internal_error)};
};

TEST_F(ZBySync, EveryRelationAndEveryAnswer) {
  // A nonzero listrc never reaches xbysync: the second data set is repositioned and the result is
  // 0. Otherwise the answer is returned unchanged, even an invalid one. Return code 1008 goes with
  // answers above 1, so 7 sets 9999 and then 1008, while -1 sets 9999 alone.
  const SyncCase cases[] = {
      {"lists unrelated", 1, 0, 0, 0, {"2F"}, {}, 0, false},
      {"lists partly related", 2, 0, 0, 0, {"2F"}, {}, 0, false},
      {"invalid listrc", 3, 0, 0, 0, {"2F"}, {9999}, 1, false},
      {"in step", 0, 0, 0, 1, {}, {}, 0, false},
      {"no match", 0, 1, 1, 1, {}, {}, 0, true},
      {"fatal", 0, 2, 2, 1, {}, {1008}, 0, true},
      {"invalid answer", 0, 7, 7, 1, {}, {9999, 1008}, 1, false},
      {"negative answer", 0, -1, -1, 1, {}, {9999}, 1, false},
  };
  for (const SyncCase &c : cases) {
    // Assigning a fresh value keeps the object's address, so g_calls stays valid while the
    // previous case's records are dropped.
    calls_ = HostCalls{};
    calls_.xbysync_answer = c.answer;
    messages_.clear();
    EXPECT_EQ(zbysync(&g_first, &g_second, c.listrc), c.result) << c.what;
    EXPECT_EQ(calls_.xbysync_calls, c.xbysync_calls) << c.what;
    EXPECT_EQ(calls_.repositions, c.repositions) << c.what;
    EXPECT_EQ(calls_.return_codes, c.return_codes) << c.what;
    EXPECT_EQ(static_cast<int>(calls_.internal_errors.size()), c.internal_errors) << c.what;
    // This must be an ASSERT, since messages_[0] is read next.
    ASSERT_EQ(messages_.size(), c.message ? 1u : 0u) << c.what;
    if (c.message) {
      EXPECT_EQ(messages_[0].catalogue, 153) << c.what;
      EXPECT_EQ(messages_[0].number, 5) << c.what;
      EXPECT_EQ(messages_[0].text,
                "The BY groups of data sets WORK.RESPONSES and MODELS.FITTED are out of step: the current BY group "
                "of the first has no match in the second.")
          << c.what;
    }
  }
  // Still the record of the last case, the answer -1, which logged one internal error.
  EXPECT_EQ(calls_.internal_errors.size(), 1u);
  EXPECT_EQ(zbysync(nullptr, &g_second, 0), 0);
  EXPECT_EQ(zbysync(&g_first, nullptr, 1), 0);
}

TEST_F(ZBySync, TheInternalErrorsSayWhatWasWrong) {
  // Both calls share one record, so the texts are compared in call order: 5 is refused as a
  // listrc, then 4 as an answer.
  zbysync(&g_first, &g_second, 5);
  calls_.xbysync_answer = 4;
  zbysync(&g_first, &g_second, 0);
  EXPECT_EQ(calls_.internal_errors,
            (std::vector<std::string>{"zbysync: invalid listrc", "zbysync: invalid return code from xbysync"}));
}

}  // namespace
}  // namespace items_testing
