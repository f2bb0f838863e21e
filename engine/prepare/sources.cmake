# Reading the data with pattern collapsing, item-pair tables and polychoric
# correlations, starting slopes and the parameter vector.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/read_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pattern_collapse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/distinct_pair_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_counts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pair_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polychoric.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polychoric_matrices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loadings_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_vector.cpp)
# Every observation passes through the records of the collapse, and the popcounts
# of the pair counts are vectorised: both get the optimisation of the hot paths.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pattern_collapse.cpp ${CMAKE_CURRENT_LIST_DIR}/pair_counts.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
