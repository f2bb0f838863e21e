// Reading files that end: only regular files are opened, so that a directory, a
// device (a link to /dev/zero) or a pipe never blocks a reader or feeds it forever.
#pragma once

#include <cstdio>
#include <string>

namespace vekhost {

// Opens path for binary reading when it is a regular file (after symbolic links);
// otherwise returns null with the reason ("it is a directory", "it is a device, not
// a regular file", ..., or the system's reason).
std::FILE* open_regular_file(const std::string& path, std::string* error);

// The whole content of a regular file; false with the reason as above.
bool read_regular_file(const std::string& path, std::string* content, std::string* error);

}  // namespace vekhost
