// Programs and what they end with, as a user reads them: the messages of the log
// with their severity, the exit status and what the listing holds. A slope prior
// of variance 0 that no item carries, the SCORE statement, the notes of scoring,
// and stored models short of rows, named by what lacks them.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lsat6_data.h"
#include "vek_fixture.h"

namespace {

// The LSAT6 patterns twice, once for each of the groups A and B.
std::string lsat6_in_two_groups() {
  std::istringstream in(kLsat6);
  std::string line, text;
  std::getline(in, line);
  text = "g," + line + "\n";
  std::vector<std::string> rows;
  while (std::getline(in, line)) rows.push_back(line);
  for (const char *group : {"A", "B"})
    for (const std::string &row : rows) text += std::string(group) + "," + row + "\n";
  return text;
}

// The model data set without its rows that contain every one of the parts.
std::string without_rows(const std::string &text, const std::vector<std::vector<std::string>> &parts) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    bool drop = false;
    for (const std::vector<std::string> &all : parts) {
      bool every = true;
      for (const std::string &part : all) every = every && line.find(part) != std::string::npos;
      drop = drop || every;
    }
    if (!drop) kept += line + "\n";
  }
  return kept;
}

class ProgramOutcomes : public VekProgram {
 protected:
  // A model data set derived from a written one, with its sidecar.
  void derive(const std::string &from, const std::string &name, const std::vector<std::vector<std::string>> &parts) {
    write(name + ".csv", without_rows(read(directory_ + "/" + from + ".csv"), parts));
    std::filesystem::copy_file(directory_ + "/" + from + ".schema.json", directory_ + "/" + name + ".schema.json");
  }
};

TEST_F(ProgramOutcomes, EachProgramEndsWithItsMessagesStatusAndListing) {
  write("lsat6.csv", kLsat6);
  write("lsat6g.csv", lsat6_in_two_groups());
  // One response (7) and one group (C) that the models do not have; the other
  // observations are scored.
  write("odd.csv", "item1,item2,item3,item4,item5\n1,1,1,1,1\n1,7,1,1,1\n0,1,1,0,1\n");
  write("oddg.csv", "g,item1,item2,item3,item4,item5\nC,1,1,1,1,1\nA,1,1,0,1,1\n");
  const std::string items = "  var item1-item5;\n  freq count;\n";
  const ProgramRun models = run_program(
      "proc vek data=lsat6 outmodel=one noprint;\n" + items + "  model item1-item5 / resfunc=twop;\nrun;\n" +
      "proc vek data=lsat6g outmodel=two noprint;\n" + items + "  group g;\n  model item1-item5 / resfunc=twop;\nrun;\n");
  ASSERT_LE(models.status, 1) << models.log;
  // No GUESSING and CEILING rows (12 PARM rows of the 17 the model needs); group 1
  // without its value; item2 without its number of categories in group 1.
  derive("one", "noasymptotes", {{"PARM,GUESSING"}, {"PARM,CEILING"}});
  derive("two", "novalue", {{"GPVAR,LEVINFO", ",1,B,"}});
  derive("two", "nocount", {{"1,VAR,,item2,2,"}});

  const std::string threep = "  model item1-item2 / resfunc=threep, item3-item5 / resfunc=twop;\n";
  struct Case {
    const char *name;
    std::string program;
    std::vector<std::string> logged; /* each once, with its severity */
    std::vector<std::string> not_logged;
    int return_code; /* of the step */
    int status;      /* of the program */
    std::string listed; /* in the listing; "" for an empty listing */
  };
  const std::vector<Case> cases = {
      // A slope prior only three- and four-parameter items carry.
      {"unusedprior", "proc vek data=lsat6 slopeprior=(0, 0);\n" + items + "  model item1-item5 / resfunc=twop;\nrun;\n",
       {}, {"SLOPEPRIOR", "ERROR"}, 0, 1, "Parameter Estimates"},
      {"carriedprior", "proc vek data=lsat6 slopeprior=(0.5, 0);\n" + items + threep + "run;\n",
       {"ERROR: The slope prior SLOPEPRIOR=(0.5, 0) has variance 0, but the three- and four-parameter items carry it "
        "(2 in all: item1 item2)"},
       {}, 2000, 2, ""},
      {"noprior", "proc vek data=lsat6 slopeprior=(0.5, 0) noprior;\n" + items + threep + "run;\n", {},
       {"SLOPEPRIOR", "ERROR"}, 0, 1, "Parameter Estimates"},
      // The SCORE statement is said to do nothing; the PROC statement's OUT= has the scores.
      {"scorestatement",
       "proc vek data=lsat6 out=scores noprint;\n" + items + "  score data=lsat6 out=other smethod=eap;\nrun;\n",
       {"NOTE: The SCORE statement has no effect and its DATA=, OUT= and SMETHOD= options are not used: the PROC "
        "statement scores DATA= into its OUT= data set by its SCOREMETHOD=, and INMODEL(SCORE)= scores it",
        "NOTE: Data set WORK.SCORES has 32 observations"},
       {"WORK.OTHER"}, 0, 1, ""},
      // Values the model lacks are notes: the run ends as a success.
      {"unknownresponse", "proc vek data=odd inmodel(score)=one out=s noprint;\nrun;\n",
       {"NOTE: An observation has an item response that is not among the item's categories"}, {"WARNING"}, 0, 0, ""},
      {"unknowngroup", "proc vek data=oddg inmodel(score)=two out=s noprint;\nrun;\n",
       {"NOTE: An observation has a value of the group variable that is not among the groups"}, {"WARNING"}, 0, 0, ""},
      // A stored model short of rows: the message names what lacks them.
      {"noasymptotes", "proc vek data=lsat6 inmodel=noasymptotes technique=none;\nrun;\n",
       {"ERROR: The INMODEL= data set gives no value for the guessing parameter of the item item1."},
       {"PARM rows"}, 2000, 2, ""},
      {"novalue", "proc vek data=lsat6g inmodel=novalue technique=none;\nrun;\n",
       {"ERROR: The INMODEL= data set gives no value (GPVAR LEVINFO row) for the group with _GPNUM_=1."},
       {"declares"}, 2000, 2, ""},
      {"nocount", "proc vek data=lsat6g inmodel=nocount technique=none;\nrun;\n",
       {"ERROR: The INMODEL= data set gives the item item2 in the group with _GPNUM_=1 a number of categories "
        "outside 2 to 11."},
       {"declares"}, 2000, 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_program(c.program);
    EXPECT_EQ(run.status, c.status) << run.log;
    EXPECT_EQ(count(run.log, "ended with return code " + std::to_string(c.return_code) + "."), 1) << run.log;
    for (const std::string &text : c.logged) EXPECT_EQ(count(run.log, text), 1) << text << "\n" << run.log;
    for (const std::string &text : c.not_logged) EXPECT_EQ(count(run.log, text), 0) << text << "\n" << run.log;
    if (c.listed.empty()) {
      EXPECT_EQ(run.listing.find_first_not_of(" \n"), std::string::npos) << run.listing;
    } else {
      EXPECT_NE(run.listing.find(c.listed), std::string::npos) << run.listing;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(directory_ + "/other.csv"));
}

}  // namespace
