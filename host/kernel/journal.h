// Journals: lines of UTF-16 text that wait until a sink is attached and flushed.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_kernel.h"

namespace vekhost {

Journal *create_host_journal(const char *name);
void destroy_host_journal(Journal *journal);
// Writes the waiting lines of a journal straight to the log (for journals nothing
// prints, such as the kernel's default journal at the end of a step).
void drain_journal_to_log(Journal *journal);

// UTF-16 text of the byte-transparent session encoding: each byte one unit.
std::u16string widen_bytes(std::string_view bytes);
std::string narrow_units(std::u16string_view units);

}  // namespace vekhost
