// Host string handles (service table 320): texts made for one call and kept in an
// arena until the program resets it at the end of the step; the procedure never
// releases them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/host_types.h"

// The record behind a HostString: the text (not NUL-terminated for the reader's
// sake, though the arena keeps a NUL after it) and its length.
struct HostStringRec {
  const char *text;
  int32_t length;
};

namespace vekhost::output {

class StringArena {
 public:
  HostString make(std::string_view text);
  // Invalidates every handle made so far.
  void reset();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    HostStringRec record;
    std::string storage;
  };
  // A deque never moves its elements, so a handle stays valid as the arena grows.
  std::deque<Entry> entries_;
};

// The program's arena; Report::begin_step resets it.
StringArena &string_arena();

// The text of a handle; empty for a null handle.
std::string_view string_text(HostString handle);

}  // namespace vekhost::output

namespace vekhost::output {

// printf-style formatting with one int: integer conversions (%d %i %u %x %X %o
// %c, with flags, width and precision) take the value, "%%" is a percent sign,
// and any other conversion is copied as written, since there is no argument for it.
std::string format_with_int(std::string_view format, int value);

}  // namespace vekhost::output
