// Independent pieces of one computation split over the row-pass threads in
// contiguous ranges; each piece is computed the same way whichever thread takes it.
#pragma once

#include <cstddef>
#include <functional>

namespace vekhost::loadrot {

// Calls body(first, end) over consecutive ranges covering [0, count), at most one
// range per pass thread and none shorter than min_per_range (but the last); runs
// everything on the calling thread when threads cannot be had.
void for_each_range(std::ptrdiff_t count, std::ptrdiff_t min_per_range,
                    const std::function<void(std::ptrdiff_t first, std::ptrdiff_t end)> &body);

}  // namespace vekhost::loadrot
