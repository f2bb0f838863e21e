// Reading a method's ObjectArg vector: a rule per property the method knows
// (allowed value types), checked before anything is built so a malformed call
// leaves no half-made object; properties a method does not know are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "host/output/object_records.h"
#include "host/output/templates.h"
#include "platform/host_objects.h"

namespace vekhost::output {

struct PropertyRule {
  int16_t property;
  std::array<int16_t, 4> types;  // unused slots are 0
};

// Type sets used by the rules.
inline constexpr std::array<int16_t, 4> kText = {ARG_TEXT, ARG_STRING, 0, 0};
inline constexpr std::array<int16_t, 4> kInt = {ARG_INT32, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kObject = {ARG_OBJECT, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kFlag = {ARG_BYTE_FLAG, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kAddress = {ARG_ADDRESS, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kLabels = {ARG_LABELS, ARG_LABELS_ALT, 0, 0};
inline constexpr std::array<int16_t, 4> kDoubles = {ARG_DOUBLE_ARRAY, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kHandles = {ARG_HANDLE_LIST, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kSlot = {ARG_HANDLE_SLOT, 0, 0, 0};
inline constexpr std::array<int16_t, 4> kVariableValue = {ARG_STRING, ARG_TEXT, ARG_INT32, ARG_DOUBLE};

// Property ids shared by several methods.
enum : int16_t {
  PROP_NAME = 138,
  PROP_NAMESPACE = 143,
  PROP_RECEIVES = 144,
  PROP_CLASS = 146,
  PROP_LABEL = 296,
  PROP_SECOND_LABEL = 310,
  PROP_VARIABLE_NAME = 311,
  PROP_VARIABLE_VALUE = 287,
  PROP_TEMPLATE = 339
};

class MethodArgs {
 public:
  MethodArgs(ObjectSystem &system, const char *method, int count, ObjectArg *args);

  // Checks the call's shape and every argument that has a rule; on failure
  // returns the status (already recorded as the system's last error).
  int32_t check(std::initializer_list<PropertyRule> rules);

  ObjectArg *first(int16_t property) const;
  std::vector<ObjectArg *> all(int16_t property) const;
  int count() const { return count_; }
  ObjectArg *at(int i) const { return &args_[i]; }

  int32_t missing(int16_t property);
  int32_t bad(int16_t property, const std::string &why);
  int32_t fail(int32_t status, const std::string &why);

  // Template-variable pairs (311 name, then 287 value) in order.
  int32_t read_variables(Variables *out);

 private:
  ObjectSystem &system_;
  const char *method_;
  int count_;
  ObjectArg *args_;
};

// Value readers; the argument's type was checked by its rule.
std::string arg_text(const ObjectArg &arg);        // ARG_TEXT or ARG_STRING; "" for null
bool arg_is_null_string(const ObjectArg &arg);     // ARG_STRING with a null handle
CellValue arg_value(const ObjectArg &arg);         // for variables and properties
std::optional<std::string> optional_text(const MethodArgs &args, int16_t property);
// A fixed-width text field in the caller's memory: up to its width or a NUL,
// trailing blanks dropped.
std::string fixed_width_text(const char *text, std::size_t width);

// The template that the template property names, when it is of one of the kinds;
// otherwise the call fails: property missing, "no <noun> '<path>'", or "names
// '<path>', which is not <kinds_text>".
int32_t read_template(MethodArgs &args, std::initializer_list<TemplateKind> kinds, const char *noun,
                      const char *kinds_text, const TableTemplate **found);
// The first of the template's title variables that is set and not empty.
std::optional<std::string> template_title(const TableTemplate &found, const Variables &variables);

}  // namespace vekhost::output
