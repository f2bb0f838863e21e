/*
 * Parses one sample step with debug flags 3 and prints the log, tree dump and status, without
 * expectations.
 */
#include "tests/parser/parser_test_support.h"
namespace parser_test {
TEST_F(ParserTest, Smoke) {
  const ParseTree *t = parse("proc vek data=items nfact=2 rotate=qmin qmin=3;\nvar a1-a3 b;\nby descending sex grp;\nfactor f1 -> a1 a2 = 1 (0.5), f2 -> a3 b;\n", 3);
  std::cout << log() << "\n---\n" << dump(t) << "status " << status_ << "\n";
}
}
