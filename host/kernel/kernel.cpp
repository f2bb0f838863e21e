// The process's HostKernel: pools, module loading, options, journals, the
// national-language services of the byte-transparent session encoding, and
// locale-aware formatting into UTF-16 buffers.
#include "host/kernel/kernel.h"

#include <charconv>
#include <vector>

#include "host/kernel/host_options.h"
#include "host/kernel/journal.h"
#include "host/kernel/pools.h"
#include "host/kernel/printf_format.h"

namespace vekhost {

// Defined in extension_loader.cpp. The declaration stands outside the unnamed namespace so that it
// refers to that function and not to a local one.
ExtModule *kernel_load_extension(HostKernel *kernel, const char16_t *name, int length, int zero);

namespace {

struct Locale {
  std::string name;
};
Locale g_session_locale{"en_US"};
Locale g_engine_locale{"en_US"};
// Owns the journals made through the kernel since the last release_step_journals().
std::vector<Journal *> g_step_journals;

int has_session(HostKernel *) { return 1; }

HostPool *create_pool(HostKernel *, const int *, void *, const char *name) {
  return create_host_pool(name != nullptr ? name : "");
}

int get_option(HostKernel *, const char16_t *key, int key_length, int, void *value, int *size) {
  // Only four-byte integer options can be read, so a caller passing any other size is refused
  // before the option is looked up.
  if (key == nullptr || key_length <= 0 || value == nullptr || size == nullptr || *size != 4) return -1;
  const std::string *text = host_option(narrow_units(std::u16string_view(key, static_cast<size_t>(key_length))));
  if (text == nullptr) return -1;
  int number = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
  // The whole text must be a number: "20" gives 20, while "20x", an empty text or a value too
  // large for int returns -1 and leaves the caller's value untouched.
  if (error != std::errc() || end != text->data() + text->size()) return -1;
  *static_cast<int *>(value) = number;
  return 0;
}

Journal *create_journal(HostKernel *, const intptr_t *, Journal *, const char *name) {
  Journal *journal = create_host_journal(name);
  // Registering the journal ties its life to the step: release_step_journals() deletes it, so the
  // caller must not destroy it or keep it beyond that.
  if (journal != nullptr) g_step_journals.push_back(journal);
  return journal;
}

int format_text(HostKernel *, const FormatContext *, const char16_t *format, int format_length, char16_t *buffer,
                int capacity, int *length, int, va_list args) {
  if (format == nullptr || format_length < 0) return -1;
  const std::u16string text = format_printf_wide(std::u16string_view(format, static_cast<size_t>(format_length)), args);
  const int units = static_cast<int>(text.size());
  if (length != nullptr) *length = units;
  // Unlike the journals' format_message, a null buffer is a failure here, yet the length has been
  // stored by then. The capacity must exceed the text by one unit for the NUL.
  if (buffer == nullptr || capacity <= units) return -1;
  text.copy(buffer, text.size());
  buffer[units] = u'\0';
  return 0;
}

// Byte-transparent transcoding: one byte per UTF-16 unit, both ways.
int transcode_to_bytes(Transcoder *, const char16_t *input, int input_bytes, char *output, int capacity,
                       int *output_length, int) {
  // The input is counted in bytes but the output in characters: 10 input bytes are 5 units and
  // need a capacity of 5. No NUL is added.
  const int units = input_bytes / 2;
  if (units > capacity) return -1;
  for (int i = 0; i < units; ++i) output[i] = static_cast<char>(input[i] & 0xFF);
  if (output_length != nullptr) *output_length = units;
  return 0;
}
// Does nothing because every caller shares the one static g_transcoder, which must outlive each
// release.
void release_transcoder(Transcoder *) {}
Transcoder g_transcoder{transcode_to_bytes, release_transcoder};

void *create_locale(NlsService *, const char *, int) { return &g_engine_locale; }
Transcoder *create_transcoder(NlsService *, int, int, int) { return &g_transcoder; }
// The same id as the default of the session encoding option in host_options.cpp; keep the two in
// step.
int default_encoding(NlsService *) { return 20; }
NlsService g_nls{create_locale, create_transcoder, create_transcoder, default_encoding};

HostKernel make_kernel() {
  // Value-initialised, so an entry not assigned below is null.
  HostKernel kernel{};
  kernel.run_mode = 0;
  kernel.has_session = has_session;
  kernel.create_pool = create_pool;
  kernel.load_extension = kernel_load_extension;
  kernel.get_option = get_option;
  kernel.create_journal = create_journal;
  // Made directly and not through create_journal, so it stays off the step list and lasts beyond
  // the step.
  kernel.default_journal = create_host_journal("default");
  kernel.nls = &g_nls;
  kernel.format_text = format_text;
  return kernel;
}

}  // namespace

HostKernel *host_kernel() {
  static HostKernel kernel = make_kernel();
  return &kernel;
}

void *session_locale() { return &g_session_locale; }

void release_step_journals() {
  for (Journal *journal : g_step_journals) {
    // Draining must come first, as destroying the journal discards its waiting lines.
    drain_journal_to_log(journal);
    destroy_host_journal(journal);
  }
  g_step_journals.clear();
  // The default journal is emptied but kept, because the kernel goes on pointing to it in later
  // steps.
  drain_journal_to_log(host_kernel()->default_journal);
}

}  // namespace vekhost
