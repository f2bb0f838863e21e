// Failure statuses of the host's output-object methods. All are negative, and none
// has the form that the procedure tolerates (bits 11-21 equal to 0x3F).
#pragma once

#include <cstdint>

namespace vekhost::output {

enum : int32_t {
  OUTPUT_OK = 0,
  OUTPUT_BAD_ARGUMENT = static_cast<int32_t>(0x80008010u),      // wrong value type or value
  OUTPUT_MISSING_ARGUMENT = static_cast<int32_t>(0x80008011u),  // a required property is absent
  OUTPUT_UNKNOWN_TEMPLATE = static_cast<int32_t>(0x80008012u),  // no template of that path
  OUTPUT_WRONG_STATE = static_cast<int32_t>(0x80008013u),       // e.g. a column after the last
  OUTPUT_NOT_AN_OBJECT = static_cast<int32_t>(0x80008014u),     // a handle this system did not make
  OUTPUT_NO_REPORT = static_cast<int32_t>(0x80008015u),         // no report is open
  OUTPUT_INTERNAL_ERROR = static_cast<int32_t>(0x80008016u)
};

}  // namespace vekhost::output
