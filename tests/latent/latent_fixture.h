// A model for the latent-result tests: J items and F factors in one or several
// groups, every slope, mean and covariance entry numbered through a permutation of
// the parameter vector, whose estimates, standard errors and p-values are simple
// functions of the parameter number.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_state.h"
#include "engine/state/model_work_arrays.h"
#include "include/engine_interface.h"
#include "tests/starting_values/engine_fixture.h"

namespace lattest {

inline double estimate_of(int p) { return 0.25 + 0.125 * p; }
inline double std_error_of(int p) { return 0.01 * (p + 1); }
inline double p_value_of(int p) { return 0.001 * (p + 3); }

class LatentModel {
 public:
  // groups == 1: the single-group arrays of the model block.
  LatentModel(int items, int factors, int groups, bool rotate) : J(items), F(factors), G(groups) {
    fx.set_items(std::vector<int>(items, 2), factors);
    if (groups > 1) {
      std::vector<std::vector<std::vector<int>>> present(groups, std::vector<std::vector<int>>(items, {0, 1}));
      fx.set_groups(present);
    }
    fx.model.rotate = rotate ? 1 : 0;
    fx.model.rotation_method = 2;
    fx.model.rotation_iterations = 1000;
    fx.model.rotation_convergence = 1e-9;
    const int h = F * (F + 1) / 2;
    const int per_group = J * F + F + h;
    count = per_group * G;
    // Parameter numbers run backwards with a stride, so that no entry sits at its
    // own position in the vector.
    std::vector<int> numbers(count);
    for (int i = 0; i < count; ++i) numbers[i] = (count - 1 - i * 7 % count + count) % count;
    slopes.assign(G, {});
    means.assign(G, {});
    covs.assign(G, {});
    slope_rows.assign(G, {});
    int at = 0;
    for (int g = 0; g < G; ++g) {
      for (int e = 0; e < J * F; ++e) slopes[g].push_back(numbers[at++]);
      for (int e = 0; e < F; ++e) means[g].push_back(numbers[at++]);
      for (int e = 0; e < h; ++e) covs[g].push_back(numbers[at++]);
      for (int j = 0; j < J; ++j) slope_rows[g].push_back(slopes[g].data() + j * F);
    }
    estimates.resize(count);
    std_errors.resize(count);
    p_values.resize(count);
    for (int p = 0; p < count; ++p) {
      estimates[p] = estimate_of(p);
      std_errors[p] = std_error_of(p);
      p_values[p] = p_value_of(p);
    }
    ModelBlock &m = fx.model;
    if (G == 1) {
      m.parameter_numbers[KIND_SLOPE] = slopes[0].data();
      m.mean_parameter_index = means[0].data();
      m.cov_parameter_index = covs[0].data();
    } else {
      for (int g = 0; g < G; ++g) {
        fx.groups[g].slope_numbers = slope_rows[g].data();
        fx.groups[g].mean_numbers = means[g].data();
        fx.groups[g].cov_numbers = covs[g].data();
      }
    }
    m.parameter_count = count;
    m.free_parameter_count = count;
    ParamVectors &v = fx.state.param_vectors;
    v.count = v.free_count = count;
    v.estimates = estimates.data();
    v.std_errors = std_errors.data();
    v.p_values = p_values.data();
    allocated = allocate_model_work_arrays(&fx.state) == 0;
    instance.state = &fx.state;
  }

  ResultPlanes &planes(int g) { return G > 1 ? fx.state.groups[g].planes : fx.state.planes; }

  // Loadings written as the slope estimates of group g (item-major).
  void set_loadings(int g, const std::vector<double> &loadings) {
    for (int e = 0; e < J * F; ++e) estimates[slopes[g][e]] = loadings[e];
  }

  int J, F, G, count = 0;
  bool allocated = false;
  svtest::EngineFixture fx;
  EngineInstance instance{};
  std::vector<std::vector<int32_t>> slopes, means, covs;
  std::vector<std::vector<int32_t *>> slope_rows;
  std::vector<double> estimates, std_errors, p_values;
};

}  // namespace lattest
