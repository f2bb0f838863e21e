// Each convergence criterion alone stops a run with its own status, and the value the
// engine reads for that status (criteria entry {0, 1, 6, 4, 2, 7, 5}[status - 1])
// agrees with the measure recomputed from the iterates the hook saw.
#include <algorithm>

#include "tests/minsolve/minsolve_fixture.h"

namespace {

struct Iterate {
  std::vector<double> x;
  double f;
};

std::vector<Iterate> *history = nullptr;

int recording_hook(Optimizer *optimizer) {
  const int n = optimizer->current.dimension;
  history->push_back({std::vector<double>(optimizer->current.x, optimizer->current.x + n), optimizer->objective});
  return 0;
}

// Index into Optimizer.criteria of the value that belongs to a status 1..7.
int criterion_index(int status) {
  static const int kIndex[] = {MINSOLVE_CRIT_ABSGCONV, MINSOLVE_CRIT_GCONV,  MINSOLVE_CRIT_ABSFCONV,
                               MINSOLVE_CRIT_FCONV,    MINSOLVE_CRIT_XCONV,  MINSOLVE_CRIT_SIMPLEX,
                               MINSOLVE_CRIT_NONE};
  return kIndex[status - 1];
}

struct CriterionCase {
  const char *name;
  int option;  // MINSOLVE_OPT_*
  double value;
  int status;
  // The measure between the last two iterates, written from its definition.
  double (*measure)(const Iterate &previous, const Iterate &last);
};

double absolute_f_change(const Iterate &previous, const Iterate &last) { return std::fabs(last.f - previous.f); }

double relative_f_change(const Iterate &previous, const Iterate &last) {
  return std::fabs(last.f - previous.f) / std::fabs(previous.f);
}

double relative_x_change(const Iterate &previous, const Iterate &last) {
  double largest = 0;
  for (size_t i = 0; i < last.x.size(); ++i)
    largest = std::max(largest, std::fabs(last.x[i] - previous.x[i]) /
                                    std::max(std::fabs(last.x[i]), std::fabs(previous.x[i])));
  return largest;
}

// Rosenbrock's valley from (-1.2, 1) takes dozens of iterations, so a loose criterion
// stops well before the minimum, where the measures are far from zero. The function
// is raised by 1 so that the relative change of f has a scale at the minimum.
TEST_F(MinsolveTest, EachCriterionStopsTheRunWithItsStatus) {
  const CriterionCase cases[] = {
      {"ABSFCONV", MINSOLVE_OPT_ABSFCONV, 1e-3, MINSOLVE_ABSFCONV, absolute_f_change},
      {"FCONV", MINSOLVE_OPT_FCONV, 1e-3, MINSOLVE_FCONV, relative_f_change},
      {"XCONV", MINSOLVE_OPT_XCONV, 1e-2, MINSOLVE_XCONV, relative_x_change},
  };
  for (int technique : {MINSOLVE_TECH_NEWRAP, MINSOLVE_TECH_QUANEW, MINSOLVE_TECH_CONGRA}) {
    for (const CriterionCase &c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", technique " << technique);
      std::vector<Iterate> iterates;
      history = &iterates;
      // Only this criterion is tested (a criterion <= 0 is off).
      for (double &criterion : criteria_) criterion = 0;
      criteria_[c.option] = c.value;
      Problem p = rosenbrock_problem();
      auto objective = p.objective;
      p.objective = [objective](const std::vector<double> &x, double &f) {
        const bool ok = objective(x, f);
        f += 1;
        return ok;
      };
      ASSERT_EQ(configure(p, technique, 5000, 50000, nullptr, nullptr, true), 0);
      optimizer_->callbacks.iteration_hook = recording_hook;
      ASSERT_EQ(optimizer_->run_optimizer(optimizer_), c.status);
      ASSERT_GE(iterates.size(), 2u);
      const double measure = c.measure(iterates[iterates.size() - 2], iterates.back());
      EXPECT_LE(measure, c.value);
      EXPECT_DOUBLE_EQ(optimizer_->criteria[criterion_index(c.status)], measure);
      // It was not met one iteration earlier, or the run would have stopped there.
      if (iterates.size() >= 3) {
        EXPECT_GT(c.measure(iterates[iterates.size() - 3], iterates[iterates.size() - 2]), c.value);
      }
      // The run stopped short of the minimum (1, 1): the criterion, not the gradient.
      EXPECT_GT(std::fabs(p.x[0] - 1) + std::fabs(p.x[1] - 1), 1e-6);
      history = nullptr;
    }
  }
}

// The simplex technique has no gradient: its own size test, or the spread of the
// values over the simplex (ABSFCONV), stops it.
TEST_F(MinsolveTest, TheSimplexStopsOnItsSizeOrTheSpreadOfItsValues) {
  for (const double absfconv : {0.0, 1e-6}) {
    SCOPED_TRACE(absfconv);
    for (double &criterion : criteria_) criterion = 0;
    criteria_[MINSOLVE_OPT_ABSFCONV] = absfconv;
    Problem p = rosenbrock_problem();
    p.gradient = nullptr;
    ASSERT_EQ(configure(p, MINSOLVE_TECH_NMSIMP, 5000, 50000), 0);
    const int status = optimizer_->run_optimizer(optimizer_);
    if (absfconv == 0) {
      ASSERT_EQ(status, MINSOLVE_SIMPLEX_SIZE);
      EXPECT_LE(optimizer_->criteria[criterion_index(status)], 1e-8);
      EXPECT_NEAR(p.x[0], 1, 1e-6);
      EXPECT_NEAR(p.x[1], 1, 1e-6);
    } else {
      // The spread of the values over the simplex, stopped well before its size.
      ASSERT_EQ(status, MINSOLVE_ABSFCONV);
      EXPECT_LE(optimizer_->criteria[criterion_index(status)], absfconv);
      EXPECT_GT(optimizer_->criteria[MINSOLVE_CRIT_SIMPLEX], 1e-8);
    }
  }
}

}  // namespace
