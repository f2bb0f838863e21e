// The host around a fuzz target: the message catalogue, the service tables, a
// WORK library in a directory of the process's own and a log that goes nowhere,
// set up once; each input then runs as one step.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vekfuzz {

// The WORK directory, made on the first call together with everything above.
const std::filesystem::path &work_directory();
void write_file(const std::filesystem::path &path, std::string_view bytes);

// A step's records around one input; the step's data sets close (outputs
// discarded) when it ends.
class Step {
 public:
  Step();
  ~Step();
  Step(const Step &) = delete;
  Step &operator=(const Step &) = delete;
};

}  // namespace vekfuzz
