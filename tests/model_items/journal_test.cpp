// print_journal and the writer operations against a journal of the test's own:
// text always reaches host_put_line through "%s" (a "%" prints as itself), the
// severity directive goes into the format, long lines are cut into pieces of 8180
// units (wide) or 999 bytes, a piece ending in eight bytes of 5 is a page break.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/run/journal_print.h"
#include "host/kernel/printf_format.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

struct Line {
  std::string format;
  std::string text;
  int severity;
};
std::vector<Line> *g_lines = nullptr;
int g_page_breaks = 0;

void record_line(int, const char *format, va_list args) {
  const vekhost::FormattedLine line = vekhost::format_printf(format, args);
  g_lines->push_back({format, line.text, line.severity});
}
void record_page_break(int) { ++g_page_breaks; }

// A journal holding UTF-16 lines; it hands them to the attached sink on flush.
struct TestJournal {
  Journal api;
  std::vector<std::u16string> lines;
  JournalSink *sink = nullptr;
  int attaches = 0;
  bool refuse = false;
};
TestJournal *from(Journal *journal) { return reinterpret_cast<TestJournal *>(journal); }
int has_text(Journal *journal) { return from(journal)->lines.empty() ? 0 : 1; }
int attach_sink(Journal *journal, int, int, JournalSink *sink, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  TestJournal *self = from(journal);
  if (self->refuse) return 1;
  ++self->attaches;
  self->sink = sink;
  return 0;
}
int flush_journal(Journal *journal) {
  TestJournal *self = from(journal);
  for (const std::u16string &line : self->lines)
    self->sink->write_wide(self->sink, line.data(), static_cast<int>(line.size()), 0);
  self->lines.clear();
  return 0;
}

class JournalPrinting : public ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    g_lines = &lines_;
    g_page_breaks = 0;
    journal_.api = Journal{nullptr, nullptr, nullptr, has_text, attach_sink, flush_journal};
  }
  void TearDown() override {
    g_lines = nullptr;
    ItemsTest::TearDown();
  }
  std::vector<Line> lines_;
  TestJournal journal_;
  ServiceOverride put_line_{host_put_line_table, host_put_line_routine, reinterpret_cast<HostRoutine>(&record_line)};
  ServiceOverride page_break_{host_page_break_table, host_page_break_routine,
                              reinterpret_cast<HostRoutine>(&record_page_break)};
};

TEST_F(JournalPrinting, APercentInATextPrintsAsItselfAndTheDirectiveStaysAFormat) {
  journal_.lines = {u"%2zItem a%sb has 100% of its responses in %d categories.", u"plain %s text"};
  EXPECT_EQ(print_journal(0, &journal_.api, 1), 0);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0].format, "%2z%s");
  EXPECT_EQ(lines_[0].text, "Item a%sb has 100% of its responses in %d categories.");
  EXPECT_EQ(lines_[0].severity, 2);
  EXPECT_EQ(lines_[1].format, "%s");
  EXPECT_EQ(lines_[1].text, "plain %s text");
  EXPECT_EQ(lines_[1].severity, 0);
  EXPECT_EQ(journal_.sink, nullptr);  // detached again
}

// An engine error reaches the user only through the journal; the step's return
// code must show it, where a note or a warning leaves the code alone.
TEST_F(JournalPrinting, AnErrorLineRaisesTheReturnCode) {
  struct Case {
    const char16_t *line;
    int return_code;
  } const cases[] = {{u"%3zA note.", 0}, {u"%2zA warning.", 0}, {u"plain text", 0}, {u"%1zAn error.", RC_ERROR}};
  for (const Case &c : cases) {
    state_->return_code = 0;
    journal_.lines = {c.line};
    EXPECT_EQ(print_journal(0, &journal_.api, 1), 0);
    EXPECT_EQ(state_->return_code, c.return_code) << lines_.back().text;
  }
  state_->return_code = RC_INTERNAL_ERROR;
  journal_.lines = {u"%1zAn error."};
  print_journal(0, &journal_.api, 1);
  EXPECT_EQ(state_->return_code, RC_INTERNAL_ERROR);  // the code only rises
}

TEST_F(JournalPrinting, ALongLineIsCutIntoPiecesOf8180Units) {
  std::u16string line;
  for (int k = 0; k < 20000; ++k) line.push_back(static_cast<char16_t>(u'a' + k % 26));
  journal_.lines = {line};
  print_journal(0, &journal_.api, 1);
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].text.size(), 8180u);
  EXPECT_EQ(lines_[1].text.size(), 8180u);
  EXPECT_EQ(lines_[2].text.size(), 3640u);
  EXPECT_EQ(lines_[1].text.substr(0, 2), "qr");  // unit 8180 is 'a' + 8180 % 26 = 'a' + 16
}

TEST_F(JournalPrinting, APieceEndingInEightFivesIsAPageBreak) {
  const std::u16string fives(8, char16_t{5});
  journal_.lines = {u"before", u"x" + fives, fives.substr(0, 7), u"after"};
  print_journal(0, &journal_.api, 1);
  EXPECT_EQ(g_page_breaks, 1);
  ASSERT_EQ(lines_.size(), 3u);  // seven fives are text
  EXPECT_EQ(lines_[0].text, "before");
  EXPECT_EQ(lines_[1].text, std::string(7, '\5'));
  EXPECT_EQ(lines_[2].text, "after");
}

TEST_F(JournalPrinting, AnEmptyJournalAttachesNothingAndARefusingOnePrintsNothing) {
  EXPECT_EQ(print_journal(0, &journal_.api, 1), 0);
  EXPECT_EQ(journal_.attaches, 0);
  journal_.lines = {u"text"};
  journal_.refuse = true;
  EXPECT_EQ(print_journal(0, &journal_.api, 1), STATUS_JOURNAL_REFUSED);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(JournalPrinting, BytesGoOutInPiecesOf999) {
  std::string text(2500, 'b');
  text[0] = '%';
  JournalWriter writer{};
  journal_write_bytes(&writer, text.data(), static_cast<int>(text.size()));
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].format, "%s");
  EXPECT_EQ(lines_[0].text.size(), 999u);
  EXPECT_EQ(lines_[0].text[0], '%');
  EXPECT_EQ(lines_[1].text.size(), 999u);
  EXPECT_EQ(lines_[2].text.size(), 502u);
}

}  // namespace
}  // namespace items_testing
