# The fit: fit_model through minsolve, the shared optimizer set-up, the derivative
# check, and the standard errors, thresholds and pattern fit statistics.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_statistics.cpp)
