// Every title, label and cell text of the result tables has a text in the engine
// catalogue whose markers take the arguments the builders pass, and the texts of
// the Parameter and ResModel cells fit the widths the front end gives them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/messages/messages.h"

namespace {

using vekhost::ArgKind;
constexpr ArgKind T = ArgKind::CountedText;
constexpr ArgKind I = ArgKind::Integer;

struct Expected {
  uint32_t id;
  std::vector<ArgKind> arguments;
  size_t max_length;  // 0: no limit
};

// The ResModel column is as wide as the response-model keywords; the Parameter
// column twelve characters (a numbered label with two digits).
const Expected kTexts[] = {
    {0x863ff804, {}, 0}, {0x863ff806, {}, 0}, {0x863ff807, {T, T}, 0}, {0x863ff809, {}, 0},
    {0x863ff80a, {}, 0}, {0x863ff80b, {}, 0}, {0x863ff80c, {}, 0},     {0x863ff80d, {T, T}, 0},
    {0x863ff80e, {}, 0}, {0x863ff813, {T, T}, 0}, {0x863ff814, {}, 0}, {0x863ff82a, {}, 0},
    {0x863ff82c, {}, 0}, {0x863ff82d, {}, 0}, {0x863ff82f, {}, 0},     {0x863ff832, {}, 0},
    {0x863ff833, {}, 0}, {0x863ff837, {}, 0}, {0x863ff838, {}, 0},     {0x863ff83e, {}, 0},
    {0x863ff843, {}, 0}, {0x863ff844, {}, 0}, {0x863ff846, {}, 0},     {0x863ff847, {}, 0},
    {0x863ff84b, {}, 0}, {0x863ff84e, {}, 0}, {0x863ff856, {T}, 0},    {0x863ff88d, {}, 0},
    {0x863ff88e, {}, 0}, {0x863ff88f, {}, 0}, {0x863ff890, {}, 0},     {0x863ff891, {}, 0},
    {0x863ff892, {}, 0}, {0x863ff893, {}, 0}, {0x863ff895, {}, 0},     {0x863ff896, {}, 0},
    {0x863ff897, {}, 0}, {0x863ff898, {}, 0}, {0x863ff899, {}, 0},     {0x863ff89a, {}, 0},
    {0x863ff89c, {}, 0}, {0x863ff89d, {}, 0}, {0x863ff89e, {}, 0},     {0x863ff89f, {}, 0},
    {0x863ff8a0, {}, 0}, {0x863ff8a1, {}, 0}, {0x863ff8a2, {}, 0},     {0x863ff8a3, {}, 0},
    {0x863ff8a4, {}, 0}, {0x863ff8a5, {}, 0}, {0x863ff8a6, {}, 0},     {0x863ff8a7, {}, 0},
    {0x863ff8a9, {}, 0}, {0x863ff8aa, {}, 0}, {0x863ff8ac, {}, 0},     {0x863ff8ad, {}, 0},
    {0x863ff8ae, {}, 0}, {0x863ff8af, {}, 0}, {0x863ff8b0, {}, 0},     {0x863ff8b1, {}, 0},
    {0x863ff8b2, {}, 0}, {0x863ff8b3, {}, 0}, {0x863ff8b4, {}, 0},     {0x863ff8b8, {}, 0},
    {0x863ff8b9, {}, 0}, {0x863ff8ba, {}, 0}, {0x863ff8bb, {}, 0},     {0x863ff8bc, {}, 0},
    {0x863ff8bd, {}, 0}, {0x863ff8be, {}, 0}, {0x863ff8c1, {}, 12},    {0x863ff8c2, {}, 12},
    {0x863ff8c4, {I}, 12}, {0x863ff8c5, {I}, 12}, {0x863ff8c6, {I}, 12}, {0x863ff8c9, {}, 12},
    {0x863ff8ca, {}, 12}, {0x863ff8cb, {}, 12}, {0x863ff8cd, {}, 12},  {0x863ff8ce, {}, 12},
    {0x863ff8cf, {}, 4},  {0x863ff8d0, {}, 4},  {0x863ff8d1, {}, 6},   {0x863ff8d2, {}, 5},
    {0x863ff8d3, {}, 6},  {0x863ff8d4, {}, 7},  {0x863ff8d5, {}, 5},   {0x863ff8d6, {}, 3},
    {0x863ff81b, {}, 0},  {0x863ff81c, {T, T}, 0}, {0x863ff854, {}, 0}, {0x863ff855, {}, 0},
    {0x863ff86d, {}, 0},
};

TEST(TablesCatalogue, EveryTableTextExistsTakesItsArgumentsAndFits) {
  std::ifstream file(VEK_SOURCE_DIR "/host/messages/catalogue/engine-messages.msg");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  vekhost::Catalogue catalogue;
  std::string error;
  ASSERT_TRUE(catalogue.load_text(text.str(), "engine-messages.msg", &error)) << error;
  for (const Expected &e : kTexts) {
    const vekhost::MessageDef *def = catalogue.find(vekhost::kJournalCatalogue, e.id);
    ASSERT_NE(def, nullptr) << std::hex << e.id;
    EXPECT_FALSE(def->text.empty()) << std::hex << e.id;
    EXPECT_EQ(def->level, vekhost::MessageLevel::Text) << std::hex << e.id;
    EXPECT_EQ(vekhost::message_arguments(def->text), e.arguments) << std::hex << e.id << ": " << def->text;
    // A %d marker stands for at most two digits.
    if (e.max_length > 0) {
      EXPECT_LE(def->text.size(), e.max_length) << std::hex << e.id << ": " << def->text;
    }
  }
}

}  // namespace
