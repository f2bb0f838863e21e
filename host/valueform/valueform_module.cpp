// The valueform module record, its formatters and the format handles: each handle
// carries one resolved format and formats values through value_text, so a value
// reads the same wherever the host formats it.
#include "host/valueform/valueform_module.h"

#include <atomic>
#include <cstring>
#include <new>

#include "host/kernel/module_registry.h"

namespace vekhost::valueform {
namespace {

// Makes handles that pair a resolved format with a variable type and renders values through the
// operations stored in each handle's record. make_format_handle fills that record with
// format_value and release_handle, so a holder reaches both through its pointers. The counter
// rises after a successful allocation and falls on release, so it equals the handles still held.
// The module record separately offers create_formatter, whose formatters carry a locale that
// format_value does not read.
std::atomic<int> g_live_handles{0};

struct Handle {
  ValueFormatHandle api;  // first, so the handle is its record
  int type;
};

void release_handle(ValueFormatHandle *handle) {
  if (handle == nullptr) return;
  delete reinterpret_cast<Handle *>(handle);
  --g_live_handles;
}

// Returns the number of bytes written, with no terminating zero, or -1 for unusable arguments and
// missing values. A text longer than the capacity is cut: 12 bytes into a capacity of 8 writes and
// returns 8.
int format_value(const ValueFormatHandle *handle, const void *value, int storage_length, char *out, int capacity) {
  if (handle == nullptr || value == nullptr || out == nullptr || capacity <= 0) return -1;
  const auto *self = reinterpret_cast<const Handle *>(handle);
  const FormatSpec spec{handle->kind, handle->width, handle->decimals};
  std::string text;
  if (self->type == HOST_VAR_CHARACTER) {
    text = character_text(spec, std::string_view(static_cast<const char *>(value),
                                                 static_cast<size_t>(storage_length > 0 ? storage_length : 0)));
    if (text.empty()) return -1;  // a blank text is the missing value
  } else {
    double number = 0;
    // Copied bytewise, so the value need not be aligned for a double; storage_length plays no part
    // here, and a whole double must be readable.
    std::memcpy(&number, value, sizeof number);
    // Only a NaN differs from itself, so special missing values also end here, while an infinity
    // goes on to number_text.
    if (number != number) return -1;
    text = number_text(spec, number);
  }
  const int n = static_cast<int>(text.size()) < capacity ? static_cast<int>(text.size()) : capacity;
  std::memcpy(out, text.data(), static_cast<size_t>(n));
  return n;
}

struct Formatter {
  ValueFormatter api;
};

int set_formatter_locale(ValueFormatter *formatter, void *locale, intptr_t) {
  if (formatter == nullptr) return 1;
  formatter->locale = locale;
  return 0;
}

void destroy_formatter(ValueFormatter *formatter) { delete reinterpret_cast<Formatter *>(formatter); }

ValueFormatter *create_formatter(ValueformModule *) {
  auto *formatter = new (std::nothrow) Formatter{};
  if (formatter == nullptr) return nullptr;
  formatter->api.set_formatter_locale = set_formatter_locale;
  formatter->api.destroy_formatter = destroy_formatter;
  return &formatter->api;
}

}  // namespace

ValueFormatHandle *make_format_handle(const FormatSpec &spec, int type) {
  auto *handle = new (std::nothrow) Handle{};
  if (handle == nullptr) return nullptr;
  handle->api = ValueFormatHandle{release_handle, format_value, spec.kind, spec.width, spec.decimals};
  handle->type = type;
  ++g_live_handles;
  return &handle->api;
}

int live_format_handles() { return g_live_handles.load(); }

ExtModule *create_valueform_module(HostKernel *) {
  auto *module = new (std::nothrow) ValueformModule{};
  if (module == nullptr) return nullptr;
  module->create_formatter = create_formatter;
  return reinterpret_cast<ExtModule *>(module);
}

void destroy_valueform_module(ExtModule *module) { delete reinterpret_cast<ValueformModule *>(module); }

// Recognizes the module by the address of its create_formatter, so that slot must be readable in
// whatever non-null record is passed.
bool is_valueform_module(const ExtModule *module) {
  return module != nullptr && reinterpret_cast<const ValueformModule *>(module)->create_formatter == create_formatter;
}

}  // namespace vekhost::valueform

namespace vekhost {

void register_valueform_module() {
  register_host_module(u"valueform", {valueform::create_valueform_module, valueform::destroy_valueform_module});
}

}  // namespace vekhost
