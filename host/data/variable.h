// One variable of a data set as the data layer keeps it, and one observation's
// values: a double per numeric variable, a blank-padded text per character one.
#pragma once

#include <string>
#include <vector>

#include "platform/host_data.h"

namespace vekhost::data {

inline constexpr int kMaxNameLength = 32;
inline constexpr int kMaxCharacterLength = 32767;
inline constexpr int kNumericLength = 8;
inline constexpr int kDefaultNumericFormatWidth = 12;

struct Format {
  std::string name;  // "" when the variable has no format
  int width = 0;
  int decimals = 0;
  bool empty() const { return name.empty() && width == 0 && decimals == 0; }
};

struct Variable {
  std::string name;
  int type = HOST_VAR_NUMERIC;
  int length = kNumericLength;
  std::string label;
  Format format;
  HostVarInfo info{};  // filled by refresh_info(); pointers lead into this record

  bool numeric() const { return type == HOST_VAR_NUMERIC; }
  // Width of the formatted value: the format's width, else 12 for a number and
  // the length for a text.
  int formatted_width() const;
  void refresh_info(int number);
};

struct Cell {
  double number = 0;
  std::string text;  // blank-padded to the variable's length
};

using Row = std::vector<Cell>;

// Case-insensitive comparison of variable and member names (ASCII).
bool names_equal(std::string_view a, std::string_view b);
std::string upper_case(std::string_view text);
std::string lower_case(std::string_view text);
// A name: a letter or underscore, then letters, digits and underscores, at most
// max_length characters.
bool valid_name(std::string_view name, std::size_t max_length);

}  // namespace vekhost::data
