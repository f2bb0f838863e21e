// The host's statement parser as services: what the program hands it (the step's
// statements, where data sets come from), the table-31 services and 0/76, and the
// lifetime of the parse results.
#pragma once

#include <string>

#include "host/parser/data_source.h"
#include "platform/statement_records.h"

namespace vekhost {
class ServiceTables;
void install_parser_services(ServiceTables &tables);
}  // namespace vekhost

namespace vekhost::parser {

// The statements of the running step, starting at the procedure's name (a leading
// PROC word is skipped); first_line and first_column place the text's first
// character in messages.
void set_statement_source(std::string text, int first_line = 1, int first_column = 1);
// Where data sets come from; null gives the host's data layer.
void set_data_source(DataSource *source);
// Frees every parse tree made so far (at the end of a step).
void release_parse_results();

// What host_parse_statements does: parses the statements with the grammar and
// leaves the root and the status in the context. Returns the status.
int parse_statements(const StatementGrammar &grammar, StatementContext &context, int debug_flags);

// Calls of the two parser routines that the procedure registered, made by each
// parse (routine b before the first statement, routine a after the last).
struct ParserRoutineCalls {
  int routine_a = 0;
  int routine_b = 0;
};
ParserRoutineCalls parser_routine_calls();

}  // namespace vekhost::parser
