// Module record of loadrot (factor extraction and rotation): one per load, holding
// the solver factory.
#include "host/loadrot/loadrot_module.h"

#include <new>

#include "host/loadrot/factor_solver.h"

namespace vekhost {
namespace {

FactorSolver *create_factor_solver(LoadrotModule *module, const FactorSolverDescriptor *descriptor,
                                   intptr_t /*reserved*/) {
  if (!module) return nullptr;
  return loadrot::create_factor_solver(descriptor);
}

}  // namespace

ExtModule *create_loadrot_module(HostKernel * /*kernel*/) {
  LoadrotModule *module = new (std::nothrow) LoadrotModule{};
  if (!module) return nullptr;
  module->create_factor_solver = create_factor_solver;
  return reinterpret_cast<ExtModule *>(module);
}

void destroy_loadrot_module(ExtModule *module) {
  delete reinterpret_cast<LoadrotModule *>(module);
}

}  // namespace vekhost
