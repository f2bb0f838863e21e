// Whole programs and the parse trees they leave, as dumps worked out by hand from
// the grammar's semantic actions: list slots are pools over a statement's entries
// and the run-end slots hold each entry's running count.
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

// The dump is compared as a whole, so a slot that is filled unexpectedly fails as surely as one
// that is missing. The errors field says whether the parse must end with a nonzero status.
struct Program {
  const char *name;
  const char *statements;
  const char *dump;
  bool errors;
};

// Running counts split the pools. In the FACTOR statement, runs 2 4 over the names a1 a2 a3 b give
// f1 the first two and f2 the other two. A repeated count means an entry added nothing: the
// numbers 1 0.7 0.8 with runs 1 1 3 give the first specification 1, the label w2 none, and the
// third both 0.7 and 0.8. Variables appear by their position in the data set, and the BY list is
// slot 0 of the VEK node.
const Program kPrograms[] = {
    {"exploratory run with BY and plots",
     "proc vek data=items nfactor=2 rotate=promax plots=(scree icc) out=scores outmodel=model1 noprint;\n"
     "   var a1-a3 q08-q10;\n"
     "   by descending grp;\n"
     "   freq f;\n",
     "VEK flags 1,2,3,4,17 by d\n"
     "  0: vars 12\n"
     "  8: data WORK.ITEMS\n"
     "  9: data WORK.SCORES\n"
     "  12: data WORK.MODEL1\n"
     "  30: value 2\n"
     "  31: value 11\n"
     "VAR\n"
     "  1: vars 2 3 4 7 8 9\n"
     "FREQ\n"
     "  1: vars 14\n",
     false},
    {"confirmatory model with its parameter specifications",
     "vek data=items resfunc=twop link=probit;\n"
     "  var a1-a3 b;\n"
     "  model b / resfunc=graded;\n"
     "  factor f1 -> a1 a2 = 1 w2, f2 -> a3 b (0.7 0.8);\n"
     "  variance f1 = 1, f2 = v2 (1.5);\n"
     "  cov f1 f2 = c12;\n"
     "  mean f2 = 0.5;\n",
     "VEK\n"
     "  8: data WORK.ITEMS\n"
     "  19: value 2\n"
     "  20: value 2\n"
     "VAR\n"
     "  1: vars 2 3 4 5\n"
     "MODEL\n"
     "  1: vars 5\n"
     "  2: runs 1\n"
     "  3: codes 5\n"
     "  4: runs 1\n"
     "FACTOR\n"
     "  1: names a1 a2 a3 b\n"
     "  2: runs 2 4\n"
     "  3: names w2\n"
     "  4: numbers 1 0.7 0.8\n"
     "  5: runs 1 1 3\n"
     "  6: runs 2 3\n"
     "  7: codes -13 -10 -8\n"
     "  8: fixed32 f1 f2\n"
     "  9: runs 2 4\n"
     "VARIANCE\n"
     "  1: names f1 f2\n"
     "  2: runs 1 2\n"
     "  3: names v2\n"
     "  4: numbers 1 1.5\n"
     "  5: runs 1 1 2\n"
     "  6: runs 1 3\n"
     "  7: codes -13 -10 -11\n"
     "COV\n"
     "  1: names f1 f2\n"
     "  2: runs 2\n"
     "  3: names c12\n"
     "  5: runs 1\n"
     "  6: runs 1\n"
     "  7: codes -10\n"
     "  9: runs 0\n"
     "MEAN\n"
     "  1: names f2\n"
     "  2: runs 1\n"
     "  4: numbers 0.5\n"
     "  5: runs 1\n"
     "  6: runs 1\n"
     "  7: codes -13\n",
     false},
    {"equality constraints with every kind of entry",
     "vek data=items;\n"
     " equality _allgr_ but (a1) / between=(1 2) parm=(intercept),\n"
     "          f1 f2 / within parm=[slope [f1]],\n"
     "          (a2 a3) / within=(g1 g2);\n",
     "VEK\n"
     "  8: data WORK.ITEMS\n"
     "EQUALITY\n"
     "  1: codes 2 9 9\n"
     "  2: names a1 f1 f2 a2 a3\n"
     "  3: numbers 1 2\n"
     "  6: names g1 g2\n"
     "  7: codes 2 1\n"
     "  9: codes 1 2 2\n"
     "  10: runs 1 3 5\n"
     "  11: runs 2 2 2\n"
     "  12: runs 0 0 0\n"
     "  13: runs 0 0 0\n"
     "  14: runs 0 0 2\n"
     "  15: runs 1 2 2\n"
     "  17: runs 1 2 3\n"
     "  18: names f1\n"
     "  19: runs 0 1 1\n",
     false},
    {"keywords as names, a repeat mark and a statement with an error",
     "vek data=items rotate=qmin qmin=2 inmodel[score]=lib.model;\n"
     "  cov f1 * f2 f3 = (0.1) {. .}, f4 f5;\n"
     "  var data-numeric-e b--q08;\n"
     "  id zz;\n"
     "  weight w;\n",
     "VEK flags 32\n"
     "  8: data WORK.ITEMS\n"
     "  11: data LIB.MODEL\n"
     "  31: value 20\n"
     "  59: value 2\n"
     "COV\n"
     "  1: names f1 f4 f5\n"
     "  2: runs 1 3\n"
     "  4: numbers 0.1\n"
     "  5: runs 1 1 0\n"
     "  6: runs 2 3\n"
     "  7: codes -8 -90 -7\n"
     "  8: names f2 f3\n"
     "  9: runs 2 2\n"
     "VAR\n"
     "  1: vars 15 16 5 6 7\n"
     "WEIGHT\n"
     "  1: vars 13\n",
     true},
};

