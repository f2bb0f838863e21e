/* UTF-16 to UTF-8 conversion (RFC 3629 encoding of the code points that RFC 2781
   surrogate pairs give) and cutting UTF-8 text at a character boundary. */
#include "host/modules/utf8_text.h"

namespace vekhost {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The lead byte carries the top bits and tells the sequence length, and each following byte
// carries six bits. U+20AC takes the three-byte branch and gives E2 82 AC. The function tests
// neither surrogates nor the upper limit; utf16_to_utf8 passes only values that fit.
void append_code_point(std::string &out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16_to_utf8(const char16_t *text, std::size_t length) {
  std::string out;
  if (!text) return out;
  // One byte per unit is the least the result can need; text beyond ASCII makes the string grow
  // further.
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t u = text[i];
    // The length test comes before the look at the next unit, so a high surrogate in last place is
    // replaced without reading past the end.
    if (is_high_surrogate(u) && i + 1 < length && is_low_surrogate(text[i + 1])) {
      // Each half gives ten bits above 0x10000: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
      // U+1F600. The extra step of i then skips the low half, which would otherwise be taken for
      // an unpaired one.
      append_code_point(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
      append_code_point(out, REPLACEMENT);
    } else {
      append_code_point(out, u);
    }
  }
  return out;
}

std::size_t utf16_length(const char16_t *text) {
  std::size_t n = 0;
  if (text)
    while (text[n] != 0) ++n;
  return n;
}

std::size_t utf8_cut(const std::string &text, std::size_t limit) {
  // Past this test limit is below the size, so text[cut] is a real byte. For the bytes 61 E2 82 AC
  // and a limit of 3, cut goes back from AC over 82 to E2 and the result is 1.
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  // Back up over continuation bytes (10xxxxxx) to the start of the split character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace vekhost
