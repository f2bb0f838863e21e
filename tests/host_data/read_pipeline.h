// A data set read as the procedure reads it, every variable an item: its
// observations many at a time through the bulk read service, the levels module
// fed with them, and the engine's read_data collapsing them into patterns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_test_support.h"

namespace vekhost::data::testing {

struct PipelineResult {
  // The observations as the bulk read gave them: their rows' bytes, each variable
  // at the next 8-byte boundary, and the first rows as values.
  std::vector<VariableSummary> variables;
  std::vector<char> bytes;
  Table head;
  // Per variable: its level texts (blanks trimmed) and frequencies, in level order.
  std::vector<std::vector<std::string>> level_texts;
  std::vector<std::vector<int64_t>> level_frequencies;
  // The pattern table's rows and the observations read and used.
  std::vector<std::vector<double>> patterns;
  int64_t observations_read = 0;
  int64_t observations_used = 0;
};

// Opens the data set of the WORK library, reads it and closes the step's data
// sets; `batch` observations are asked for at a time, and the first `head_rows`
// are also given as values. The levels module is fed codes where the data set has
// them, unless not `coded`.
PipelineResult read_through_pipeline(const std::string& name, int batch, std::size_t head_rows, bool coded = true);

}  // namespace vekhost::data::testing