class GoldenDumps : public ParserTest {};

TEST_F(GoldenDumps, WholePrograms) {
  for (const Program &p : kPrograms) {
    SCOPED_TRACE(p.name);
    // The log is printed when a check fails, so it should hold only the messages of the program at
    // hand.
    clear_log();
    const ParseTree *t = parse(p.statements);
    EXPECT_EQ(dump(t), p.dump) << log();
    // An error does not cost the whole tree. In the last program "id zz" leaves no ID node, yet
    // VAR before it and WEIGHT after it are in the dump, and only the status tells that something
    // went wrong.
    EXPECT_EQ(status_ != 0, p.errors) << log();
  }
}

// The trace flags write one line per shift or reduction (SYN) and per semantic
// action (SEM); neither changes the tree.
TEST_F(GoldenDumps, DebugTracesLeaveTheTreeAlone) {
  struct Case {
    int flags;
    bool syn, sem;
  } const cases[] = {{0, false, false}, {STATEMENT_DEBUG_SEM, false, true}, {STATEMENT_DEBUG_SYN, true, false},
                     {STATEMENT_DEBUG_SEM | STATEMENT_DEBUG_SYN, true, true}};
  // Each of the four flag combinations is run, so a trace that turned the other one on, or stayed
  // silent beside it, would show up.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flags);
    clear_log();
    const ParseTree *t = parse(kPrograms[0].statements, c.flags);
    // The expected tree is the one from the untraced program, with no separate dump to keep in
    // step.
    EXPECT_EQ(dump(t), kPrograms[0].dump);
    const std::string text = log();
    // The shift line shows both the keyword from the table and the word as typed, here from
    // nfactor=2 in the first program. Comparing with c.syn also checks that the line is absent
    // when the flag is off.
    EXPECT_EQ(text.find("SYN: shift \"NFACTOR\" 'nfactor'") != std::string::npos, c.syn) << text;
    EXPECT_EQ(text.find("SEM: action 6 30,1") != std::string::npos, c.sem) << text;
  }
}

}  // namespace
}  // namespace parser_test
