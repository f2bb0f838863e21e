// Host system options, with the defaults a session starts with.
#include "host/kernel/host_options.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace vekhost {
namespace {

std::string key_of(const std::string &name) {
  std::string key = name;
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
  return key;
}

std::map<std::string, std::string> &options() {
  static std::map<std::string, std::string> table;
  return table;
}

}  // namespace

// The session encoding id of the byte-transparent session text.
constexpr const char *kSessionEncodingOption = "QKNLS.PLX_SESSION_CEI";
constexpr const char *kByteTransparentEncoding = "20";

void reset_host_options() {
  options().clear();
  options()[kSessionEncodingOption] = kByteTransparentEncoding;
}

void set_host_option(const std::string &name, const std::string &value) {
  if (options().empty()) reset_host_options();
  options()[key_of(name)] = value;
}

const std::string *host_option(const std::string &name) {
  if (options().empty()) reset_host_options();
  auto found = options().find(key_of(name));
  return found == options().end() ? nullptr : &found->second;
}

}  // namespace vekhost
