// Catalogue files: sections, levels, markers and the errors a malformed file gives.
#include <gtest/gtest.h>

#include <cstdarg>

#include "host/messages/messages.h"

namespace {

// Loads small catalogue texts held in the test and checks what comes out of them. format looks a
// number up in catalogue 978 and passes its variable arguments on as a va_list, so their types and
// order have to fit the markers of that entry. The second test runs a table of malformed texts and
// compares the place named in each error.
std::string format(const vekhost::Catalogue &catalogue, int number, ...) {
  const vekhost::MessageDef *def = catalogue.find(978, static_cast<uint32_t>(number));
  if (def == nullptr) return "<missing>";
  va_list args;
  va_start(args, number);
  std::string text = vekhost::format_message_text(def->text, args);
  va_end(args);
  return text;
}

TEST(Catalogue, LoadsSectionsAndFormatsMarkers) {
  vekhost::Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.load_text("# comment\ncatalogue 978\n5 ERROR Item %s of %S: %d and %.3f, %z 100%%.\n6 NOTE Data set %8s.%s.\n"
                                  "catalogue journal\n0x863ff8dc WARNING Pair %s and %s.\n",
                                  "test.msg", &error))
      << error;
  // %s takes a length and a pointer, here 3 and "abc"; %S takes the same pair but drops the
  // trailing blanks; %z takes a pointer alone and %% takes nothing.
  EXPECT_EQ(format(catalogue, 5, 3, "abc", 6, "ds    ", 7, 0.25, "done"), "Item abc of ds: 7 and 0.250, done 100%.");
  EXPECT_EQ(format(catalogue, 6, "WORK    ", 5, "SCORE"), "Data set WORK.SCORE.");
  const vekhost::MessageDef *journal = catalogue.find(vekhost::kJournalCatalogue, 0x863ff8dcu);
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->level, vekhost::MessageLevel::Warning);
  const std::vector<vekhost::ArgKind> kinds = vekhost::message_arguments(journal->text);
  // One kind per marker, although formatting each %s takes two passed values.
  EXPECT_EQ(kinds.size(), 2u);
}

TEST(Catalogue, MalformedFilesAreRefusedWithTheirLine) {
  struct Case {
    const char *text;
    const char *where;
  };
  const Case cases[] = {
      {"5 ERROR before any section\n", "bad.msg:1"},
      {"catalogue 978\n5 LOUD text\n", "bad.msg:2"},
      {"catalogue 978\n5 NOTE one\n5 NOTE two\n", "bad.msg:3"},
      {"catalogue nine\n", "bad.msg:1"},
  };
  for (const Case &c : cases) {
    vekhost::Catalogue catalogue;
    std::string error;
    EXPECT_FALSE(catalogue.load_text(c.text, "bad.msg", &error)) << c.text;
    EXPECT_NE(error.find(c.where), std::string::npos) << error;
  }
}

}  // namespace
