# Item fit: the MAP-score groups, the chi-square statistics of the two-category
# items and their ItemFit tables.
list(APPEND VEK_ENGINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/item_fit_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_fit_table.cpp)
