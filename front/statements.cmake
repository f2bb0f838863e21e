# Statement grammar and parsing: the context, the grammar record handed to the
# host, and the tables lalrgen generates from the grammar source at build time.
set(VEK_STATEMENT_GRAMMAR_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/statement_grammar.grammar)
set(VEK_STATEMENT_GRAMMAR_TABLES ${CMAKE_CURRENT_BINARY_DIR}/statement_grammar_tables.cpp)
add_custom_command(
  OUTPUT ${VEK_STATEMENT_GRAMMAR_TABLES}
  COMMAND lalrgen ${VEK_STATEMENT_GRAMMAR_SOURCE} ${VEK_STATEMENT_GRAMMAR_TABLES} statement_grammar_template
  DEPENDS lalrgen ${VEK_STATEMENT_GRAMMAR_SOURCE}
  COMMENT "Generating the statement grammar tables"
  VERBATIM)
list(APPEND VEK_FRONT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/statement_context.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/statement_grammar.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/host_parser_run.cpp
  ${VEK_STATEMENT_GRAMMAR_TABLES})
