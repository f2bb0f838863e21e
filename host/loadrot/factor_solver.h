// The FactorSolver record of the loadrot module: inputs and results behind the C
// operation table, with every C++ exception stopped at the operation's entry.
#pragma once

#include "platform/mod_loadrot.h"

namespace vekhost::loadrot {

// Returns a solver for the descriptor, or null for an unusable descriptor or when
// memory ran out.
FactorSolver *create_factor_solver(const FactorSolverDescriptor *descriptor);

}  // namespace vekhost::loadrot
