/* format_with_locale: hands the arguments as a va_list, with the context
   {locale, 0, 0}, to the kernel's format_text. */
#include "common/format_with_locale.h"

#include <cstdarg>

#include "common/kernel_context.h"

int format_with_locale(void *locale, const char16_t *format, int format_length, char16_t *buffer,
                       int capacity, int *out_length, ...) {
  // A process has one HostKernel and every locale handle comes from it, so the
  // bound kernel is the owner of any locale handed in as well as the default.
  HostKernel *kernel = kernel_context;
  const FormatContext context{locale, 0, 0};
  va_list args;
  va_start(args, out_length);
  const int status =
      kernel->format_text(kernel, &context, format, format_length, buffer, capacity, out_length, 0, args);
  va_end(args);
  return status;
}
