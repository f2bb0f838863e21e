// Numbers of the statement parser's messages in host catalogue 129
// (host/messages/catalogue/129-parser.msg).
#pragma once

#include "platform/host_services.h"

namespace vekhost::parser {

enum ParserMessage {
  MSG_SYNTAX_ERROR = 1,         // line, column, token found, what was expected
  MSG_UNEXPECTED_CHARACTER = 2, // line, column, the character
  MSG_UNTERMINATED_TEXT = 3,    // line, column
  MSG_BAD_LITERAL = 4,          // line, column, the literal
  MSG_NAME_TOO_LONG = 5,        // line, column, the name, the limit
  MSG_OUT_OF_RANGE = 6,         // line, column, option, value, low, high
  MSG_BELOW_MINIMUM = 7,        // line, column, option, value, low
  MSG_UNKNOWN_VARIABLE = 8,     // line, column, variable, data set
  MSG_NOT_A_RANGE = 9,          // line, column, first name, second name
  MSG_RANGE_REVERSED = 10,      // line, column, first name, second name
  MSG_POSITION_REVERSED = 11,   // line, column, first name, second name, data set
  MSG_NO_PREFIX_MATCH = 12,     // line, column, prefix, data set
  MSG_NO_VARIABLE_OF_TYPE = 13, // line, column, type word, data set
  MSG_NO_DATA_SET = 14,         // line, column
  MSG_NUMBER_RANGE_REVERSED = 15, // line, column, first, last
  MSG_PROC_NOT_FIRST = 16,      // line, column, statement keyword
  MSG_PROC_FAILED = 17,         // none: later statements are checked only
  MSG_DATA_SET_OPTIONS = 18,    // data set name
  MSG_BY_REFUSED = 19,          // line, column
  MSG_INTERNAL = 20,            // text
  MSG_NO_STATEMENTS = 21,       // none
  MSG_TYPE_IN_RANGE = 22,       // line, column, type word, first name, second name, data set
  MSG_SECOND_PROC = 23,         // line, column
  MSG_NUMBER_TOO_LARGE = 24,    // line, column, the number as typed
  MSG_REGISTRATION_FAILED = 54  // a parser routine could not be registered
};

}  // namespace vekhost::parser
