// Host memory pools: every block is zero-filled; destroying a pool frees every
// block still in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host_kernel.h"
#include "platform/host_vector.h"

namespace vekhost {

HostPool *create_host_pool(const std::string &name);

// Test mode for allocation failures: from this call on, pool creations and pool
// allocations are counted, and the one numbered `ordinal` (from 1) fails as if
// memory had run out; 0 only counts.
void fail_pool_allocation(std::int64_t ordinal);
// Pool creations and allocations since the last fail_pool_allocation.
std::int64_t pool_allocations_counted();
// Blocks alive in every pool of the process (for tests and leak checks).
std::size_t live_pool_blocks();
std::size_t live_pools();

// Allocators for the procedure's records outside pools; blocks are zero-filled.
HostAllocator *procedure_allocator();
HostAllocator *parser_allocator();
std::size_t live_allocator_blocks();
// Frees every block the parser allocator handed out and nobody freed (end of step).
void release_parser_blocks();

}  // namespace vekhost
