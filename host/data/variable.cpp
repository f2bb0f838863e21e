// Variable descriptions and the name helpers the data layer shares.
#include "host/data/variable.h"

namespace vekhost::data {
namespace {
// Only ASCII letters change, whatever the locale, so bytes above 127 pass through untouched.
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

int Variable::formatted_width() const {
  if (format.width > 0) return format.width;
  return numeric() ? kDefaultNumericFormatWidth : length;
}

void Variable::refresh_info(int number) {
  // Clearing first leaves any field not set below at zero instead of at a value from an earlier
  // refresh.
  info = HostVarInfo{};
  info.length = length;
  info.name_length = static_cast<int>(name.size());
  info.label_length = static_cast<int>(label.size());
  info.type = type;
  // The pointers borrow the strings' own buffers, so after a Variable is copied, moved or given a
  // new name, label or format, info must be refreshed before it is read again.
  info.name = name.c_str();
  info.label = label.c_str();
  info.storage_length = length;
  info.format_width = static_cast<int16_t>(format.width);
  info.format_decimals = static_cast<int16_t>(format.decimals);
  info.format_name_length = static_cast<int16_t>(format.name.size());
  // Going through formatted_width() means that, without a format width, a number reports 12 and a
  // text of length 20 reports 20.
  info.formatted_length = static_cast<int16_t>(formatted_width());
  info.format_name = format.name.c_str();
  info.number = number;
}

bool names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_upper(a[i]) != to_upper(b[i])) return false;
  }
  return true;
}

std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_upper(c);
  return result;
}

std::string lower_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = to_lower(c);
  return result;
}

bool valid_name(std::string_view name, std::size_t max_length) {
  if (name.empty() || name.size() > max_length) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit is refused only at index 0: "x1" and "_1" pass, "1x" fails.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace vekhost::data
