// Schema sidecar in JSON:
//   {"label": "...", "variables": [{"name": "x", "type": "numeric", "length": 8,
//    "label": "...", "format": {"name": "BEST", "width": 12, "decimals": 0}}]}
#include "host/data/schema.h"

#include <nlohmann/json.hpp>

#include "host/kernel/regular_file.h"

namespace vekhost::data {
namespace {

using nlohmann::json;

// Turns schema text into a Schema and back. Reading runs from read_schema through parse_schema to
// read_variable, which fills one Variable per list entry with the help of the small number and
// text readers. The first fault ends the parse: its reason goes to error if the caller passed one,
// and no partial schema is returned. Writing leaves out empty variable labels, which the reader
// restores as empty.
constexpr long long kMaxFormatNumber = 32767;

// A whole number of the entry within [low, high]; compared before it is converted,
// so a value beyond the field (4294967304 for an int) is refused, not wrapped.
bool read_whole_number(const json& entry, const char* key, long long low, long long high, int* out) {
  // The key must exist, because the const operator[] does not cope with a missing one; callers
  // check with contains first.
  const json& value = entry[key];
  // The parser stores non-negative integers as unsigned, so 8 is handled here and -1 in the signed
  // branch below.
  if (value.is_number_unsigned()) {
    const unsigned long long number = value.get<unsigned long long>();
    // The bounds are tested for sign before the casts, since a negative bound would turn into a
    // huge unsigned number.
    if (high < 0 || number > static_cast<unsigned long long>(high) || (low > 0 && number < static_cast<unsigned long long>(low)))
      return false;
    *out = static_cast<int>(number);
    return true;
  }
  // A number written with a fraction, such as 8.0, is a floating value to the parser and is
  // refused, as is the text "8".
  if (!value.is_number_integer()) return false;
  const long long number = value.get<long long>();
  if (number < low || number > high) return false;
  *out = static_cast<int>(number);
  return true;
}

// A text member, or the fallback when the entry has none; false when it is no text.
bool read_text(const json& entry, const char* key, const std::string& fallback, std::string* out) {
  // Only an absent member takes the fallback; one that is present but null is no text and fails.
  if (!entry.contains(key)) {
    *out = fallback;
    return true;
  }
  if (!entry[key].is_string()) return false;
  *out = entry[key].get<std::string>();
  return true;
}

bool read_variable(const json& item, std::size_t index, Variable& variable, std::string* error) {
  // Once the entry's name is read, a failure names the variable.
  std::string who = "variable " + std::to_string(index + 1);
  // Captures who by reference, so the assignment after the name check changes the wording of later
  // failures. It returns false so that a check can report and leave in one statement.
  auto fail = [&](const std::string& what) {
    if (error) *error = who + ": " + what;
    return false;
  };
  if (!item.is_object()) return fail("not an object");
  if (!item.contains("name") || !item["name"].is_string()) return fail("no name");
  variable.name = item["name"].get<std::string>();
  if (!valid_name(variable.name, kMaxNameLength)) return fail("\"" + variable.name + "\" is not a valid name");
  who = "variable " + variable.name;
  std::string type;
  // An entry without a type is numeric. The comparison below is exact, so "Numeric" is refused.
  if (!read_text(item, "type", "numeric", &type)) return fail("the type is not a text");
  if (type == "numeric") {
    variable.type = HOST_VAR_NUMERIC;
  } else if (type == "character") {
    variable.type = HOST_VAR_CHARACTER;
  } else {
    return fail("type \"" + type + "\" is neither numeric nor character");
  }
  if (item.contains("length")) {
    // The type has to be settled by now, because numeric() picks the range. With both bounds at 8,
    // no other numeric length passes.
    if (variable.numeric() && !read_whole_number(item, "length", kNumericLength, kNumericLength, &variable.length))
      return fail("a numeric length must be 8");
    if (!variable.numeric() && !read_whole_number(item, "length", 1, kMaxCharacterLength, &variable.length))
      return fail("a character length must be a whole number from 1 to 32767");
  } else {
    // Without a length, a numeric variable gets 8 and a character variable a single byte.
    variable.length = variable.numeric() ? kNumericLength : 1;
  }
  if (!read_text(item, "label", "", &variable.label)) return fail("the label is not a text");
  if (item.contains("format")) {
    const json& format = item["format"];
    if (!format.is_object()) return fail("the format is not an object");
    if (!read_text(format, "name", "", &variable.format.name)) return fail("the format name is not a text");
    // Zeroed first because both members are optional: a format with only a name and width 12 ends
    // up with 12 and 0.
    variable.format.width = 0;
    variable.format.decimals = 0;
    if ((format.contains("width") && !read_whole_number(format, "width", 0, kMaxFormatNumber, &variable.format.width)) ||
        (format.contains("decimals") &&
         !read_whole_number(format, "decimals", 0, kMaxFormatNumber, &variable.format.decimals))) {
      return fail("the format width and decimals must be whole numbers from 0 to 32767");
    }
  }
  return true;
}

}  // namespace

std::optional<Schema> parse_schema(const std::string& text, std::string* error) {
  try {
    // Malformed text throws here, and the handler at the end turns it into an error message and
    // nullopt.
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
      // Each entry is checked against those already accepted, so a repeated name fails at its
      // second appearance.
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
  std::string text;
  if (!read_regular_file(path.string(), &text, error)) return std::nullopt;
  return parse_schema(text, error);
}

// The JSON object type keeps its keys sorted, so the members of an entry come out alphabetically
// whatever the order of the assignments. The variables are an array and keep column order.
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
