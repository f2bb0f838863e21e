# Starting values: item-pair tables and polychoric correlations, starting slopes,
# the parameter vector, the quadrature grid of the state and the worker count of a pass.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/distinct_pair_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loadings_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_counts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_vector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pass_workers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polychoric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polychoric_matrices.cpp)
# The popcounts of the pair counts are vectorised at -O3.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pair_counts.cpp PROPERTIES COMPILE_OPTIONS "-O3")
