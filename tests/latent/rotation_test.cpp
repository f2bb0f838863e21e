// Rotation of the slope estimates: varimax through the real solver against a direct
// search over the rotation angle, and the calls, method codes, fetched items and
// failure handling through a recording solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instance/engine_info.h"
#include "engine/results/latent_results.h"
#include "platform/mod_loadrot.h"
#include "tests/latent/latent_fixture.h"
#include "tests/latent/varimax_search.h"

namespace {

using lattest::kaiser_varimax;
using lattest::LatentModel;
using lattest::loading_distance;

// Two clusters of three items, turned away from simple structure and made uneven.
const std::vector<double> kLoadings = {0.62, 0.41, 0.70, 0.38, 0.55, 0.29,
                                       0.35, -0.52, 0.44, -0.61, 0.30, -0.47};

TEST(Rotation, VarimaxMatchesAnAngleSearchInEveryGroup) {
  const int J = 6;
  LatentModel model(J, 2, 2, true);
  ASSERT_TRUE(model.allocated);
  std::vector<double> second(kLoadings);
  for (int j = 0; j < J; ++j) std::swap(second[j * 2], second[j * 2 + 1]);
  // Swapping the columns alone would give group 1's solution again in another column order, which
  // loading_distance accepts. Changing one loading from 0.41 to 0.8 makes the solutions differ, so
  // rotating the wrong group's slopes would show.
  second[0] = 0.8;
  // set_loadings writes into the parameter vector, so it has to run before unpacking, and
  // unpacking before rotate_slopes, which takes its input from the slope planes.
  model.set_loadings(0, kLoadings);
  model.set_loadings(1, second);
  unpack_latent_results(&model.instance);
  ASSERT_EQ(rotate_slopes(&model.instance), 0);
  EXPECT_EQ(model.fx.state.rotation_failed, 0);
  EXPECT_TRUE(model.fx.messages.empty());
  EXPECT_EQ(model.fx.state.factor_solver, nullptr);
  const std::vector<double> *inputs[] = {&kLoadings, &second};
  for (int g = 0; g < 2; ++g) {
    const ResultPlanes &planes = model.planes(g);
    // Rotated slopes have one plane of J F values, without standard errors or p-values.
    const std::vector<double> got(planes.rotated_slopes, planes.rotated_slopes + J * 2);
    // The criterion is flat near its maximum, so the solver's stopping rule leaves the
    // loadings a few 1e-6 from the exact optimum.
    EXPECT_LT(loading_distance(got, kaiser_varimax(*inputs[g], J), J), 2e-5) << "group " << g + 1;
    // An orthogonal rotation leaves the factor covariance as it was laid out.
    EXPECT_DOUBLE_EQ(planes.rotated_covariances[0], 1.0);
    // The packed entries 1, 0, 1 form an identity matrix. They are not the model's covariance
    // estimates, the first of which is 0.625 in group 1.
    EXPECT_DOUBLE_EQ(planes.rotated_covariances[1], 0.0);
    EXPECT_DOUBLE_EQ(planes.rotated_covariances[2], 1.0);
  }
  export_latent_results(&model.instance);
  void *pointer = nullptr;
  ASSERT_EQ(get_info(&model.instance, INFO_ROTATED_SLOPES, &pointer, nullptr, 0), 0);
  const auto *exported = static_cast<const double *>(pointer);
  // With a single plane per group, group 2 starts at J F = 12 in the rotated export, not at 3 J F
  // as in the unrotated one.
  for (int g = 0; g < 2; ++g)
    for (int e = 0; e < J * 2; ++e) EXPECT_EQ(exported[g * J * 2 + e], model.planes(g).rotated_slopes[e]);
  ASSERT_EQ(get_info(&model.instance, INFO_ROTATED_FACTOR_COV, &pointer, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(static_cast<const double *>(pointer)[3 + 2], 1.0);
}

// ---- A solver that records what it is asked -------------------------------------

struct Recorder {
  // The value of created before a creation becomes that solver's index, starting at 0. A refused
  // creation does not count, and destroyed counts only calls that really freed a solver, so equal
  // totals mean that none was left over.
  int created = 0, destroyed = 0;
  bool refuse = false;          // create_factor_solver gives null
  int fail_solver = -1;         // the solver (by creation order) whose first run fails
  std::vector<int32_t> error_codes;
  // Descriptors and run options are kept as copies, so the tests can read them after rotate_slopes
  // has returned.
  std::vector<FactorSolverDescriptor> descriptors;
  std::vector<int> set_codes, get_codes;
  std::vector<FactorRotationOptions> runs;
  std::vector<double> input;
};

// The solver's entry points are plain functions without a context argument for the test, so they
// reach the current record through this pointer. It is set only while a RecordedRotation test
// runs.
Recorder *recorder = nullptr;

struct FakeSolver {
  // This must stay the first member: the callbacks get a FactorSolver pointer and cast it back to
  // FakeSolver, which relies on both having the same address.
  FactorSolver api;
  int index;
  int J = 0, F = 0;
};

// Takes the address of the handle and clears it, so a repeated call through the same handle
// returns 0 without freeing or counting again.
int fake_destroy(FactorSolver **solver) {
  if (solver == nullptr || *solver == nullptr) return 0;
  delete reinterpret_cast<FakeSolver *>(*solver);
  *solver = nullptr;
  ++recorder->destroyed;
  return 0;
}

int fake_run(FactorSolver *solver, const FactorRotationOptions *options) {
  // Recorded before the outcome is decided, so runs also holds the options of a failing run.
  recorder->runs.push_back(*options);
  return reinterpret_cast<FakeSolver *>(solver)->index == recorder->fail_solver ? LOADROT_NUMERICAL_FAILURE : 0;
}

int fake_set(FactorSolver *solver, int code, const void *value, int bytes) {
  auto *fake = reinterpret_cast<FakeSolver *>(solver);
  recorder->set_codes.push_back(code);
  if (code == LOADROT_ITEM_VARIABLES) std::memcpy(&fake->J, value, sizeof(int));
  if (code == LOADROT_ITEM_FACTORS) std::memcpy(&fake->F, value, sizeof(int));
  if (code == LOADROT_ITEM_INPUT_LOADINGS) {
    const auto *d = static_cast<const double *>(value);
    // The size arrives in bytes: 4 items by 2 factors come as 64 bytes and give 8 doubles. Each
    // new input replaces the one before, so only the last solver's loadings remain.
    recorder->input.assign(d, d + bytes / static_cast<int>(sizeof(double)));
  }
  return 0;
}

// Copies values out under a size protocol: size holds the buffer's capacity in bytes on entry and
// the needed length on return. Three 32-bit codes offered 4 bytes copy nothing, set size to 12 and
// return LOADROT_BUFFER_TOO_SMALL, so the caller can retry.
template <typename T>
int give(void *buffer, int *size, const std::vector<T> &values) {
  const int bytes = static_cast<int>(values.size() * sizeof(T));
  if (*size < bytes) {
    *size = bytes;
    return LOADROT_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, values.data(), bytes);
  *size = bytes;
  return 0;
}

int fake_get(FactorSolver *solver, int code, void *buffer, int *size, intptr_t, intptr_t) {
  auto *fake = reinterpret_cast<FakeSolver *>(solver);
  recorder->get_codes.push_back(code);
  // The dimensions come from earlier fake_set calls; without them both are 0 and the matrices come
  // out empty.
  const int J = fake->J, F = fake->F;
  switch (code) {
    case LOADROT_ITEM_LOADINGS: {
      std::vector<double> out(J * F);
      // The values tell which solver produced them: entry 3 is 103 from the first solver and 203
      // from the second.
      for (int e = 0; e < J * F; ++e) out[e] = 100.0 * (fake->index + 1) + e;
      return give(buffer, size, out);
    }
    case LOADROT_ITEM_FACTOR_CORRELATIONS: {
      // Even the diagonal gets 0.5 plus the index, so fetched correlations cannot be mistaken for
      // the identity left by an orthogonal rotation.
      std::vector<double> out(F * (F + 1) / 2, 0.5 + fake->index);
      return give(buffer, size, out);
    }
    case LOADROT_ITEM_ERROR_COUNT:
      return give(buffer, size, std::vector<int32_t>{static_cast<int32_t>(recorder->error_codes.size())});
    case LOADROT_ITEM_ERROR_CODES: return give(buffer, size, recorder->error_codes);
    default: return LOADROT_UNKNOWN_ITEM;
  }
}

FactorSolver *fake_create(LoadrotModule *, const FactorSolverDescriptor *descriptor, intptr_t) {
  // The request is recorded even when the creation is then refused.
  recorder->descriptors.push_back(*descriptor);
  if (recorder->refuse) return nullptr;
  auto *solver = new FakeSolver{};
  solver->api.destroy_factor_solver = fake_destroy;
  solver->api.run_factor_solver = fake_run;
  solver->api.get_item = fake_get;
  solver->api.set_item = fake_set;
  solver->index = recorder->created++;
  return &solver->api;
}

class RecordedRotation : public ::testing::Test {
 protected:
  void SetUp() override { recorder = &rec; }
  void TearDown() override { recorder = nullptr; }
  // The model rotates through the recording solver.
  void use_fake(LatentModel &model) { model.fx.state.loadrot = reinterpret_cast<ExtModule *>(&module); }

  Recorder rec;
  // The module is a fixture member and so outlives the models declared in the test bodies, whose
  // engine state points to it.
  LoadrotModule module{{nullptr, nullptr, nullptr}, fake_create};
};

constexpr uint32_t MSG_NOT_CONVERGED = 0x863ff8edu;
constexpr uint32_t MSG_INTERNAL = 0x863ff8ebu;

TEST_F(RecordedRotation, PromaxRunsTwiceAndFetchesTheFactorCorrelations) {
  LatentModel model(4, 2, 1, true);
  ASSERT_TRUE(model.allocated);
  use_fake(model);
  model.fx.model.rotation_method = 11;
  // The iteration limit and tolerance differ from the 1000 and 1e-9 that LatentModel sets, so the
  // checks below prove that the model's own settings reach the solver.
  model.fx.model.rotation_iterations = 77;
  model.fx.model.rotation_convergence = 1e-7;
  unpack_latent_results(&model.instance);
  ASSERT_EQ(rotate_slopes(&model.instance), 0);

  // Both runs share one solver, so there is one descriptor and the loadings are set once.
  ASSERT_EQ(rec.descriptors.size(), 1u);
  const FactorSolverDescriptor &d = rec.descriptors[0];
  EXPECT_EQ(d.options[0], 1);
  EXPECT_EQ(d.options[1], 0);
  EXPECT_EQ(d.input_kind, 1);
  EXPECT_EQ(d.variables, 4);
  EXPECT_EQ(d.factors, 2);
  // The descriptor has its own fixed tolerance; the model's 1e-7 travels in the run options
  // instead.
  EXPECT_EQ(d.convergence, 1e-10);
  EXPECT_EQ(d.singularity, 1e-16);
  EXPECT_EQ(rec.set_codes, (std::vector<int>{1, 2, 7, 9, 5}));
  const ResultPlanes &planes = model.planes(0);
  // The input is the estimate plane alone, 4 x 2 = 8 values, without the standard errors and
  // p-values behind it.
  EXPECT_EQ(rec.input, std::vector<double>(planes.slopes, planes.slopes + 8));

  ASSERT_EQ(rec.runs.size(), 2u);
  EXPECT_EQ(rec.runs[0].method, LOADROT_VARIMAX);
  EXPECT_EQ(rec.runs[0].switches[0], 1);
  EXPECT_EQ(rec.runs[0].switches[1], 1);
  EXPECT_EQ(rec.runs[0].switches[2], 0);
  EXPECT_EQ(rec.runs[0].max_iterations, 77);
  EXPECT_EQ(rec.runs[0].power, 3.0);
  EXPECT_EQ(rec.runs[0].convergence, 1e-7);
  EXPECT_TRUE(std::isnan(rec.runs[0].unused_a[0]) && std::isnan(rec.runs[0].unused_b[3]));
  EXPECT_EQ(rec.runs[1].method, LOADROT_PROMAX_TARGET);
  // The promax step runs a single iteration whatever limit the model sets, here 77.
  EXPECT_EQ(rec.runs[1].max_iterations, 1);
  EXPECT_EQ(rec.runs[1].power, 3.0);

  // The loadings and the factor correlations are fetched once each, and a successful rotation asks
  // for no error items.
  EXPECT_EQ(rec.get_codes, (std::vector<int>{4, 15}));
  for (int e = 0; e < 8; ++e) EXPECT_EQ(planes.rotated_slopes[e], 100.0 + e);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(planes.rotated_covariances[e], 0.5);
  EXPECT_EQ(rec.destroyed, rec.created);
}

TEST_F(RecordedRotation, MethodCodesAndObliqueFetches) {
  struct Case {
    int rotation, method;
    bool correlations;
  };
  // Each row pairs the model's rotation method with the solver's method code and says whether
  // factor correlations are fetched. The last row is a method with no code of its own: it still
  // runs, with method 0, and succeeds.
  const Case cases[] = {{1, 1, false},   {2, 2, false},   {3, 3, false},   {4, 4, false},  {5, 5, false},
                        {10, 25, false}, {20, 7, true},   {21, 8, true},   {22, 9, true},  {23, 10, true},
                        {24, 11, true},  {25, 12, true},  {26, 13, true},  {27, 14, true}, {99, 0, false}};
  for (const Case &c : cases) {
    // Assigning in place keeps the recorder pointer valid and sets created back to 0, so each
    // case's solver has index 0 and returns correlations of 0.5.
    rec = Recorder{};
    LatentModel model(3, 2, 1, true);
    ASSERT_TRUE(model.allocated);
    use_fake(model);
    model.fx.model.rotation_method = c.rotation;
    unpack_latent_results(&model.instance);
    EXPECT_EQ(rotate_slopes(&model.instance), 0) << c.rotation;
    ASSERT_EQ(rec.runs.size(), 1u) << c.rotation;
    EXPECT_EQ(rec.runs[0].method, c.method) << c.rotation;
    const bool fetched = std::count(rec.get_codes.begin(), rec.get_codes.end(), 15) > 0;
    EXPECT_EQ(fetched, c.correlations) << c.rotation;
    EXPECT_EQ(model.planes(0).rotated_covariances[1], c.correlations ? 0.5 : 0.0) << c.rotation;
  }
}

TEST_F(RecordedRotation, FailureInTheSecondGroupDropsAllRotatedOutput) {
  const int J = 3, F = 2;
  LatentModel model(J, F, 2, true);
  ASSERT_TRUE(model.allocated);
  use_fake(model);
  // Each group gets its own solver in group order, so index 1 is the second group's.
  rec.fail_solver = 1;
  rec.error_codes = {20, 999, -9999};
  unpack_latent_results(&model.instance);
  EXPECT_EQ(rotate_slopes(&model.instance), 1);
  EXPECT_EQ(model.fx.state.rotation_failed, 1);
  // Each known code is an error without arguments; an unknown code reports nothing.
  ASSERT_EQ(model.fx.messages.size(), 2u);
  EXPECT_EQ(model.fx.messages[0].id, MSG_NOT_CONVERGED);
  EXPECT_EQ(model.fx.messages[1].id, MSG_INTERNAL);
  for (const auto &m : model.fx.messages) EXPECT_EQ(m.severity, 4);
  // The failing solver is destroyed as well as the successful one.
  EXPECT_EQ(rec.destroyed, 2);
  EXPECT_EQ(model.fx.state.factor_solver, nullptr);
  // Group 1 keeps its rotation; group 2's rotated arrays are gone.
  EXPECT_EQ(model.planes(0).rotated_slopes[0], 100.0);
  EXPECT_EQ(model.planes(1).rotated_slopes, nullptr);
  EXPECT_EQ(model.planes(1).rotated_means, nullptr);
  EXPECT_EQ(model.planes(1).rotated_covariances, nullptr);

  // The export itself succeeds but leaves out every rotated result, including group 1's, whose
  // plane is still filled.
  EXPECT_EQ(export_latent_results(&model.instance), 0);
  void *pointer = nullptr;
  for (int code : {INFO_ROTATED_SLOPES, INFO_ROTATED_MEANS, INFO_ROTATED_FACTOR_COV})
    EXPECT_EQ(static_cast<uint32_t>(get_info(&model.instance, code, &pointer, nullptr, 0)), STATUS_NOT_AVAILABLE)
        << code;
  // The unrotated results stay whole.
  ASSERT_EQ(get_info(&model.instance, INFO_SLOPES, &pointer, nullptr, 0), 0);
  const auto *slopes = static_cast<const double *>(pointer);
  for (int g = 0; g < 2; ++g)
    for (int e = 0; e < J * F; ++e)
      EXPECT_DOUBLE_EQ(slopes[g * 3 * J * F + e], lattest::estimate_of(model.slopes[g][e]));
  // A later export still has nothing rotated: the failure is not forgotten.
  EXPECT_EQ(export_latent_results(&model.instance), 0);
  EXPECT_EQ(model.fx.state.exported.rotated_slopes, nullptr);
}

TEST_F(RecordedRotation, FailureInTheFirstGroupStopsTheRotation) {
  LatentModel model(3, 2, 2, true);
  ASSERT_TRUE(model.allocated);
  use_fake(model);
  rec.fail_solver = 0;
  rec.error_codes = {10, 31};
  unpack_latent_results(&model.instance);
  EXPECT_EQ(rotate_slopes(&model.instance), 1);
  // The second group never gets a solver once the first has failed.
  EXPECT_EQ(rec.created, 1);
  ASSERT_EQ(model.fx.messages.size(), 2u);
  EXPECT_EQ(model.fx.messages[0].id, 0x863ff8ecu);
  EXPECT_EQ(model.fx.messages[1].id, 0x863ff8f1u);
  EXPECT_EQ(model.planes(0).rotated_slopes, nullptr);
}

TEST_F(RecordedRotation, NoSolverIsAReportedFailure) {
  LatentModel model(3, 2, 1, true);
  ASSERT_TRUE(model.allocated);
  use_fake(model);
  // With no solver there are no error codes to fetch, so the single message comes from the
  // rotation step itself.
  rec.refuse = true;
  unpack_latent_results(&model.instance);
  EXPECT_EQ(rotate_slopes(&model.instance), 1);
  EXPECT_EQ(model.fx.state.rotation_failed, 1);
  ASSERT_EQ(model.fx.messages.size(), 1u);
  EXPECT_EQ(model.fx.messages[0].id, MSG_INTERNAL);
  EXPECT_EQ(model.fx.messages[0].severity, 4);
  export_latent_results(&model.instance);
  EXPECT_EQ(model.fx.state.exported.rotated_slopes, nullptr);
  // Only the rotated part is lost; the unrotated slopes are still exported.
  EXPECT_NE(model.fx.state.exported.slopes, nullptr);
}

}  // namespace
