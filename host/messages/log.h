// Where the log goes: standard error unless the program names a file.
#pragma once

#include <cstdio>
#include <string>

#include "host/messages/messages.h"

namespace vekhost {

void set_log_stream(std::FILE* stream);
std::FILE* log_stream();

// Prefix a person reading the log expects for each level.
const char* level_prefix(MessageLevel level);

}  // namespace vekhost
