// The schema sidecar NAME.schema.json beside a data set's CSV file: the data set
// label and, per variable, its name, type, length, label and format.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/data/variable.h"

namespace vekhost::data {

struct Schema {
  std::string label;
  std::vector<Variable> variables;  // in column order
};

// Reads a schema file; on a malformed file returns nullopt and explains why.
std::optional<Schema> read_schema(const std::filesystem::path& path, std::string* error);
std::optional<Schema> parse_schema(const std::string& text, std::string* error);
std::string schema_text(const Schema& schema);

}  // namespace vekhost::data
