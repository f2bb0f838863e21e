# Numerics of no engine state: the Gauss-Hermite rule, the product grid, automatic
# point choice, densities, packed Cholesky, starting slopes from a factor extraction
# and the sort that carries an index.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/densities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factor_extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gauss_hermite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/initial_loadings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packed_cholesky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quadrature_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sort_with_index.cpp)
