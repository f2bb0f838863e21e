// Schema sidecar in JSON:
//   {"label": "...", "variables": [{"name": "x", "type": "numeric", "length": 8,
//    "label": "...", "format": {"name": "BEST", "width": 12, "decimals": 0}}]}
#include "host/data/schema.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vekhost::data {
namespace {

using nlohmann::json;

bool read_variable(const json& item, std::size_t index, Variable& variable, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = "variable " + std::to_string(index + 1) + ": " + what;
    return false;
  };
  if (!item.is_object()) return fail("not an object");
  if (!item.contains("name") || !item["name"].is_string()) return fail("no name");
  variable.name = item["name"].get<std::string>();
  if (!valid_name(variable.name, kMaxNameLength)) return fail("\"" + variable.name + "\" is not a valid name");
  const std::string type = item.value("type", std::string("numeric"));
  if (type == "numeric") {
    variable.type = HOST_VAR_NUMERIC;
  } else if (type == "character") {
    variable.type = HOST_VAR_CHARACTER;
  } else {
    return fail("type \"" + type + "\" is neither numeric nor character");
  }
  if (item.contains("length")) {
    if (!item["length"].is_number_integer()) return fail("the length is not an integer");
    variable.length = item["length"].get<int>();
  } else {
    variable.length = variable.numeric() ? kNumericLength : 1;
  }
  if (variable.numeric() && variable.length != kNumericLength) return fail("a numeric length must be 8");
  if (!variable.numeric() && (variable.length < 1 || variable.length > kMaxCharacterLength)) {
    return fail("a character length must lie between 1 and 32767");
  }
  if (item.contains("label")) {
    if (!item["label"].is_string()) return fail("the label is not a text");
    variable.label = item["label"].get<std::string>();
  }
  if (item.contains("format")) {
    const json& format = item["format"];
    if (!format.is_object()) return fail("the format is not an object");
    variable.format.name = format.value("name", std::string());
    variable.format.width = format.value("width", 0);
    variable.format.decimals = format.value("decimals", 0);
    if (variable.format.width < 0 || variable.format.width > 32767 || variable.format.decimals < 0 ||
        variable.format.decimals > 32767) {
      return fail("the format width or decimals are out of range");
    }
  }
  return true;
}

}  // namespace

std::optional<Schema> parse_schema(const std::string& text, std::string* error) {
  try {
    const json document = json::parse(text);
    if (!document.is_object()) {
      if (error) *error = "the schema is not a JSON object";
      return std::nullopt;
    }
    Schema schema;
    if (document.contains("label")) {
      if (!document["label"].is_string()) {
        if (error) *error = "the data set label is not a text";
        return std::nullopt;
      }
      schema.label = document["label"].get<std::string>();
    }
    if (!document.contains("variables") || !document["variables"].is_array()) {
      if (error) *error = "the schema has no list of variables";
      return std::nullopt;
    }
    const json& variables = document["variables"];
    for (std::size_t i = 0; i < variables.size(); ++i) {
      Variable variable;
      if (!read_variable(variables[i], i, variable, error)) return std::nullopt;
      for (const Variable& earlier : schema.variables) {
        if (names_equal(earlier.name, variable.name)) {
          if (error) *error = "variable " + variable.name + " is listed twice";
          return std::nullopt;
        }
      }
      schema.variables.push_back(std::move(variable));
    }
    return schema;
  } catch (const json::exception& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

std::optional<Schema> read_schema(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "the file cannot be opened";
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_schema(text.str(), error);
}

std::string schema_text(const Schema& schema) {
  json document = json::object();
  document["label"] = schema.label;
  json variables = json::array();
  for (const Variable& variable : schema.variables) {
    json item = json::object();
    item["name"] = variable.name;
    item["type"] = variable.numeric() ? "numeric" : "character";
    item["length"] = variable.length;
    if (!variable.label.empty()) item["label"] = variable.label;
    if (!variable.format.empty()) {
      item["format"] = {{"name", variable.format.name},
                        {"width", variable.format.width},
                        {"decimals", variable.format.decimals}};
    }
    variables.push_back(std::move(item));
  }
  document["variables"] = std::move(variables);
  // Labels may hold any bytes; invalid UTF-8 is replaced rather than failing the write.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace vekhost::data
