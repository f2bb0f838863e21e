// The iteration history, convergence status and matrix tables as the host's
// listing shows them, built in process from records and planes given here.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "include/missing_values.h"
#include "output/tables/report_tables.h"
#include "report_fixture.h"

namespace report_testing {
namespace {

// Drives the table printers with hand-made records and engine values, then reads the listing back
// as text. Checks split it into lines and whitespace-separated tokens, so they depend on the order
// and format of the values but not on column positions. Iteration rows go in through the callback
// and come out when it is called with a null record. The convergence and matrix printers instead
// fetch their input from the fake engine, so a test sets engine_ before it prints.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Any run of blanks separates tokens, so a label of two words gives two tokens and a blank line
// gives none.
std::vector<std::string> tokens(const std::string &line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string token; in >> token;) out.push_back(token);
  return out;
}

// The tokens of the first line after `after` whose first token is `first`.
std::vector<std::string> row_after(const std::string &text, const std::string &after, const std::string &first) {
  const std::vector<std::string> lines = lines_of(text);
  // Finds the line that holds the heading. The search for the row starts on that same line, and an
  // empty result means that no row matched.
  size_t i = 0;
  while (i < lines.size() && lines[i].find(after) == std::string::npos) ++i;
  for (; i < lines.size(); ++i) {
    std::vector<std::string> t = tokens(lines[i]);
    if (!t.empty() && t[0] == first) return t;
  }
  return {};
}

// Reuses one record for each call, so a row can only survive the next send() if the callback keeps
// the values and not the pointer.
class IterationHistory : public ReportTablesTest {
 protected:
  IterationRecord record_{};
  // Derives the counts from the iteration: iteration 2 gives 2 * 2 + 1 = 5 function calls and 2 +
  // 10 = 12 adaptive cycles. The EM fields get the same values as the direct ones, so each layout
  // can be checked against the same numbers.
  void send(int iteration, double objective, double change) {
    record_.iteration = record_.em_cycle = iteration;
    record_.function_calls = iteration * 2 + 1;
    record_.adaptive_cycles = iteration + 10;
    record_.objective = record_.em_objective = objective;
    record_.objective_change = record_.em_objective_change = change;
    record_.max_gradient = 0.0025;
    record_.max_parameter_change = 0.125;
    iteration_history_callback(state_, &record_);
  }
};

TEST_F(IterationHistory, ColumnsOfEachLayoutInOrder) {
  // Rows as sent: iteration 1 with the first change missing, then iteration 2 with
  // 5 evaluations and 12 adaptive cycles; gradient 0.0025, parameter change 0.125.
  struct Case {
    const char *name;
    int technique;
    uint8_t adaptive;
    std::vector<std::string> first, second;
    std::vector<std::string> absent; /* header words of the other layouts */
  };
  // With adaptive quadrature the cycle number comes first, so rows start with 11 and 12 and not
  // with 1 and 2. The EM layouts leave out the evaluations and show the parameter change 0.125 in
  // place of the gradient.
  const Case cases[] = {
      {"direct", 1, 0, {"1", "3", "12.3456789", ".", "2.500E-03"}, {"2", "5", "12.2500000", "-0.0956789", "2.500E-03"},
       {"Cycles", "Parameter"}},
      {"direct, adaptive", 1, 1, {"11", "1", "3", "12.3456789", ".", "2.500E-03"},
       {"12", "2", "5", "12.2500000", "-0.0956789", "2.500E-03"}, {"Parameter"}},
      {"EM", -1, 0, {"1", "12.3456789", ".", "1.250E-01"}, {"2", "12.2500000", "-0.0956789", "1.250E-01"},
       {"Cycles", "Evaluations", "Gradient"}},
      {"EM, adaptive", -1, 1, {"11", "1", "12.3456789", ".", "1.250E-01"},
       {"12", "2", "12.2500000", "-0.0956789", "1.250E-01"}, {"Evaluations", "Gradient"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the listing, since otherwise the table of the previous case would be found first.
    listing_.str("");
    state_->model_block.technique = c.technique;
    state_->model_block.adaptive_quadrature = c.adaptive;
    // The first iteration has no earlier objective to compare with; its missing change is printed
    // as a single dot.
    send(1, 12.3456789, MISSING_UNDERSCORE);
    send(2, 12.25, -0.0956789);
    // Rows are kept until the closing call prints the table.
    EXPECT_EQ(listing().find("Iteration History"), std::string::npos);
    EXPECT_EQ(state_->iteration_table_open, 1);
    // A null record is the closing call: it prints the kept rows and marks the table as closed.
    iteration_history_callback(state_, nullptr);
    EXPECT_EQ(state_->iteration_table_open, 0);
    const std::string text = listing();
    ASSERT_NE(text.find("Iteration History"), std::string::npos);
    // The first expected token picks the row, and then the whole row is compared, so an extra or
    // misplaced column fails.
    EXPECT_EQ(row_after(text, "Iteration History", c.first[0]), c.first) << text;
    EXPECT_EQ(row_after(text, "Iteration History", c.second[0]), c.second) << text;
    if (c.adaptive) {
      EXPECT_NE(text.find("Cycles"), std::string::npos);
    }
    for (const std::string &header : c.absent) EXPECT_EQ(text.find(header), std::string::npos) << header;
  }
}

TEST_F(IterationHistory, EachFitGetsItsOwnTableAndAClosingCallAloneNone) {
  state_->model_block.technique = 1;
  // No row has been sent yet, so this closing call has nothing to print and must not leave an
  // empty table.
  iteration_history_callback(state_, nullptr);
  EXPECT_EQ(listing().find("Iteration History"), std::string::npos);
  for (int fit = 0; fit < 2; ++fit) {
    send(1, 3.5, MISSING_UNDERSCORE);
    iteration_history_callback(state_, nullptr);
  }
  const std::string text = listing();
  size_t count = 0;
  // Continues one character past each hit, so every heading is counted once.
  for (size_t at = text.find("Iteration History"); at != std::string::npos; at = text.find("Iteration History", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << text;
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class ConvergenceStatus : public ReportTablesTest {};

TEST_F(ConvergenceStatus, ReasonFollowsTheEngineStatus) {
  struct Case {
    int status;
    int technique; /* -1: EM */
    double criterion;
    const char *reason;
    bool converged; /* otherwise the log says the fit did not converge */
  };
  // Status -1 appears twice because its wording depends on the technique: an iteration limit for
  // the optimizer, a cycle limit for EM. Status 0 and the unlisted -100000 share the same text.
  const Case cases[] = {
      {1, 10, 1e-5, "Convergence criterion (ABSGCONV=1e-05) satisfied.", true},
      {2, 10, 1e-8, "Convergence criterion (GCONV=1e-08) satisfied.", true},
      {5, 10, 0.5, "Convergence criterion (XCONV=0.5) satisfied.", true},
      {9, -1, 0.0001, "The EM algorithm converged (ABSPCONV=0.0001).", true},
      {-1, 10, 1e-8, "The iteration limit was reached before the estimates converged.", false},
      {-1, -1, 1e-8, "The EM cycle limit was reached before the estimates converged.", false},
      {-2, 10, 1e-8, "The function call limit was reached before the estimates converged.", false},
      {-7, 10, 1e-8, "The line search failed.", false},
      {-10, 10, 1e-8, "The optimizer ran out of memory.", false},
      {-12, 10, 1e-8, "The estimates kept leaving the adaptive quadrature nodes behind", false},
      {0, 10, 1e-8, "The model was not fitted.", false},
      {-100000, 10, 1e-8, "The model was not fitted.", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    listing_.str("");
    // Remembers the log length so that a message from an earlier case cannot affect this one.
    const size_t log_before = log_text().size();
    engine_.convergence_status = c.status;
    engine_.convergence_criterion = c.criterion;
    state_->model_block.technique = c.technique;
    // Returns 0 for failed fits as well, since the result concerns the printing and not the
    // convergence.
    EXPECT_EQ(print_convergence_status(), 0);
    const std::string text = listing();
    ASSERT_NE(text.find("Convergence Status"), std::string::npos);
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    const std::vector<std::string> row = row_after(text, "Convergence Status", std::to_string(c.status));
    EXPECT_FALSE(row.empty()) << "the status column shows the engine's status\n" << text;
    const std::string log = log_text().substr(log_before);
    // Compares two truth values: the message must be absent when the fit converged and present
    // when it did not.
    EXPECT_EQ(log.find("did not converge") == std::string::npos, c.converged) << log;
  }
}

// Describes a model of three items, x1 to x3, and two factors in a single group. The state points
// at arrays inside the fixture, so tests may change the entries but need not free anything.
class MatrixTables : public ReportTablesTest {
 protected:
  void SetUp() override {
    ReportTablesTest::SetUp();
    items_[0] = {1, "x1", 2, 5};
    items_[1] = {1, "x2", 2, 5};
    items_[2] = {1, "x3", 2, 5};
    state_->roles.var.count = 3;
    state_->roles.var.names = items_;
    // The third value is the length of the name and has to change together with the text.
    factors_[0] = {0, "F_1", 3, 0};
    factors_[1] = {0, "Verbal_ab", 9, 1};
    structure_.factors = factors_;
    structure_.factor_count = 2;
    state_->structure.factor_structure = &structure_;
    state_->model_block.factor_count = 2;
    state_->group_model.group_count = 1;
  }
  NameEntry items_[3]{};
  NameEntry factors_[2]{};
  FactorStructure structure_{};
};

TEST_F(MatrixTables, StackedSlopesOfTwoGroupsTakeEachGroupsThreePlanes) {
  two_groups();
  // Per group: estimates, standard errors, p-values, each 3 items by 2 factors.
  std::vector<double> planes(2 * 3 * 6);
  // A group takes 3 planes of 6 values, so group g starts at g * 18 and plane p another p * 6
  // further on. Each value encodes its place: g = 1, p = 1, i = 2 is stored at index 26 as 2 + 0.1
  // + 0.02 = 2.12.
  for (int g = 0; g < 2; ++g)
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < 6; ++i) planes[static_cast<size_t>(g * 18 + p * 6 + i)] = (g + 1) * 1.0 + p * 0.1 + i * 0.01;
  engine_.slopes = planes.data();
  EXPECT_EQ(print_slope_matrix(state_), 0);
  const std::string text = listing();
  ASSERT_NE(text.find("Item Slope Estimates for g = 1"), std::string::npos) << text;
  // The offset of the second heading cuts off group 1, whose table has an x2 row too.
  const size_t second = text.find("Item Slope Estimates for g = 2");
  ASSERT_NE(second, std::string::npos) << text;
  // Both factor labels share the width of the longer name.
  EXPECT_NE(text.find("F_1"), std::string::npos);
  EXPECT_NE(text.find("Verbal_ab"), std::string::npos);
  // Group 2, item x2: estimates 2.02 and 2.03, standard errors 2.12 and 2.13.
  const std::string group2 = text.substr(second);
  const std::vector<std::string> x2 = row_after(group2, "for g = 2", "x2");
  // The item name and one more token come before the two slopes, so the estimates are tokens 2 and
  // 3.
  ASSERT_EQ(x2.size(), 4u) << group2;
  EXPECT_EQ(x2[2], "2.02000");
  EXPECT_EQ(x2[3], "2.03000");
  const std::vector<std::string> lines = lines_of(group2);
  size_t i = 0;
  while (i < lines.size() && (tokens(lines[i]).empty() || tokens(lines[i])[0] != "x2")) ++i;
  ASSERT_LT(i + 1, lines.size());
  // The standard errors are on the line right below the estimates. They are read from the end
  // because the number of label tokens in front of them is not fixed here.
  const std::vector<std::string> errors = tokens(lines[i + 1]);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[errors.size() - 2], "2.12000") << lines[i + 1];
  EXPECT_EQ(errors.back(), "2.13000");
}

TEST_F(MatrixTables, InitialSlopesPrintTheEstimatePlaneOnly) {
  std::vector<double> planes(18);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = 0.5 + static_cast<double>(i);
  engine_.slopes = planes.data();
  // Switches the printer to the initial estimates, which changes the heading and leaves out the
  // other two planes.
  state_->init_estimates_marker = 1;
  EXPECT_EQ(print_slope_matrix(state_), 0);
  const std::string text = listing();
  ASSERT_NE(text.find("Initial Item Slope Estimates"), std::string::npos) << text;
  // x3 is the third item, so its slopes are values 4 and 5 of the plane: 0.5 + 4 and 0.5 + 5. The
  // row holds only the name and the two numbers.
  EXPECT_EQ(row_after(text, "Initial", "x3"), (std::vector<std::string>{"x3", "4.50000", "5.50000"})) << text;
  EXPECT_EQ(text.find("Standard Error"), std::string::npos);
}

TEST_F(MatrixTables, PackedFactorCovariancesFillBothTriangles) {
  // Packed lower triangle of [[1, 0.3], [0.3, 2]], then its standard errors and p-values.
  const double planes[9] = {1.0, 0.3, 2.0, 0.0, 0.05, 0.0, 0.0, 0.01, 0.0};
  // Two factors need 2 * 3 / 2 = 3 values per packed triangle, so the three planes take 9 values.
  engine_.latent_cov = planes;
  EXPECT_EQ(print_factor_cov(state_), 0);
  const std::string text = listing();
  ASSERT_NE(text.find("Factor Covariance Estimates"), std::string::npos) << text;
  const std::vector<std::string> second = row_after(text, "Factor Covariance Estimates", "Verbal_ab");
  ASSERT_EQ(second.size(), 4u) << text;
  // The row of the second factor starts with the covariance 0.3, packed at index 1, followed by
  // its variance 2 from index 2.
  EXPECT_EQ(second[2], "0.30000");
  EXPECT_EQ(second[3], "2.00000");
}

TEST_F(MatrixTables, NoMatrixFromTheEnginePrintsNothing) {
  // The polychoric pointer is still null, so the fake engine reports it as not available and the
  // printer returns 1.
  EXPECT_EQ(print_polychoric_corr_matrix(state_), 1);
  // Without an engine instance there is nothing to ask, and the result is the same 1 with no
  // table.
  state_->engine_instance = nullptr;
  EXPECT_EQ(print_slope_matrix(state_), 1);
  EXPECT_EQ(listing().find("Item"), std::string::npos) << listing();
}

}  // namespace
}  // namespace report_testing
