// ITEMFIT in real vek runs: the models item fit is refused for, each with its
// message in the log and no item-fit table in the listing.
#include <string>

#include "vek_fixture.h"

namespace {

// 40 rows of four items with three categories and two with two.
std::string response_data() {
  std::string csv = "a,b,c,d,e,f\n";
  for (int r = 0; r < 40; ++r) {
    const int level = (r * 7) % 3;
    csv += std::to_string(level) + "," + std::to_string((level + r / 13) % 3) + "," + std::to_string((r % 5) % 3) + "," +
           std::to_string((level + r % 2) % 3) + "," + std::to_string(r % 3 == 0 ? 0 : 1) + "," +
           std::to_string(level > 0 ? 1 : 0) + "\n";
  }
  return csv;
}

TEST_F(VekProgram, ItemFitIsRefusedForModelsItDoesNotApplyTo) {
  struct Case {
    const char *name;
    const char *statements;
    const char *message;
    bool fitted;
  };
  const Case cases[] = {
      {"every item polytomous", ";\n  var a b c d;\n",
       "WARNING: Item fit statistics are not computed: every item has more than two response categories.", true},
      {"two factors", " nfactor=2;\n  var e f a b;\n",
       "ERROR: ITEMFIT needs a model with one factor.", false},
  };
  write("items.csv", response_data());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun result = run_program(std::string("proc vek data=items itemfit") + c.statements + "run;\n");
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
    EXPECT_EQ(result.listing.find("Fit Statistics") != std::string::npos, c.fitted) << result.listing;
    EXPECT_EQ(result.listing.find("Item Fit"), std::string::npos) << result.listing;
  }
}

}  // namespace
