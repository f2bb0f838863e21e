/* run_host_parser: has the host parse the step's statements with the grammar. */
#ifndef VEK_FRONT_STATEMENTS_HOST_PARSER_RUN_H
#define VEK_FRONT_STATEMENTS_HOST_PARSER_RUN_H

struct StatementGrammar;

int run_host_parser(StatementGrammar *grammar, void *argument);

#endif
