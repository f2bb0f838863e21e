# Statement processing: PROC options, variable roles, name and text helpers.
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/name_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parse_tree_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find_statement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_options_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_conflicts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plot_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slope_prior_use.cpp
  ${CMAKE_CURRENT_LIST_DIR}/role_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/role_checks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roles_from_statements.cpp
  ${CMAKE_CURRENT_LIST_DIR}/roles_from_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/default_items.cpp
)
