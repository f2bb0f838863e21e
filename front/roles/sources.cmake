# Variable roles: the role lists from the statements or from an INMODEL= model
# data set, their checks, and the default items.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/role_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/role_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roles_from_statements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roles_from_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_items.cpp)
