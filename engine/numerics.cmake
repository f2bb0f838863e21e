# Engine numerics ahead of the fit: Gauss-Hermite rule, product grid, automatic point
# choice, densities, packed Cholesky and starting slopes from a factor extraction.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/densities.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factor_extraction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gauss_hermite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/initial_loadings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packed_cholesky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_choice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quadrature_grid.cpp)
