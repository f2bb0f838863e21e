// The engine's message catalogue: every id the engine reports has a text, with
// substitution markers that take the arguments its callers pass, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/messages/messages.h"

namespace {

using vekhost::ArgKind;
constexpr ArgKind T = ArgKind::CountedText;
constexpr ArgKind I = ArgKind::Integer;
constexpr ArgKind R = ArgKind::Real;

using vekhost::MessageLevel;
constexpr MessageLevel N = MessageLevel::Note;
constexpr MessageLevel W = MessageLevel::Warning;
constexpr MessageLevel E = MessageLevel::Error;

struct Expected {
  uint32_t first, last;  // a range of ids with the same severity and arguments
  MessageLevel level;
  std::vector<ArgKind> arguments;
};

// The reporter's table of ids and their arguments: names and texts as (length,
// text) pairs; counts as integers, sizes that may pass them as reals.
const Expected kMessages[] = {
    {0x803fc002, 0x803fc002, E, {}},
    {0x863ff8dc, 0x863ff8dc, W, {T, T}},
    {0x863ff8dd, 0x863ff8dd, W, {T, T, T, T}},
    {0x863ff8df, 0x863ff8df, W, {T}},
    {0x863ff8e2, 0x863ff8e2, E, {}},
    {0x863ff8e3, 0x863ff8e3, E, {T, T}},
    {0x863ff8e4, 0x863ff8e4, W, {}},
    {0x863ff8e5, 0x863ff8e5, E, {}},
    {0x863ff8e7, 0x863ff8e9, W, {}},
    {0x863ff8eb, 0x863ff8f3, E, {}},
    {0x863ff8f4, 0x863ff8f4, W, {}},
    {0x863ff8f5, 0x863ff8f5, E, {I, I}},
    {0x863ff8f7, 0x863ff8f7, E, {I, I}},
    {0x863ff8f6, 0x863ff8f6, E, {I, I, T, T}},
    {0x863ff8f8, 0x863ff8f8, E, {I, I, T, T}},
    {0x863ff8fb, 0x863ff8fb, W, {}},
    {0x863ff8fc, 0x863ff8fc, N, {}},
    {0x863ff8fe, 0x863ff8fe, N, {}},
    {0x863ff902, 0x863ff903, W, {}},
    {0x863ff905, 0x863ff907, W, {}},
    {0x863ff90d, 0x863ff920, W, {}},
    {0x863ff921, 0x863ff921, W, {}},
    {0x863ff923, 0x863ff923, W, {T, T}},
    {0x863ff927, 0x863ff927, N, {}},
    {0x863ff929, 0x863ff929, W, {}},
    {0x863ff92a, 0x863ff92a, W, {T}},
    {0x863ff92b, 0x863ff92b, W, {T, T, T}},
    {0x863ff92f, 0x863ff92f, N, {I}},
    // Quadrature grids: sizes and work as doubles, as they may pass the integers.
    {0x863ff940, 0x863ff940, E, {I, I, R, R, R}},
    {0x863ff941, 0x863ff941, W, {I, I, I, R, R, R, R, I, I, R, R}},
    {0x863ff942, 0x863ff942, E, {I, I, R, R, I, I, R}},
};

TEST(EngineCatalogue, EveryReportedIdHasATextTakingItsArguments) {
  std::ifstream file(VEK_SOURCE_DIR "/host/messages/catalogue/engine-messages.msg");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  vekhost::Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.load_text(text.str(), "engine-messages.msg", &error)) << error;
  for (const Expected &e : kMessages) {
    for (uint32_t id = e.first; id <= e.last; ++id) {
      const vekhost::MessageDef *def = catalogue.find(vekhost::kJournalCatalogue, id);
      ASSERT_NE(def, nullptr) << std::hex << id;
      EXPECT_FALSE(def->text.empty()) << std::hex << id;
      EXPECT_EQ(def->level, e.level) << std::hex << id;
      EXPECT_EQ(vekhost::message_arguments(def->text), e.arguments) << std::hex << id << ": " << def->text;
    }
  }
}

}  // namespace
