// Variable-list elements resolved against a data set's variables (names, numbered
// and positional ranges, prefixes, all variables of a type) and numbered name
// ranges of name lists.
#pragma once

#include <string>
#include <vector>

#include "host/parser/data_source.h"

namespace vekhost::parser {

struct NameRef {
  std::string text;
  int line = 0;
  int column = 0;
};

enum VariableForm {
  VAR_FORM_NAME = 1,
  VAR_FORM_NUMBERED = 2,        // a1-a10
  VAR_FORM_POSITIONAL = 3,      // a--b
  VAR_FORM_NUMERIC_RANGE = 4,   // a-NUMERIC-b
  VAR_FORM_CHARACTER_RANGE = 5, // a-CHARACTER-b
  VAR_FORM_PREFIX = 6,          // a:
  VAR_FORM_ALL_NUMERIC = 7,
  VAR_FORM_ALL_CHARACTER = 8,
  VAR_FORM_ALL = 9
};

bool same_name(std::string_view a, std::string_view b);

// The names first..last of a numbered range ("x1"-"x3", "q08"-"q11"); false after
// logging when the two do not form a range or the range runs backwards.
bool expand_numbered_range(const NameRef &first, const NameRef &last, std::vector<std::string> *names);

// Appends the variable numbers (1-based) that one element names; false after
// logging what was wrong. `at` places messages for the forms without a name.
bool resolve_variable_element(int form, const std::vector<NameRef> &names, const NameRef &at,
                              const std::vector<VariableEntry> &variables, const std::string &data_set,
                              std::vector<int> *numbers);

}  // namespace vekhost::parser
