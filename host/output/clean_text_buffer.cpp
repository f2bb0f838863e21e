// The report's stream buffers: text cleaned to printable UTF-8 on its way out, and
// writing to a stdio file.
#include "host/output/clean_text_buffer.h"

#include "host/messages/utf8_check.h"

namespace vekhost::output {
namespace {
// Single characters (overflow) and blocks (xsputn) both go through pass, which copies good
// stretches to the target whole and puts the replacement character between them. pending_ links
// the calls: pass leaves an unfinished character there, and the next write or finish takes it up.
// The file buffer hands its bytes straight to stdio.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
}

// The destructor calls this too, so the target must outlive the buffer. A second call finds
// pending_ empty and only flushes.
void CleanTextBuffer::finish() {
  const std::string rest = std::move(pending_);
  pending_.clear();
  pass(rest, true);
  target_->pubsync();
}

bool CleanTextBuffer::pass(std::string_view text, bool at_end) {
  std::string held;
  // With E2 82 held and AC arriving, the joined bytes decode as one character. text then views
  // held, which therefore lives until the function returns.
  if (!pending_.empty()) {
    held = std::move(pending_);
    pending_.clear();
    held.append(text);
    text = held;
  }
  std::size_t run_start = 0, i = 0;
  auto flush_run = [&](std::size_t end) {
    const auto length = static_cast<std::streamsize>(end - run_start);
    return length == 0 || target_->sputn(text.data() + run_start, length) == length;
  };
  while (i < text.size()) {
    const Utf8Character c = first_utf8_character(text.substr(i));
    if (c.kind == Utf8Character::Incomplete && !at_end) {
      pending_.assign(text.substr(i));
      return flush_run(i);
    }
    if (c.kind == Utf8Character::Valid && !is_unprintable_control(c.code_point)) {
      i += c.length;
      continue;
    }
    if (!flush_run(i)) return false;
    if (target_->sputn(kReplacementCharacter.data(), kReplacementCharacter.size()) !=
        static_cast<std::streamsize>(kReplacementCharacter.size()))
      return false;
    // A bad byte is skipped alone, so decoding resumes at the very next one: E2 82 cut off at the
    // end gives two replacements.
    i += c.kind == Utf8Character::Valid ? c.length : 1;
    run_start = i;
  }
  return flush_run(i);
}

CleanTextBuffer::int_type CleanTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  return pass(std::string_view(&byte, 1), false) ? c : traits_type::eof();
}

std::streamsize CleanTextBuffer::xsputn(const char *text, std::streamsize count) {
  return pass(std::string_view(text, static_cast<std::size_t>(count)), false) ? count : 0;
}

// Bytes in pending_ stay held, since the rest of their character may still come.
int CleanTextBuffer::sync() { return target_->pubsync(); }

FileWriteBuffer::int_type FileWriteBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return std::fputc(traits_type::to_char_type(c), file_) == EOF ? traits_type::eof() : c;
}

std::streamsize FileWriteBuffer::xsputn(const char *text, std::streamsize count) {
  return static_cast<std::streamsize>(std::fwrite(text, 1, static_cast<std::size_t>(count), file_));
}

int FileWriteBuffer::sync() { return std::fflush(file_) == 0 ? 0 : -1; }

}  // namespace vekhost::output
