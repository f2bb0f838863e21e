/* copy_model_dataset: in score-only mode OUTMODEL= is the INMODEL= rows of every
   BY group scored, unchanged, with exactly the columns of INMODEL=. */
#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/proc_state.h"
#include "output/datasets/output_datasets.h"

namespace {

enum { COPY_WRITER_FLAGS = 33, DIRECTION_INPUT = 1, DIRECTION_OUTPUT = 4 };

// Returns the writer held in options.outmodel_writer, so later BY groups append through the writer
// that the first one made and the columns are defined once. A null result means that the input
// could not be described or the writer could not be created.
HostWriter *copy_writer(ProcState *state) {
  OptionBlock &options = state->options;
  if (options.outmodel_writer != nullptr) return options.outmodel_writer;
  HostDataSetInfo info{};
  if (host_ds_info(options.inmodel, &info) != 0) return nullptr;
  if (host_create_writer(options.outmodel, info.variable_count, COPY_WRITER_FLAGS, &options.outmodel_writer) != 0)
    return nullptr;
  host_copy_variable_defs(options.outmodel_writer, options.inmodel, nullptr, info.variable_count, 0);
  host_end_variable_defs(options.outmodel_writer);
  return options.outmodel_writer;
}

}  // namespace

// Returns 1 when there is no procedure state or no OUTMODEL= data set, and 0 otherwise, even when
// no writer could be made and nothing was copied.
int copy_model_dataset(void) {
  ProcState *state = current_proc_state();
  if (state == nullptr || state->options.outmodel == nullptr) return 1;
  HostWriter *writer = copy_writer(state);
  if (writer == nullptr || state->options.inmodel == nullptr) return 0;
  HostDataSet *inmodel = state->options.inmodel;
  HostDataSet *outmodel = state->options.outmodel;
  host_reposition(inmodel, 'B');
  HostReadFrame frame{inmodel, nullptr};
  for (;;) {
    const int read = host_read_next(&frame);
    if (read != HOST_READ_OBSERVATION) {
      // The end of the BY group is the normal way out; any other result that is not an observation
      // is reported with the input's status before the loop ends.
      if (read != HOST_READ_END_OF_GROUP) host_io_status(&frame, inmodel->status, DIRECTION_INPUT);
      break;
    }
    host_write_observation(writer, 0);
    if (outmodel->status != 0) {
      void *status_frame[2] = {outmodel, nullptr};
      host_io_status(status_frame, outmodel->status, DIRECTION_OUTPUT);
    }
  }
  return 0;
}
