// Numbers of the data layer's messages in host catalogue 153; the texts and
// their arguments are in host/messages/catalogue/153-data.msg.
#pragma once

namespace vekhost::data {

inline constexpr int kDataCatalogue = 153;

enum DataMessage {
  MSG_DATA_SET_NOT_FOUND = 1,      // name
  MSG_LIBREF_NOT_ASSIGNED = 2,     // libref, data-set name
  MSG_INVALID_DATA_SET_NAME = 3,   // name
  MSG_LIBRARY_DIRECTORY = 4,       // libref, directory, reason
  MSG_BY_GROUPS_OUT_OF_STEP = 5,   // issued by the procedure's BY synchronisation
  MSG_CSV_SYNTAX = 10,             // data set, line, column, what
  MSG_RAGGED_ROW = 11,             // data set, line, column, fields, header fields
  MSG_NOT_A_NUMBER = 12,           // data set, line, column, variable, value
  MSG_VALUE_TOO_LONG = 13,         // data set, line, column, variable, value length, length
  MSG_NO_HEADER = 14,              // data set
  MSG_BAD_HEADER_NAME = 15,        // data set, column, name, longest name, suggested name
  MSG_DUPLICATE_HEADER_NAME = 16,  // data set, column, name
  MSG_SCHEMA_INVALID = 17,         // schema file, data set, reason
  MSG_SCHEMA_MISMATCH = 18,        // schema file, data set, reason
  MSG_READ_FAILED = 19,            // data set, reason
  MSG_BY_ORDER = 20,               // data set, observation, values, previous observation, previous values
  MSG_BY_VARIABLE_MISSING = 21,    // data set, variable
  MSG_BY_VARIABLE_TWICE = 22,      // data set, variable
  MSG_WRITE_FAILED = 30,           // data set, reason
  MSG_OUTPUT_VARIABLE_TWICE = 31,  // data set, variable
  MSG_OUTPUT_DEFINITION = 32,      // data set, variable, reason
  MSG_OUTPUT_WRITTEN = 33,         // data set, observations, variables
  MSG_OUTPUT_NOT_REPLACED = 34,    // data set
  MSG_OUTPUT_OPEN_TWICE = 35,      // data set
  MSG_DATA_INTERNAL = 40,          // routine, what
  MSG_INPUT_IS_REPORT_FILE = 50,   // data set, file, option
  MSG_OUTPUT_IS_REPORT_FILE = 51,  // data set, file, option
  MSG_OUTPUT_IS_PROGRAM_FILE = 52, // data set, file
  MSG_OUTPUT_IS_INPUT = 53         // output data set, input data set
};

}  // namespace vekhost::data
