// UTF-8 well-formedness by the byte ranges of RFC 3629, section 4 (the second
// byte's range depends on the first, which excludes overlong forms, surrogates
// and code points above U+10FFFF).
#include "host/messages/utf8_check.h"

#include <cstdio>

namespace vekhost {
namespace {

constexpr unsigned char kContinuationLow = 0x80;
constexpr unsigned char kContinuationHigh = 0xBF;
constexpr char32_t kDelete = 0x7F;
constexpr char32_t kLastC1 = 0x9F;

struct Lead {
  std::size_t length;
  unsigned char second_low, second_high;  // the allowed range of the second byte
  char32_t bits;                          // the lead byte's payload
};

// Bytes 80 to BF, C0, C1 and F5 to FF start no character and give false. The narrowed second bytes
// mark exact limits: E0 A0 80 is U+0800, the first code point needing three bytes, ED 9F BF is
// U+D7FF, just below the surrogates, and F4 8F BF BF is U+10FFFF.
bool lead_of(unsigned char byte, Lead* lead) {
  if (byte >= 0xC2 && byte <= 0xDF) *lead = {2, kContinuationLow, kContinuationHigh, char32_t(byte & 0x1F)};
  else if (byte == 0xE0) *lead = {3, 0xA0, kContinuationHigh, 0};
  else if (byte == 0xED) *lead = {3, kContinuationLow, 0x9F, 0xD};
  else if (byte >= 0xE1 && byte <= 0xEF) *lead = {3, kContinuationLow, kContinuationHigh, char32_t(byte & 0x0F)};
  else if (byte == 0xF0) *lead = {4, 0x90, kContinuationHigh, 0};
  else if (byte >= 0xF1 && byte <= 0xF3) *lead = {4, kContinuationLow, kContinuationHigh, char32_t(byte & 0x07)};
  else if (byte == 0xF4) *lead = {4, kContinuationLow, 0x8F, 4};
  else return false;
  return true;
}

void append_hex(std::string& out, const char* form, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, form, value);
  out += text;
}

}  // namespace

Utf8Character first_utf8_character(std::string_view text) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) return {Utf8Character::Valid, 1, byte};
  Lead lead{};
  if (!lead_of(byte, &lead)) return {};
  char32_t code_point = lead.bits;
  for (std::size_t k = 1; k < lead.length; ++k) {
    // Reached only when all bytes so far were in range; a wrong byte before the end gives Invalid
    // instead.
    if (k >= text.size()) return {Utf8Character::Incomplete, text.size(), 0};
    const auto next = static_cast<unsigned char>(text[k]);
    const unsigned char low = k == 1 ? lead.second_low : kContinuationLow;
    const unsigned char high = k == 1 ? lead.second_high : kContinuationHigh;
    if (next < low || next > high) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {Utf8Character::Valid, lead.length, code_point};
}

bool is_unprintable_control(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= kDelete && c <= kLastC1);
}

std::string escape_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Character c = first_utf8_character(text.substr(i));
    // Only one byte is consumed, for Incomplete too, so a valid character after a broken sequence
    // survives: E2 82 41 becomes \xE2\x82A.
    if (c.kind != Utf8Character::Valid) {
      append_hex(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (is_unprintable_control(c.code_point))
      append_hex(out, c.code_point < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c.code_point));
    else
      out.append(text.substr(i, c.length));
    i += c.length;
  }
  return out;
}

}  // namespace vekhost
