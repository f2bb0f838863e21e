// Values as a listing shows them: numbers through their format (BEST, F, E; the
// default is BEST12), missing values as "." or their letter, texts trimmed.
#pragma once

#include <string>

#include "host/data/variable.h"

namespace vekhost::data {

// The formatted value without leading or trailing blanks.
std::string display_value(const Variable& variable, const Cell& cell);

// The formatted value in a field of `width` bytes: numbers right-aligned, texts
// left-aligned, blank-padded (the form a formatted binding receives).
std::string formatted_field(const Variable& variable, const Cell& cell, int width);

}  // namespace vekhost::data
