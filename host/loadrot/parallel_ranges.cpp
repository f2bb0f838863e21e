// Ranges of independent pieces on the thread pool of the row passes.
#include "host/loadrot/parallel_ranges.h"

#include <algorithm>

#include "host/modules/engine_modules.h"
#include "host/modules/thread_pool.h"

namespace vekhost::loadrot {
namespace {

struct Split {
  std::ptrdiff_t count;
  int ranges;
  const std::function<void(std::ptrdiff_t, std::ptrdiff_t)> *body;
};

// Neighbouring ranges compute their shared boundary alike, so they meet without gap or overlap:
// count 10 in 3 ranges gives [0, 3), [3, 6), [6, 10).
void run_range(void *argument, int index) {
  const Split &split = *static_cast<const Split *>(argument);
  (*split.body)(split.count * index / split.ranges, split.count * (index + 1) / split.ranges);
}

}  // namespace

void for_each_range(std::ptrdiff_t count, std::ptrdiff_t min_per_range,
                    const std::function<void(std::ptrdiff_t first, std::ptrdiff_t end)> &body) {
  if (count <= 0) return;
  // Rounding down keeps ranges from falling below the minimum: 200 pieces at 64 allow 3 ranges, of
  // 66 or 67.
  const std::ptrdiff_t by_size = std::max<std::ptrdiff_t>(1, count / std::max<std::ptrdiff_t>(min_per_range, 1));
  const int ranges = static_cast<int>(std::min<std::ptrdiff_t>(pass_threads(), by_size));
  Split split{count, ranges, &body};
  // A false return has to mean that no range ran: body then covers everything, and
  // reflect_trailing's in-place subtraction must not happen twice.
  if (ranges > 1 && !on_pool_thread() && run_on_pool(ranges, run_range, &split)) return;
  body(0, count);
}

}  // namespace vekhost::loadrot
