// Where the log goes: standard error unless the program names a file.
#pragma once

#include <cstdio>
#include <string>

#include "host/messages/messages.h"

namespace vekhost {

void set_log_stream(std::FILE* stream);
std::FILE* log_stream();

// The BY group the step is in (its heading text, empty outside BY groups): the first
// message logged in a group is preceded by a note naming the group.
void set_log_by_group(std::string heading);

// Prefix a person reading the log expects for each level.
const char* level_prefix(MessageLevel level);

}  // namespace vekhost
