// Host system options (set with vek --set NAME=VALUE): names are case-insensitive.
#pragma once

#include <optional>
#include <string>

namespace vekhost {

void set_host_option(const std::string &name, const std::string &value);
// Null when the option is not set; the text lives until the option changes.
const std::string *host_option(const std::string &name);
void reset_host_options();  // back to the defaults

}  // namespace vekhost
