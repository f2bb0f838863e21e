# The statements: the context and the grammar record handed to the host with the
# tables lalrgen generates from the grammar source at build time, the parse-tree
# accessors, the PROC options with their conflicts, and the slope prior's use.
set(VEK_STATEMENT_GRAMMAR_SOURCE ${CMAKE_CURRENT_LIST_DIR}/statement_grammar.grammar)
set(VEK_STATEMENT_GRAMMAR_TABLES ${CMAKE_CURRENT_BINARY_DIR}/statement_grammar_tables.cpp)
add_custom_command(
  OUTPUT ${VEK_STATEMENT_GRAMMAR_TABLES}
  COMMAND lalrgen ${VEK_STATEMENT_GRAMMAR_SOURCE} ${VEK_STATEMENT_GRAMMAR_TABLES} statement_grammar_template
  DEPENDS lalrgen ${VEK_STATEMENT_GRAMMAR_SOURCE}
  COMMENT "Generating the statement grammar tables"
  VERBATIM)
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/statement_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/statement_grammar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_parser_run.cpp
  ${VEK_STATEMENT_GRAMMAR_TABLES}
  ${CMAKE_CURRENT_LIST_DIR}/parse_tree_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find_statement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_options_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/option_conflicts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plot_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/print_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slope_prior_use.cpp)
