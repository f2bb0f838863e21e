// What the OUT= tests share: a vek run in a fresh directory, and the data sets it
// wrote read back as tables of text.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/vek_fixture.h"

namespace outtest {

struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  int column(const std::string &name) const {
    for (size_t c = 0; c < header.size(); ++c)
      if (header[c] == name) return static_cast<int>(c);
    return -1;
  }
  double number(size_t row, const std::string &name) const {
    const std::string &text = rows[row][column(name)];
    return text == "." ? NAN : std::stod(text);
  }
};

// The data sets here hold no quoted fields.
inline Table read_csv(const std::string &path) {
  Table table;
  std::ifstream in(path);
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // RFC 4180 line ends
    std::vector<std::string> fields;
    std::stringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    if (first)
      table.header = fields;
    else
      table.rows.push_back(fields);
  }
  return table;
}

class OutDataSet : public VekProgram {
 protected:
  void write_lsat6() {
    std::ifstream in(std::string(VEK_SOURCE_DIR) + "/examples/data/lsat6.csv");
    std::stringstream data;
    data << in.rdbuf();
    write("lsat6.csv", data.str());
  }
  Table out(const std::string &name) { return read_csv(directory_ + "/" + name + ".csv"); }
  bool exists(const std::string &name) { return std::ifstream(directory_ + "/" + name + ".csv").good(); }
};

}  // namespace outtest
