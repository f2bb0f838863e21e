// The LR driver: parses the statements of a step one after another with the
// grammar's automaton, performs the semantic actions of each reduction in order,
// and after a syntax error reports it and goes on with the next statement.
#pragma once

#include <string>
#include <vector>

#include "host/parser/grammar_view.h"
#include "host/parser/lexer.h"
#include "host/parser/tree_builder.h"

namespace vekhost::parser {

class LrDriver {
 public:
  LrDriver(const GrammarView &grammar, Lexer &lexer, TreeBuilder &builder, bool trace_syntax);
  // Parses every statement; returns the number of statements with errors.
  int parse_all();

 private:
  bool parse_statement();  // false when the statement had a syntax or lexical error
  Token fetch(const std::vector<int> &stack);
  bool accepts(std::vector<int> stack, int terminal) const;
  void reduce(std::vector<int> &stack, int production, const Token &at);
  void report_syntax_error(const std::vector<int> &stack, const Token &found);
  void report_lexical_error(const Token &t);
  std::string describe_terminal(int terminal) const;
  void trace(const std::string &line) const;

  const GrammarView &g_;
  Lexer &lexer_;
  TreeBuilder &builder_;
  bool trace_;
};

}  // namespace vekhost::parser
