/* The per-run StatementContext, parked in the step's slots, and what the parse
   leaves in it. */
#ifndef VEK_FRONT_STATEMENTS_STATEMENT_CONTEXT_H
#define VEK_FRONT_STATEMENTS_STATEMENT_CONTEXT_H

void create_statement_context(void);
void *statement_context_root(void);   /* the ParseTree root the parse left */
int statement_context_status(void);   /* the parse status (16 bits) */

#endif
