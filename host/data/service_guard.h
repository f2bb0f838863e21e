// Service entry guard: no exception crosses into the procedure; one that escapes
// the data layer is logged as an internal error and the service fails.
#pragma once

#include <exception>
#include <utility>

#include "host/data/data_set.h"

namespace vekhost::data {

template <typename Result, typename Body>
Result guarded(const char* routine, Result failure, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    log_internal(routine, e.what());
  } catch (...) {
    log_internal(routine, "unknown exception");
  }
  return failure;
}

}  // namespace vekhost::data
