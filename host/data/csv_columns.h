// The data records of a CSV file held as coded columns: per column the distinct
// field texts in order of first appearance and one code per record. Parsed in
// chunks on the thread pool; the result is the same for every thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/modules/code_tables.h"

namespace vekhost::data {

using vekhost::CodeColumn;
using vekhost::TextTable;

struct CsvColumn {
  TextTable texts;
  CodeColumn codes;
  // Over every field: whether each is a number or a missing value, and the
  // longest without its trailing blanks.
  bool all_numeric = true;
  std::size_t longest = 0;
};

struct CsvColumns {
  std::vector<CsvColumn> columns;
  std::size_t rows = 0;
  // False when some column has more distinct texts than are kept: then only the
  // columns' summaries are given, no texts or codes.
  bool coded = true;
};

// Parses the records of data[begin, size): every record must have `column_count`
// fields. False when the text is not well-formed CSV or a record has another
// field count; the caller reads the file again record by record to say where.
// Codes are kept while each column has at most `distinct_limit` texts.
bool parse_csv_columns(const char* data, std::size_t size, std::size_t begin, std::size_t column_count,
                       int threads, std::size_t distinct_limit, CsvColumns* out);

}  // namespace vekhost::data
