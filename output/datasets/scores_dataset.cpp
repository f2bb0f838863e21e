/* write_scores_dataset: after a fit, the engine scores every stored observation and
   OUT= gets every DATA= observation of the BY group with its scores, in input
   order. A group whose scores cannot be had writes no row at all. */
#include <algorithm>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "include/missing_values.h"
#include "output/datasets/output_datasets.h"
#include "output/datasets/scores_writer.h"

namespace {

bool has_score_methods(const EngineInstance *instance) {
  return instance != nullptr && instance->methods != nullptr && instance->methods->compute_scores != nullptr &&
         instance->methods->next_score_row != nullptr && instance->methods->end_score_rows != nullptr;
}

}  // namespace

int write_scores_dataset(void) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->options.out == nullptr) return 0;
  EngineInstance *instance = state->engine_instance;
  if (!has_score_methods(instance)) {
    report_group_not_scored(state);
    return static_cast<int>(STATUS_ENGINE_METHOD_MISSING);
  }
  // The scores first: a group without them must not leave an OUT= of no rows.
  const int computed = instance->methods->compute_scores(instance);
  if (computed != 0) {
    report_group_not_scored(state);
    return computed;
  }
  // The first score row is had before OUT= is set up, so that a group without any
  // gets no rows rather than a column of missing values.
  const double *row = instance->methods->next_score_row(instance);
  if (row == nullptr) {
    report_group_not_scored(state);
    return 1;
  }
  // Without its writer OUT= is lost for the run (said once); OUTMODEL= still is written.
  if (!open_scores_writer(state)) return instance->methods->end_score_rows(instance);

  HostDataSet *data = state->options.data;
  const int factors = state->model_block.factor_count;
  double *scores = state->options.out_scores;
  host_reposition(data, 'B');
  HostReadFrame frame{data, nullptr};
  ScoreRowCounts counts{};
  bool rows_ended = false;
  while (host_read_next(&frame) == HOST_READ_OBSERVATION) {
    if (counts.rows > 0 && !rows_ended) row = instance->methods->next_score_row(instance);
    if (row == nullptr && !rows_ended) {
      host_log_internal_error("The engine has fewer score rows than the BY group has observations.");
      rows_ended = true;
    }
    if (row != nullptr && !rows_ended)
      std::copy(row, row + factors, scores);
    else
      std::fill(scores, scores + factors, MISSING_STANDARD);
    if (!write_score_row(state, &counts)) break;
  }
  if (data->status != 0) host_io_status(&frame, data->status, HOST_IO_READ);
  report_score_counts(state, counts);
  return instance->methods->end_score_rows(instance);
}
