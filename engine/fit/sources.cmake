# The fit: the objective and its priors, the latent distributions it rebuilds,
# fit_model through minsolve or the EM cycles, the adaptive restarts and update, the
# quadrature grid of the state, the observed information, and the standard errors,
# thresholds and pattern fit statistics.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/objective.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_priors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/latent_rebuild.cpp
  ${CMAKE_CURRENT_LIST_DIR}/observed_information.cpp
  ${CMAKE_CURRENT_LIST_DIR}/optimizer_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adaptive_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adaptive_update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_runs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/em_cycles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fit_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_setup.cpp)
# The information pass goes over the rows as the likelihood passes do, with their
# optimisation.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/observed_information.cpp
  PROPERTIES COMPILE_OPTIONS "-O3;-fno-trapping-math;-fno-math-errno")
