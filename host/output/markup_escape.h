// Escaping text for HTML and SVG: the five characters markup gives meaning to
// become entities.
#pragma once

#include <string>
#include <string_view>

namespace vekhost::output {

// With blank_controls, control characters other than tab and line ends (which
// XML does not allow) become blanks; otherwise they pass through.
std::string markup_escape(std::string_view text, bool blank_controls);

}  // namespace vekhost::output
