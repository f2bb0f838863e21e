// CSV output: RFC 4180 quoting of one field and of a record; the file itself is an
// AtomicFile, renamed over its target only when complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/kernel/atomic_file.h"

namespace vekhost::data {

// Quotes a field when it holds a comma, a quote, a line break or leading or
// trailing blanks (which a reader would otherwise keep but a person would miss).
void append_csv_field(std::string& line, std::string_view text);

// Appends one record: the fields joined by commas, ended by CRLF. A record of one
// empty field is written as "" so that it is not an empty line.
void append_csv_record(std::string& line, const std::vector<std::string>& fields);

}  // namespace vekhost::data
