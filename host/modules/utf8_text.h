// UTF-16 to UTF-8 conversion for the 8-bit copies that the table store keeps of
// names, titles, headers and text cells.
#pragma once

#include <cstddef>
#include <string>

namespace vekhost {

// Converts length code units; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const char16_t *text, std::size_t length);

// Units before the terminating zero; 0 for a null text.
std::size_t utf16_length(const char16_t *text);

// The largest byte count not above limit that ends on a UTF-8 character boundary.
std::size_t utf8_cut(const std::string &text, std::size_t limit);

}  // namespace vekhost
