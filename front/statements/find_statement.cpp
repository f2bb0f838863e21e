/* find_statement: the first statement node from a given one whose keyword equals
   an 8-byte blank-padded keyword, byte for byte. */
#include "front/statements/find_statement.h"

#include <cstring>


int find_statement(const char *keyword, StatementNode *first, StatementNode **node) {
  for (StatementNode *at = first; at != nullptr; at = at->next) {
    if (std::memcmp(at->keyword, keyword, sizeof at->keyword) == 0) {
      *node = at;
      return 1;
    }
  }
  return 0;
}
