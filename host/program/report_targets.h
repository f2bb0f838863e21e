// The report files the command line names (--log, --listing, --html), checked
// before any is opened: none may be the program file or a data set of a library.
#pragma once

#include "host/program/command_line.h"

namespace vekhost::program {

// Logs why and returns false when a report file is the program file or an existing
// data set (its CSV file or its schema) of a library the program can read.
bool report_targets_are_safe(const CommandLine &line);

}  // namespace vekhost::program
