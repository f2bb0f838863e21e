/* print_journal: the engine journal's waiting lines into a host output file, in
   the session encoding. Journal text always reaches host_put_line as an argument
   of "%s", so a "%" in a name or a data value prints as itself; a line's leading
   severity directive ("%1z" error, "%2z" warning, "%3z" note) goes into the format,
   where the host reads it. Every engine error reaches the user here, so an error
   line also raises the run's return code: the engine's operations report errors
   that their status alone does not tell from warnings. */
#include "front/run/journal_print.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/host_calls/return_codes.h"
#include "front/proc_state.h"

namespace {

constexpr char16_t kSessionEncodingOption[] = u"QKNLS.PLX_SESSION_CEI";
constexpr int kSessionEncodingOptionLength = 21;
constexpr int kOptionIntegerKind = 3;
constexpr int kSinkMode = 0x20000;
constexpr int kConvertedCapacity = 16380;
constexpr int kGuardBytes = 8;
constexpr unsigned char kPageBreakByte = 5;
constexpr int kDirectiveLength = 3;
constexpr char kErrorDirective = '1';

int return_false(void) { return 0; }

bool severity_directive(const char *text, int length) {
  return length >= kDirectiveLength && text[0] == '%' && text[1] >= '1' && text[1] <= '3' && text[2] == 'z';
}

/* A converted piece of eight or more bytes that ends in eight bytes of 5 asks for
   a new page. */
bool page_break_piece(const char *piece, int length) {
  if (length < kGuardBytes) return false;
  for (int i = length - kGuardBytes; i < length; ++i)
    if (static_cast<unsigned char>(piece[i]) != kPageBreakByte) return false;
  return true;
}

}  // namespace

int journal_write_wide(JournalWriter *writer, const char16_t *text, int length, int) {
  if (writer == nullptr || text == nullptr || length <= 0) return 0;
  char converted[kConvertedCapacity + kGuardBytes];
  const int file = static_cast<int>(writer->file);
  auto *transcoder = static_cast<Transcoder *>(writer->transcoder);
  bool first_piece = true;
  while (length > 0) {
    const int units = length < JOURNAL_WIDE_PIECE_UNITS ? length : JOURNAL_WIDE_PIECE_UNITS;
    int n = units;
    const bool transcoded =
        transcoder != nullptr &&
        transcoder->transcode(transcoder, text, 2 * units, converted, kConvertedCapacity, &n, 0) == 0 && n >= 0 &&
        n <= kConvertedCapacity;
    if (!transcoded) {
      n = units;
      for (int i = 0; i < units; ++i) converted[i] = static_cast<char>(text[i] & 0xFF);
    }
    std::memset(converted + n, 0, kGuardBytes);
    if (page_break_piece(converted, n)) {
      host_page_break(file);
    } else if (first_piece && severity_directive(converted, n)) {
      char directive[] = "%?z%s";
      directive[1] = converted[1];
      host_put_line(file, directive, converted + kDirectiveLength);
      ProcState *state = current_proc_state();
      if (converted[1] == kErrorDirective && state != nullptr) raise_return_code(state, RC_ERROR);
    } else {
      host_put_line(file, "%s", converted);
    }
    first_piece = false;
    text += units;
    length -= units;
  }
  return 0;
}

int journal_write_bytes(JournalWriter *writer, const char *text, int length) {
  if (writer == nullptr || text == nullptr) return 0;
  const int file = static_cast<int>(writer->file);
  char piece[JOURNAL_BYTE_PIECE + 1];
  while (length > 0) {
    const int n = length < JOURNAL_BYTE_PIECE ? length : JOURNAL_BYTE_PIECE;
    std::memcpy(piece, text, static_cast<size_t>(n));
    piece[n] = '\0';
    host_put_line(file, "%s", piece);
    text += n;
    length -= n;
  }
  return 0;
}

void print_engine_journal(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr || instance->methods == nullptr || instance->methods->get_info == nullptr) return;
  Journal *journal = nullptr;
  if (instance->methods->get_info(instance, INFO_JOURNAL, &journal, nullptr, 0) == 0 && journal != nullptr)
    print_journal(0, journal, 1);
}

int print_journal(int file, Journal *journal, int flags) {
  if (journal == nullptr || journal->has_text == nullptr || journal->has_text(journal) == 0) return 0;
  HostKernel *kernel = module_kernel();
  NlsService *nls = kernel != nullptr ? kernel->nls : nullptr;
  int encoding = 0;
  int size = sizeof encoding;
  if (kernel == nullptr || kernel->get_option(kernel, kSessionEncodingOption, kSessionEncodingOptionLength,
                                              kOptionIntegerKind, &encoding, &size) != 0)
    encoding = nls != nullptr ? nls->default_encoding(nls) : 0;

  JournalWriter writer{};
  writer.tag = JOURNAL_WRITER_TAG;
  writer.open = return_false;
  writer.close = return_false;
  writer.write_bytes = journal_write_bytes;
  writer.write_wide = journal_write_wide;
  writer.file = file;
  writer.transcoder = nls != nullptr && nls->create_transcoder != nullptr ? nls->create_transcoder(nls, encoding, 0, 0)
                                                                        : nullptr;
  writer.flags = flags;
  auto release = [&] {
    auto *transcoder = static_cast<Transcoder *>(writer.transcoder);
    if (transcoder != nullptr) transcoder->release_transcoder(transcoder);
  };
  if (journal->attach_sink(journal, kSinkMode, 0, &writer, 0, 0, 0, 0, 0) != 0) {
    release();
    return STATUS_JOURNAL_REFUSED;
  }
  journal->flush_journal(journal);
  journal->attach_sink(journal, kSinkMode, 0, nullptr, 0, 0, 0, 0, 0);
  release();
  return 0;
}
