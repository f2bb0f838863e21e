// Automatic quadrature point choice: the sequence of point counts tried and the count
// kept, with the default limits for one, two and three factors, and where a trial is
// beyond the bound.
#include "engine/numerics/point_choice.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Log likelihood by point count; counts not in the map get a value that keeps moving.
struct Likelihood {
  std::map<int, double> values;
  int fail_at = -1;
  std::vector<int> tried;
  int beyond_from = 1000;  // counts from here on are beyond the bound
};

int evaluate(void *context, int q, double *loglik) {
  Likelihood *l = static_cast<Likelihood *>(context);
  l->tried.push_back(q);
  if (q == l->fail_at) return 1;
  if (q >= l->beyond_from) return QUADRATURE_TRIAL_BEYOND_BOUND;
  auto found = l->values.find(q);
  *loglik = found != l->values.end() ? found->second : -1000.0 * q;
  return 0;
}

TEST(ChooseQuadraturePoints, TriesAndKeepsTheDocumentedCounts) {
  struct Case {
    const char *name;
    int minimum, maximum, step;
    std::map<int, double> values;
    std::vector<int> tried;
    int kept;
  };
  const Case cases[] = {
      // Defaults for one factor (QMIN 21, QMAX 51, QFAC 6), never settling: the first
      // count above QMAX is tried, the one before it kept.
      {"one factor", 21, 51, 6, {}, {21, 27, 33, 39, 45, 51, 57}, 51},
      // Two factors: QMIN 11, QMAX 41, QFAC 6.
      {"two factors", 11, 41, 6, {}, {11, 17, 23, 29, 35, 41, 47}, 41},
      // Three factors: QMIN 1, QMAX 31 and the reader's QFAC 10; steps of 2 up to 11.
      {"three factors", 1, 31, 10, {}, {1, 3, 5, 7, 9, 11, 21, 31, 41}, 31},
      // The change first falls below QTOL (1e-4) at 27: the count before it is kept.
      {"settles at 27", 21, 51, 6, {{21, -1000.0}, {27, -1000.01}}, {21, 27}, 21},
      {"QMIN 5", 5, 20, 6, {}, {5, 7, 9, 11, 17, 23}, 17},
      // A zero log likelihood compares by the absolute difference.
      {"zero likelihood", 21, 51, 6, {{21, 0.0}}, {21}, 21},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Likelihood l{c.values, -1, {}};
    int chosen = -1;
    ASSERT_EQ(choose_quadrature_points(c.minimum, c.maximum, c.step, 1e-4, evaluate, &l, &chosen), 0);
    EXPECT_EQ(l.tried, c.tried);
    EXPECT_EQ(chosen, c.kept);
  }
}

TEST(ChooseQuadraturePoints, FailsWhenAnEvaluationFailsOrSettingsCannotEnd) {
  Likelihood l{{}, 33, {}};
  int chosen = -1;
  EXPECT_EQ(choose_quadrature_points(21, 51, 6, 1e-4, evaluate, &l, &chosen), 1);
  EXPECT_EQ(l.tried.back(), 33);
  EXPECT_EQ(chosen, -1);

  Likelihood never{{}, -1, {}};
  EXPECT_EQ(choose_quadrature_points(21, 51, 0, 1e-4, evaluate, &never, &chosen), 1);
  EXPECT_EQ(choose_quadrature_points(0, 51, 6, 1e-4, evaluate, &never, &chosen), 1);
  EXPECT_TRUE(never.tried.empty());
}

TEST(ChooseQuadraturePoints, ATrialBeyondTheBoundEndsTheChoiceAtTheLastCountTried) {
  struct Case {
    int beyond_from;
    int result, chosen;
  };
  // Three factors' defaults: 1, 3, 5, 7, 9, 11, 21, 31, 41 would be tried.
  const Case cases[] = {{9, QUADRATURE_CHOICE_BOUNDED, 7}, {21, QUADRATURE_CHOICE_BOUNDED, 11}, {1, 1, -1}};
  for (const Case &c : cases) {
    Likelihood l{{}, -1, {}, c.beyond_from};
    int chosen = -1;
    EXPECT_EQ(choose_quadrature_points(1, 31, 10, 1e-4, evaluate, &l, &chosen), c.result) << c.beyond_from;
    EXPECT_EQ(chosen, c.chosen) << c.beyond_from;
    EXPECT_EQ(l.tried.back(), c.beyond_from);
  }
}

}  // namespace
