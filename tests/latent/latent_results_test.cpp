// The latent planes of one and two groups laid out from the parameter vector, their
// export buffers and what get_info hands out for them.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/instance/engine_info.h"
#include "engine/results/latent_results.h"
#include "include/missing_values.h"
#include "tests/latent/latent_fixture.h"

namespace {

using lattest::estimate_of;
using lattest::LatentModel;
using lattest::p_value_of;
using lattest::std_error_of;

// Missing results are stored as NaN, which compares unequal to everything, itself included, so
// they can be checked only with isnan.
bool is_missing(double x) { return std::isnan(x); }

// The three planes of a kind, each `size` long, against the parameter numbers.
void expect_planes(const double *planes, const std::vector<int32_t> &numbers, const char *what) {
  // The number of entries is also the stride between planes. For 3 items and 2 factors it is 6, so
  // the second slope has its estimate at 1, its standard error at 7 and its p-value at 13.
  const size_t size = numbers.size();
  for (size_t e = 0; e < size; ++e) {
    const int p = numbers[e];
    EXPECT_DOUBLE_EQ(planes[e], estimate_of(p)) << what << " estimate " << e;
    EXPECT_DOUBLE_EQ(planes[size + e], std_error_of(p)) << what << " standard error " << e;
    EXPECT_DOUBLE_EQ(planes[2 * size + e], p_value_of(p)) << what << " p-value " << e;
  }
}

// Asks get_info for a pointer into engine storage, with no buffer of its own. The result stays
// null unless get_info writes it, and the status is made unsigned to compare with
// STATUS_NOT_AVAILABLE.
void *info_pointer(LatentModel &model, int code, uint32_t *status) {
  void *pointer = nullptr;
  *status = static_cast<uint32_t>(get_info(&model.instance, code, &pointer, nullptr, 0));
  return pointer;
}

TEST(LatentResults, OneGroupPlanesFollowTheParameterNumbers) {
  LatentModel model(3, 2, 1, false);
  ASSERT_TRUE(model.allocated);
  // A fixed parameter carries what the standard-error step gave it.
  const int fixed = model.covs[0][1];
  // These changes must come before unpack_latent_results, which lays the planes out from the
  // vectors. Here covs[0][1] sits at position 9 of 11 and gets parameter number 10 - 63 % 11 = 2,
  // so its estimate stays 0.5.
  model.std_errors[fixed] = 0.0;
  model.p_values[fixed] = MISSING_STANDARD;
  EXPECT_EQ(unpack_latent_results(&model.instance), 0);
  const ResultPlanes &planes = model.planes(0);
  // Item-major slopes: entry j F + f is item j, factor f.
  for (int j = 0; j < 3; ++j)
    for (int f = 0; f < 2; ++f)
      EXPECT_DOUBLE_EQ(planes.slopes[j * 2 + f], estimate_of(model.slope_rows[0][j][f]));
  expect_planes(planes.slopes, model.slopes[0], "slopes");
  expect_planes(planes.means, model.means[0], "means");
  // The covariances are checked entry by entry because the fixed parameter no longer follows
  // std_error_of and p_value_of. With 3 packed entries per plane, its standard error is at 3 + 1
  // and its p-value at 6 + 1.
  EXPECT_DOUBLE_EQ(planes.covariances[0], estimate_of(model.covs[0][0]));
  EXPECT_DOUBLE_EQ(planes.covariances[1], estimate_of(fixed));
  EXPECT_DOUBLE_EQ(planes.covariances[3 + 1], 0.0);
  EXPECT_TRUE(is_missing(planes.covariances[6 + 1]));
  EXPECT_DOUBLE_EQ(planes.covariances[2 * 3 + 2], p_value_of(model.covs[0][2]));

  EXPECT_EQ(export_latent_results(&model.instance), 0);
  uint32_t status = 0;
  const auto *slopes = static_cast<const double *>(info_pointer(model, INFO_SLOPES, &status));
  ASSERT_EQ(status, 0u);
  expect_planes(slopes, model.slopes[0], "exported slopes");
  const auto *means = static_cast<const double *>(info_pointer(model, INFO_LATENT_MEANS, &status));
  ASSERT_EQ(status, 0u);
  expect_planes(means, model.means[0], "exported means");
  const auto *covs = static_cast<const double *>(info_pointer(model, INFO_LATENT_COV, &status));
  ASSERT_EQ(status, 0u);
  EXPECT_DOUBLE_EQ(covs[0], estimate_of(model.covs[0][0]));
  EXPECT_DOUBLE_EQ(covs[3 + 2], std_error_of(model.covs[0][2]));
  // No rotation asked: no rotated buffers.
  info_pointer(model, INFO_ROTATED_SLOPES, &status);
  EXPECT_EQ(status, STATUS_NOT_AVAILABLE);
}

TEST(LatentResults, PlanesWithoutStandardErrorsAreMissing) {
  // Starting values: only estimates exist.
  LatentModel model(2, 1, 1, false);
  ASSERT_TRUE(model.allocated);
  // The vectors are detached after the constructor has wired them and before unpacking, which must
  // then fill the other two planes with missing values and still deliver the estimates.
  model.fx.state.param_vectors.std_errors = nullptr;
  model.fx.state.param_vectors.p_values = nullptr;
  unpack_latent_results(&model.instance);
  const ResultPlanes &planes = model.planes(0);
  EXPECT_DOUBLE_EQ(planes.slopes[1], estimate_of(model.slopes[0][1]));
  EXPECT_TRUE(is_missing(planes.slopes[2 + 1]));
  EXPECT_TRUE(is_missing(planes.slopes[4 + 1]));
  EXPECT_DOUBLE_EQ(planes.covariances[0], estimate_of(model.covs[0][0]));
  // One factor has a single covariance entry, so index 1 is already its standard error.
  EXPECT_TRUE(is_missing(planes.covariances[1]));
}

TEST(LatentResults, TwoGroupsExportGroupAfterGroup) {
  const int J = 3, F = 2, h = 3;
  LatentModel model(J, F, 2, false);
  ASSERT_TRUE(model.allocated);
  unpack_latent_results(&model.instance);
  for (int g = 0; g < 2; ++g) {
    expect_planes(model.planes(g).slopes, model.slopes[g], "group slopes");
    expect_planes(model.planes(g).means, model.means[g], "group means");
    expect_planes(model.planes(g).covariances, model.covs[g], "group covariances");
  }
  export_latent_results(&model.instance);
  const ResultPlanes &out = model.fx.state.exported;
  // 6 J F slope doubles: group 1's estimate, standard-error and p-value planes, then group 2's.
  expect_planes(out.slopes, model.slopes[0], "group 1 exported slopes");
  // Each group takes three planes of 6 slopes, so group 2 starts at 18. Its first slope has
  // parameter number 10 and estimate 1.5, against number 21 and 2.875 in group 1.
  expect_planes(out.slopes + 3 * J * F, model.slopes[1], "group 2 exported slopes");
  expect_planes(out.means, model.means[0], "group 1 exported means");
  expect_planes(out.means + 3 * F, model.means[1], "group 2 exported means");
  expect_planes(out.covariances, model.covs[0], "group 1 exported covariances");
  expect_planes(out.covariances + 3 * h, model.covs[1], "group 2 exported covariances");
  // The second group's numbers differ from the first's, so a swap would show.
  EXPECT_NE(out.slopes[3 * J * F], out.slopes[0]);
}

TEST(LatentResults, ExportOverwritesEarlierResults) {
  LatentModel model(2, 2, 1, false);
  ASSERT_TRUE(model.allocated);
  unpack_latent_results(&model.instance);
  export_latent_results(&model.instance);
  // Every estimate is at least 0.25, so the change of sign alters each one and a stale plane or
  // buffer cannot pass.
  for (double &x : model.estimates) x = -x;
  unpack_latent_results(&model.instance);
  export_latent_results(&model.instance);
  // The pointer is read after the second export, so the check holds whether that call reuses the
  // buffer or replaces it.
  const double *slopes = model.fx.state.exported.slopes;
  for (int e = 0; e < 4; ++e) EXPECT_DOUBLE_EQ(slopes[e], -estimate_of(model.slopes[0][e]));
}

}  // namespace
