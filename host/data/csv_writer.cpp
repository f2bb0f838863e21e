// CSV field and record quoting.
#include "host/data/csv_writer.h"

namespace vekhost::data {

void append_csv_field(std::string& line, std::string_view text) {
  // A reader treats a comma, quote or line break in bare text as structure, so these force
  // quoting. An empty text stays bare.
  const bool needs_quotes = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                            (!text.empty() && (text.front() == ' ' || text.back() == ' ' ||
                                               text.front() == '\t' || text.back() == '\t'));
  if (!needs_quotes) {
    line.append(text);
    return;
  }
  line.push_back('"');
  for (const char c : text) {
    // Quotes inside are doubled: a"b is written as "a""b".
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

void append_csv_record(std::string& line, const std::vector<std::string>& fields) {
  // CsvReader skips empty lines, so without the quotes this record would vanish when read back.
  if (fields.size() == 1 && fields[0].empty()) {
    line.append("\"\"");
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line.push_back(',');
      append_csv_field(line, fields[i]);
    }
  }
  line.append("\r\n");
}

}  // namespace vekhost::data
