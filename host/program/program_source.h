// Splitting a program file into steps: each PROC statement with the statements that
// follow it, ended by RUN;, QUIT;, the next PROC or the end of the file.
#pragma once

#include <string>
#include <vector>

namespace vekhost::program {

struct ProgramStep {
  std::string procedure;   // upper case, e.g. "VEK"
  std::string statements;  // text after the procedure name's start up to the step's end
  int line = 1;            // line of the PROC keyword
  int statements_line = 1; // line and column where `statements` starts
  int statements_column = 1;
};

struct ProgramError {
  int line = 1;
  int column = 1;
  std::string text;
};

struct Program {
  std::vector<ProgramStep> steps;
  std::vector<ProgramError> errors;  // text outside any step, unterminated comments
};

Program split_program(const std::string &text);

}  // namespace vekhost::program
