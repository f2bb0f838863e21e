/* build_statement_grammar: a fresh StatementGrammar per run. */
#ifndef VEK_FRONT_STATEMENTS_STATEMENT_GRAMMAR_H
#define VEK_FRONT_STATEMENTS_STATEMENT_GRAMMAR_H

struct StatementGrammar;

StatementGrammar *build_statement_grammar(void);

#endif
