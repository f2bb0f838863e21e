// report_message in and out of session mode: the severity prefixes, empty texts,
// the scratch-text boundary at 1020 characters, the worst severity, and a
// refused block for a long text.
#include <gtest/gtest.h>

#include <memory>

#include "engine/instance/engine_instance.h"
#include "engine/state/report_message.h"
#include "tests/engine_core/test_host.h"

namespace enginetest {
namespace {

// The recording journal replaces the %d with that many x characters, so the argument sets the
// exact text length.
constexpr uint32_t kLengthMessage = 0x863ff900;  // formats to %d characters
constexpr uint32_t kWarning = 0x863ff8dc;
constexpr uint32_t kEmpty = 0x863ff8e4;

// Fixture with an instance on an empty block, since only its state and pool matter here. TearDown
// destroys the instance while the journal and host members still exist.
class ReportMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelBlock block{};
    instance_ = create_instance(nullptr, &block, nullptr);
    // A fatal failure in SetUp keeps the test body from running with a null state_.
    ASSERT_NE(instance_, nullptr);
    state_ = state_of(instance_);
    journal_.texts = {{kLengthMessage, u"%d"}, {kWarning, u"items A and B"}, {kEmpty, u""}};
    state_->journal = journal_.journal();
  }
  void TearDown() override { destroy_instance(&instance_); }

  TestHost host_;
  RecordingJournal journal_;
  EngineInstance *instance_ = nullptr;
  EngineState *state_ = nullptr;
};

TEST_F(ReportMessage, SessionModeWritesOnePrefixedLinePerSeverity) {
  struct Case {
    int severity;
    const char16_t *prefix;
  } cases[] = {{SEVERITY_NOTE, u"%3z"}, {SEVERITY_WARNING, u"%2z"}, {SEVERITY_ERROR, u"%1z"}};
  state_->session_mode = 1;
  // The state is shared by the passes and its worst severity never falls, so the cases must run
  // from mildest to most serious for the last check to hold.
  for (const Case &c : cases) {
    journal_.calls.clear();
    EXPECT_EQ(report_message(state_, c.severity, kWarning), 0);
    ASSERT_EQ(journal_.calls.size(), 1u);
    EXPECT_EQ(journal_.calls[0].kind, JournalCall::Text);
    EXPECT_EQ(journal_.calls[0].text, std::u16string(c.prefix) + u"items A and B");
    EXPECT_EQ(state_->worst_severity, c.severity);
  }
}

TEST_F(ReportMessage, OutsideSessionModeTheJournalGetsIdSeverityAndArguments) {
  state_->session_mode = 0;
  // Tells the recorder that an int follows. Reading an argument that was not passed would be
  // undefined.
  journal_.message_takes_int = true;
  EXPECT_EQ(report_message(state_, SEVERITY_WARNING, kLengthMessage, 42), 0);
  ASSERT_EQ(journal_.calls.size(), 1u);
  EXPECT_EQ(journal_.calls[0].kind, JournalCall::Message);
  EXPECT_EQ(journal_.calls[0].severity, SEVERITY_WARNING);
  EXPECT_EQ(journal_.calls[0].id, kLengthMessage);
  EXPECT_EQ(journal_.message_ints, std::vector<int>{42});
  // The text is not formatted on this path; the arguments go to the journal as they are.
  EXPECT_EQ(journal_.format_calls, 0);
  // A severity without a prefix goes the same way even in session mode.
  state_->session_mode = 1;
  EXPECT_EQ(report_message(state_, 1, kLengthMessage, 5), 0);
  ASSERT_EQ(journal_.calls.size(), 2u);
  EXPECT_EQ(journal_.calls[1].kind, JournalCall::Message);
  EXPECT_EQ(journal_.calls[1].severity, 1);
  // The later message of severity 1 does not lower the stored maximum.
  EXPECT_EQ(state_->worst_severity, SEVERITY_WARNING);
}

TEST_F(ReportMessage, WorstSeverityOnlyRises) {
  state_->session_mode = 1;
  report_message(state_, SEVERITY_ERROR, kWarning);
  report_message(state_, SEVERITY_NOTE, kWarning);
  EXPECT_EQ(state_->worst_severity, SEVERITY_ERROR);
}

// Covers two ways to get an empty text: one that is empty as stored, and %d with 0, which expands
// to no characters. Even an error then leaves the worst severity at 0.
TEST_F(ReportMessage, EmptyTextWritesNothingAndLeavesTheSeverity) {
  state_->session_mode = 1;
  EXPECT_EQ(report_message(state_, SEVERITY_ERROR, kEmpty), 0);
  EXPECT_EQ(report_message(state_, SEVERITY_WARNING, kLengthMessage, 0), 0);
  EXPECT_TRUE(journal_.calls.empty());
  EXPECT_EQ(state_->worst_severity, 0);
}

// A text of 1020 characters fits the scratch text, and 1021 is the first length that takes a
// block.
TEST_F(ReportMessage, LongTextsLeaveTheScratchTextForAPoolBlock) {
  state_->session_mode = 1;
  struct Case {
    int length;
    int blocks;  // pool blocks taken for the line
  } cases[] = {{1, 0}, {1020, 0}, {1021, 1}, {5000, 1}};
  for (const Case &c : cases) {
    journal_.calls.clear();
    host_.reset_counts();
    // The instance holds blocks of its own, so the check is against this starting count and not
    // zero.
    const long long blocks = host_.live_blocks();
    EXPECT_EQ(report_message(state_, SEVERITY_NOTE, kLengthMessage, c.length), 0) << c.length;
    EXPECT_EQ(host_.allocations(), c.blocks) << c.length;
    EXPECT_EQ(host_.live_blocks(), blocks) << c.length;  // a block is given back
    ASSERT_EQ(journal_.calls.size(), 1u) << c.length;
    EXPECT_EQ(journal_.calls[0].text, u"%3z" + std::u16string(static_cast<size_t>(c.length), u'x')) << c.length;
  }
}

TEST_F(ReportMessage, RefusedBlockReportsOutOfMemoryAndLeavesTheSeverity) {
  state_->session_mode = 1;
  host_.reset_counts();
  // Refuses the first allocation after the reset. The instance already exists from SetUp, so that
  // is the block for the long line.
  host_.faults.fail_allocation = 0;
  EXPECT_EQ(static_cast<uint32_t>(report_message(state_, SEVERITY_ERROR, kLengthMessage, 1021)), MSG_OUT_OF_MEMORY);
  EXPECT_TRUE(journal_.calls.empty());
  EXPECT_EQ(state_->worst_severity, 0);
}

// Uses no fixture, so no host is bound. Both a null state and a state without a journal return 0,
// and the worst severity stays at 0.
TEST(ReportMessageWithoutJournal, ReportsNothing) {
  EXPECT_EQ(report_message(nullptr, SEVERITY_ERROR, MSG_OUT_OF_MEMORY), 0);
  auto state = std::make_unique<EngineState>();
  EXPECT_EQ(report_message(state.get(), SEVERITY_ERROR, MSG_OUT_OF_MEMORY), 0);
  EXPECT_EQ(state->worst_severity, 0);
}

}  // namespace
}  // namespace enginetest
