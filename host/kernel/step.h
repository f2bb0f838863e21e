// Status of the running step as the host sees it: the return code handed over by
// the procedure and the host's own conditions (data errors, unusable input).
#pragma once

namespace vekhost {

struct StepStatus {
  int return_code = 0;       // highest code handed to host_set_rc
  bool host_error = false;   // an ERROR message was written
  bool host_warning = false; // a WARNING message was written
};

StepStatus &current_step_status();
void reset_step_status();

}  // namespace vekhost

#include <string>

namespace vekhost {

// The statements of the running step, as the program gave them: the text after
// the PROC keyword up to the step's end, with the program line it starts on.
struct StepSource {
  std::string file;
  std::string text;
  int first_line = 1;
  int first_column = 1;
};

const StepSource &current_step_source();
void set_current_step_source(StepSource source);

}  // namespace vekhost
