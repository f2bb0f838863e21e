// Shared set-up of the loadrot tests: a module from the factory, a solver made with
// the descriptor the engine passes, and the engine's extraction options.
#pragma once

#include <cmath>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "host/loadrot/loadrot_module.h"
#include "platform/mod_loadrot.h"

inline std::vector<double> pack_lower(const Eigen::MatrixXd &m) {
  std::vector<double> packed;
  for (int i = 0; i < m.rows(); ++i)
    for (int j = 0; j <= i; ++j) packed.push_back(m(i, j));
  return packed;
}

// Extraction options as the engine fills them: 5; 1; 1, 0; 200; 0, 0; k; 0; two
// missing values; zeros.
inline FactorExtractionOptions engine_extraction_options(int factors) {
  FactorExtractionOptions options{};
  options.method = LOADROT_EXTRACT_PRINCIPAL_AXIS;
  options.prior_communalities = 1;
  options.switches[0] = 1;
  options.max_iterations = 200;
  options.factors = factors;
  options.convergence = NAN;
  options.singularity = NAN;
  return options;
}

class LoadrotTest : public testing::Test {
 protected:
  void SetUp() override {
    module_ = reinterpret_cast<LoadrotModule *>(vekhost::create_loadrot_module(nullptr));
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    if (solver_) {
      EXPECT_EQ(solver_->destroy_factor_solver(&solver_), LOADROT_OK);
    }
    EXPECT_EQ(solver_, nullptr);
    vekhost::destroy_loadrot_module(reinterpret_cast<ExtModule *>(module_));
  }

  // Descriptor as the engine fills it: 1, 0, 1; 1; n; k; R; 0; 0; 1e-10; 1e-16.
  void make_solver(const Eigen::MatrixXd &r, int factors) {
    packed_ = pack_lower(r);
    FactorSolverDescriptor descriptor{};
    descriptor.options[0] = 1;
    descriptor.options[2] = 1;
    descriptor.input_kind = 1;
    descriptor.variables = static_cast<int>(r.rows());
    descriptor.factors = factors;
    descriptor.matrix = packed_.data();
    descriptor.convergence = 1e-10;
    descriptor.singularity = 1e-16;
    solver_ = module_->create_factor_solver(module_, &descriptor, 0);
    ASSERT_NE(solver_, nullptr);
  }

  std::vector<double> get_doubles(int code, int count, int *status = nullptr) {
    std::vector<double> values(count, NAN);
    int size = count * static_cast<int>(sizeof(double));
    const int result = solver_->get_item(solver_, code, values.data(), &size, 0, 0);
    if (status) {
      *status = result;
    } else {
      EXPECT_EQ(result, LOADROT_OK) << "item " << code;
    }
    return values;
  }

  LoadrotModule *module_ = nullptr;
  FactorSolver *solver_ = nullptr;
  std::vector<double> packed_;
};
