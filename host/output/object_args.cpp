// Argument checking and value reading for the output-object methods.
#include "host/output/object_args.h"

#include <algorithm>
#include <cstring>

#include "host/output/output_status.h"
#include "host/output/string_handles.h"

namespace vekhost::output {

// Reads the argument array a caller passes to an output method, once it has been tested against
// that method's rules. check must come first, since the readers go by an argument's type and copy
// from a counted text's address. The array and the method name are neither copied nor owned, so
// both must outlive this object. Failures pass through fail, which records them in the shared
// ObjectSystem and hands back the status to return.
MethodArgs::MethodArgs(ObjectSystem &system, const char *method, int count, ObjectArg *args)
    : system_(system), method_(method), count_(count), args_(args) {}

// Stops at the first bad argument. An argument whose property has no rule passes untested, and if
// two rules name one property, the first decides.
int32_t MethodArgs::check(std::initializer_list<PropertyRule> rules) {
  if (count_ < 0 || (count_ > 0 && args_ == nullptr))
    return fail(OUTPUT_BAD_ARGUMENT, "argument count " + std::to_string(count_) + " without an argument vector");
  for (int i = 0; i < count_; ++i) {
    const ObjectArg &arg = args_[i];
    for (const PropertyRule &rule : rules) {
      if (rule.property != arg.property) continue;
      bool allowed = false;
      // Unused slots are 0, so without the zero test an argument of type 0 would match the padding
      // of kInt and pass.
      for (int16_t type : rule.types) allowed = allowed || (type != 0 && type == arg.type);
      if (!allowed)
        return bad(arg.property, "has value type " + std::to_string(arg.type) + ", which it does not take");
      // Length 0 may come with a null address; length 3 with a null address is refused, because
      // arg_text would copy from it.
      if (arg.type == ARG_TEXT && (arg.value.counted.length < 0 ||
                                   (arg.value.counted.length > 0 && arg.value.counted.address == nullptr)))
        return bad(arg.property, "is a text with a negative length or no address");
      break;
    }
  }
  return OUTPUT_OK;
}

ObjectArg *MethodArgs::first(int16_t property) const {
  for (int i = 0; i < count_; ++i)
    if (args_[i].property == property) return &args_[i];
  return nullptr;
}

std::vector<ObjectArg *> MethodArgs::all(int16_t property) const {
  std::vector<ObjectArg *> found;
  for (int i = 0; i < count_; ++i)
    if (args_[i].property == property) found.push_back(&args_[i]);
  return found;
}

int32_t MethodArgs::fail(int32_t status, const std::string &why) {
  return system_.fail(status, std::string(method_) + ": " + why);
}

int32_t MethodArgs::missing(int16_t property) {
  return fail(OUTPUT_MISSING_ARGUMENT, "property " + std::to_string(property) + " is required");
}

int32_t MethodArgs::bad(int16_t property, const std::string &why) {
  return fail(OUTPUT_BAD_ARGUMENT, "property " + std::to_string(property) + " " + why);
}

// pending holds a name until its value arrives, so two names in a row, a value first or a name
// last all fail. Other properties in between are skipped.
int32_t MethodArgs::read_variables(Variables *out) {
  std::optional<std::string> pending;
  Variables read;
  for (int i = 0; i < count_; ++i) {
    const ObjectArg &arg = args_[i];
    if (arg.property == PROP_VARIABLE_NAME) {
      if (pending) return bad(PROP_VARIABLE_NAME, "names template variable '" + *pending + "' without a value");
      if (arg_is_null_string(arg)) return bad(PROP_VARIABLE_NAME, "is a null string handle");
      pending = arg_text(arg);
    } else if (arg.property == PROP_VARIABLE_VALUE) {
      if (!pending) return bad(PROP_VARIABLE_VALUE, "gives a value without a variable name (311) before it");
      read.set(*pending, arg_value(arg));
      pending.reset();
    }
  }
  if (pending) return bad(PROP_VARIABLE_NAME, "names template variable '" + *pending + "' without a value");
  // Copied only after the whole list has been read, so a failing call leaves out unchanged.
  for (const auto &[name, value] : read.all()) out->set(name, value);
  return OUTPUT_OK;
}

std::string arg_text(const ObjectArg &arg) {
  if (arg.type == ARG_STRING) return std::string(string_text(arg.value.string));
  if (arg.type == ARG_TEXT && arg.value.counted.length > 0)
    return std::string(static_cast<const char *>(arg.value.counted.address),
                       static_cast<std::size_t>(arg.value.counted.length));
  return {};
}

bool arg_is_null_string(const ObjectArg &arg) { return arg.type == ARG_STRING && arg.value.string == nullptr; }

CellValue arg_value(const ObjectArg &arg) {
  switch (arg.type) {
    case ARG_INT32: return arg.value.int32;
    case ARG_DOUBLE: return arg.value.real;
    case ARG_BYTE_FLAG: return static_cast<int32_t>(arg.value.flag.value);
    case ARG_TEXT: return arg_text(arg);
    case ARG_STRING:
      // A null handle becomes monostate while an empty counted text becomes an empty string, which
      // keeps the two distinct.
      if (arg.value.string == nullptr) return std::monostate{};
      return arg_text(arg);
    default: return std::monostate{};
  }
}

// An absent property and a null string handle both give nullopt; an empty counted text gives an
// empty string.
std::optional<std::string> optional_text(const MethodArgs &args, int16_t property) {
  const ObjectArg *arg = args.first(property);
  if (arg == nullptr || arg_is_null_string(*arg)) return std::nullopt;
  return arg_text(*arg);
}

std::string fixed_width_text(const char *text, std::size_t width) {
  std::size_t length = 0;
  while (length < width && text[length] != '\0') ++length;
  while (length > 0 && text[length - 1] == ' ') --length;
  return std::string(text, length);
}

int32_t read_template(MethodArgs &args, std::initializer_list<TemplateKind> kinds, const char *noun,
                      const char *kinds_text, const TableTemplate **found) {
  std::optional<std::string> path = optional_text(args, PROP_TEMPLATE);
  if (!path) return args.missing(PROP_TEMPLATE);
  const TableTemplate *named = find_template(*path);
  if (named == nullptr) return args.fail(OUTPUT_UNKNOWN_TEMPLATE, std::string("no ") + noun + " '" + *path + "'");
  if (std::find(kinds.begin(), kinds.end(), named->kind) == kinds.end())
    return args.bad(PROP_TEMPLATE, "names '" + *path + "', which is not " + kinds_text);
  *found = named;
  return OUTPUT_OK;
}

std::optional<std::string> template_title(const TableTemplate &found, const Variables &variables) {
  for (std::string_view variable : found.title_variables)
    if (std::optional<std::string> text = variables.text(variable); text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace vekhost::output
