# The fit: fit_model through minsolve or the EM cycles, the adaptive restarts and
# the adaptive update, the shared optimizer set-up, the derivative
# check, and the standard errors, thresholds and pattern fit statistics.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/adaptive_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adaptive_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/em_cycles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_statistics.cpp)
