/* find_statement: a statement node by its 8-byte keyword. */
#ifndef VEK_FRONT_STATEMENTS_FIND_STATEMENT_H
#define VEK_FRONT_STATEMENTS_FIND_STATEMENT_H

#include "platform/statement_records.h"

/* 1 and the first node from first on whose 8-byte keyword equals keyword. */
int find_statement(const char *keyword, StatementNode *first, StatementNode **node);

#endif
