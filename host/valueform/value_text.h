// Formatted texts of values, the one implementation behind every formatted value
// of the host: BESTw., w.d, Ew. and $w. (numbers default to BEST12.).
#pragma once

#include <string>
#include <string_view>

#include "platform/host_data.h"
#include "platform/mod_valueform.h"

namespace vekhost::valueform {

inline constexpr int kDefaultNumericWidth = 12;
inline constexpr int kMaxNumericWidth = 32;
inline constexpr int kMinExponentWidth = 7;

struct FormatSpec {
  int kind = VALUE_FORMAT_BEST;
  int width = kDefaultNumericWidth;
  int decimals = 0;
};

// The format of a variable from its description. False when the host does not know
// the format name, the width is out of range or the format does not suit the
// variable's type; `why` then says which.
bool resolve_format(const HostVarInfo &info, FormatSpec *spec, std::string *why);
bool resolve_format(std::string_view name, int width, int decimals, int type, int length, FormatSpec *spec,
                    std::string *why);

// Texts without padding.
std::string best_text(double value, int width);
std::string fixed_text(double value, int width, int decimals);
std::string exponent_text(double value, int width);
std::string missing_text(double value);  // ".", "_" or the letter of a special missing value
std::string number_text(const FormatSpec &spec, double value);
// The first `width` bytes of a stored text, trailing blanks removed.
std::string character_text(const FormatSpec &spec, std::string_view stored);

// The text in a field of the format's width: numbers right-aligned, texts
// left-aligned, blank-padded.
std::string formatted_field(const FormatSpec &spec, int type, const void *value, int storage_length);

// A variable's value as its format shows it, for every host part that prints
// values (listings, BY headings, formatted bindings); a format the host does not
// know shows as the type's default. The text has no padding; the field is `width`
// bytes, numbers right-aligned.
std::string variable_text(const HostVarInfo &info, const void *value, int storage_length);
std::string variable_field(const HostVarInfo &info, const void *value, int storage_length, int width);

}  // namespace vekhost::valueform
