// Journals of the kernel: put_text stores a finished line, put_message formats a
// catalogue message with its severity directive, format_message formats into a
// caller's UTF-16 buffer, and flush hands the waiting lines to the attached sink.
#include "host/kernel/journal.h"

#include <deque>
#include <new>

#include "host/messages/log.h"
#include "host/messages/messages.h"

namespace vekhost {
namespace {

// Owns its waiting lines, but only borrows the sink, which must stay valid for as long as the
// journal may be flushed.
struct HostJournal {
  Journal api;  // first, so the handle is the journal
  std::string name;
  std::deque<std::u16string> lines;
  JournalSink *sink = nullptr;
};

// Valid only for handles from create_host_journal(), since the cast relies on api sitting at the
// start of a HostJournal.
HostJournal *from(Journal *journal) { return reinterpret_cast<HostJournal *>(journal); }

// "%1z" error, "%2z" warning, "%3z" note: the directives the log understands.
const char16_t *severity_directive(int severity) {
  // Any severity outside 2 to 4 gets no directive, and drain_journal_to_log() then writes the line
  // as plain text.
  switch (severity) {
    case 4: return u"%1z";
    case 3: return u"%2z";
    case 2: return u"%3z";
    default: return u"";
  }
}

int put_text(Journal *journal, int, const char16_t *text, int length, va_list) {
  if (text == nullptr || length < 0) return -1;
  // The text is copied by its length, so the caller may reuse its buffer at once and needs no
  // closing NUL. It is stored as it stands, without formatting.
  from(journal)->lines.emplace_back(text, static_cast<size_t>(length));
  return 0;
}

int format_message(Journal *, uint32_t id, char16_t *buffer, int capacity, int *length, va_list args) {
  const std::u16string text = widen_bytes(format_catalogue_message(kJournalCatalogue, id, args, nullptr));
  const int units = static_cast<int>(text.size());
  // The length is reported before the buffer is checked, so a null buffer serves as a size query,
  // and a caller whose buffer is too small learns what it needs.
  if (length != nullptr) *length = units;
  if (buffer == nullptr) return 0;
  // Room for the closing NUL is required: a text of 10 units fails with a capacity of 10 and fits
  // with 11.
  if (capacity <= units) return -1;
  text.copy(buffer, text.size());
  buffer[units] = u'\0';
  return 0;
}

int put_message(Journal *journal, int severity, uint32_t id, va_list args) {
  std::u16string line = severity_directive(severity);
  line += widen_bytes(format_catalogue_message(kJournalCatalogue, id, args, nullptr));
  from(journal)->lines.push_back(std::move(line));
  return 0;
}

int has_text(Journal *journal) { return from(journal)->lines.empty() ? 0 : 1; }

int attach_sink(Journal *journal, int, int, JournalSink *sink, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  from(journal)->sink = sink;
  return 0;
}

int flush_journal(Journal *journal) {
  HostJournal *host = from(journal);
  // Without a usable sink the lines stay queued for a later flush or drain.
  if (host->sink == nullptr || host->sink->write_wide == nullptr) return -1;
  while (!host->lines.empty()) {
    // The line leaves the queue before the sink sees it, so a sink that puts new text into this
    // journal does not disturb the line being written; the loop picks up the addition.
    const std::u16string line = std::move(host->lines.front());
    host->lines.pop_front();
    host->sink->write_wide(host->sink, line.data(), static_cast<int>(line.size()), 0);
  }
  return 0;
}

}  // namespace

std::u16string widen_bytes(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  // The unsigned type prevents sign extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
  for (unsigned char byte : bytes) units.push_back(static_cast<char16_t>(byte));
  return units;
}

std::string narrow_units(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size());
  // Only the low byte survives. Text made by widen_bytes() comes back exactly, but a unit such as
  // 0x20AC shrinks to 0xAC.
  for (char16_t unit : units) bytes.push_back(static_cast<char>(unit & 0xFF));
  return bytes;
}

Journal *create_host_journal(const char *name) {
  auto *journal = new (std::nothrow) HostJournal;
  if (journal == nullptr) return nullptr;
  journal->api = Journal{put_text, format_message, put_message, has_text, attach_sink, flush_journal};
  journal->name = name != nullptr ? name : "";
  return &journal->api;
}

// Lines still waiting are dropped with the journal, so drain it first if they matter.
void destroy_host_journal(Journal *journal) { delete from(journal); }

void drain_journal_to_log(Journal *journal) {
  HostJournal *host = from(journal);
  while (!host->lines.empty()) {
    std::string line = narrow_units(host->lines.front());
    host->lines.pop_front();
    MessageLevel level = MessageLevel::Text;
    // Turns the directive back into a log level and strips it: "%2zLow space" is logged as the
    // warning "Low space". A character other than 1 or 2 in the middle gives a note.
    if (line.size() >= 3 && line[0] == '%' && line[2] == 'z') {
      level = line[1] == '1' ? MessageLevel::Error : line[1] == '2' ? MessageLevel::Warning : MessageLevel::Note;
      line.erase(0, 3);
    }
    log_line(level, line);
  }
}

}  // namespace vekhost
