// The thread count changes nothing a fit writes: each program of the table, run on
// 1, 2, 3 and 8 threads, gives byte-identical OUT= and OUTMODEL= data sets and the
// same listing.
#include <cstdio>
#include <sstream>
#include <string>

#include "simulated_items.h"
#include "vek_fixture.h"

namespace {

// Feeds one program source and one simulated data set to vek at four thread counts, taking the
// one-thread run as the reference. Each entry of the table becomes a test of its own in a fresh
// directory, and only the --threads argument differs between its runs. The texts are compared
// through first_difference, so a failure names the first line that differs instead of printing
// whole data sets.
struct Case {
  const char *name;
  const char *options;     // of the PROC statement, beside DATA=, OUT= and OUTMODEL=
  const char *statements;
};

const Case kCases[] = {
    {"twop_ml", "scoremethod=ml", "  var x1-x3 x5-x7;\n  model x1-x3 x5-x7 / resfunc=twop;\n"},
    {"graded_map_itemfit", "scoremethod=map itemfit", "  var x1-x8;\n  model x1-x8 / resfunc=graded;\n"},
    {"gpc_eap", "scoremethod=eap", "  var x1-x8;\n  model x1-x8 / resfunc=gpc;\n"},
    {"threep_priors", "scoremethod=eap guessprior=(0.2,20) slopeprior=(0,4)",
     "  var x1-x3 x5-x7;\n  model x1-x3 x5-x7 / resfunc=threep;\n"},
    {"two_groups", "scoremethod=map",
     "  var x1-x8;\n  group grp;\n  model x1-x3 x5-x7 / resfunc=twop, x4 x8 / resfunc=graded;\n"},
    {"two_factors", "nfactor=2 scoremethod=ml", "  var x1-x8;\n"},
    {"em_fixed_nodes", "technique=em noad scoremethod=eap",
     "  var x1-x8;\n  model x1-x3 x5-x7 / resfunc=twop, x4 x8 / resfunc=graded;\n"},
    // Eight patterns at most on 81 nodes: the likelihood pass splits the nodes.
    {"few_patterns", "qpoints=81 scoremethod=map", "  var x1-x3;\n  model x1-x3 / resfunc=twop;\n"},
};

// "" when equal, else the first line where the texts part.
std::string first_difference(const std::string &seen, const std::string &expected) {
  // The loop below returns only at a difference, so equal texts have to leave here.
  if (seen == expected) return "";
  std::istringstream a(seen), b(expected);
  std::string left, right;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(a, left));
    const bool more_right = static_cast<bool>(std::getline(b, right));
    if (left != right || more_left != more_right)
      return "line " + std::to_string(line) + ": \"" + (more_left ? left : "(end)") + "\" instead of \"" +
             (more_right ? right : "(end)") + "\"";
  }
}

// VekProgram already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ThreadCount : public VekProgram, public ::testing::WithParamInterface<Case> {};

TEST_P(ThreadCount, WritesTheSameDataSetsAndListing) {
  const Case &c = GetParam();
  write("sim.csv", simulated_items());
  const std::string source = write("p.vek", std::string("proc vek data=sim out=scores outmodel=model ") +
                                                c.options + ";\n" + c.statements + "run;\n");
  std::string scores, model, listing;
  // The count 1 has to come first, since it fills the three reference texts that the later runs
  // are compared with.
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Without the removal, a run that wrote nothing would leave the previous run's files to be
    // compared and pass.
    std::remove((directory_ + "/scores.csv").c_str());
    std::remove((directory_ + "/model.csv").c_str());
    const ProgramRun fit = run("--threads " + std::to_string(threads) + " --work " + directory_ + " " + source);
    ASSERT_LE(fit.status, 1) << fit.log;
    const std::string written_scores = read(directory_ + "/scores.csv");
    const std::string written_model = read(directory_ + "/model.csv");
    ASSERT_FALSE(written_scores.empty()) << fit.log;
    ASSERT_FALSE(written_model.empty()) << fit.log;
    if (threads == 1) {
      scores = written_scores;
      model = written_model;
      listing = fit.listing;
      continue;
    }
    EXPECT_EQ(first_difference(written_scores, scores), "") << "OUT=";
    EXPECT_EQ(first_difference(written_model, model), "") << "OUTMODEL=";
    EXPECT_EQ(first_difference(fit.listing, listing), "") << "listing";
  }
}

INSTANTIATE_TEST_SUITE_P(Fits, ThreadCount, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &named) { return std::string(named.param.name); });

}  // namespace
