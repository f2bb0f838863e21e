/* The steps of one BY group: its pool, the levels group start, synchronising DATA=
   with INMODEL=, preparation, the fit, the report, the output data sets and the end
   of the group, which every path reaches. */
#include "front/run/by_group_pass.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/input_model/input_model_table.h"
#include "front/model/item_records.h"
#include "front/model/parameter_numbering.h"
#include "front/model_structure.h"
#include "front/run/by_sync.h"
#include "front/run/journal_print.h"
#include "front/run/prepare_by_group.h"
#include "front/run/run_output.h"
#include "front/statements/option_codes.h"

namespace {

enum {
  MSG_LABEL_OPTIMIZATION = 1301,
  MSG_NO_FIT_METHOD = 1306,
  MSG_BY_OUT_OF_STEP = 1428,
  MSG_OUTPUT_NOT_FITTED = 1463,
  MSG_OUTPUT_FIT_FAILED = 1464,
  MSG_OUTPUT_REPORT_FAILED = 1466,
  MSG_OUTMODEL_NOT_SCORED = 1467
};

const int kByPoolAttributes[3] = {0, 0, 0};

bool estimation_requested(const ProcState *state) {
  return state->options.technique != TECH_NONE && state->options.score_only == 0;
}

/* An engine without a fitting method must not let the group pass as fitted: the
   run says so and its return code shows it. */
int call_fit_model(ProcState *state, EngineInstance *instance) {
  if (instance == nullptr || instance->methods == nullptr || instance->methods->fit_model == nullptr) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_NO_FIT_METHOD);
    raise_return_code(state, RC_METHOD_FAILED);
    return static_cast<int>(STATUS_ENGINE_METHOD_MISSING);
  }
  return instance->methods->fit_model(instance);
}

/* Synchronises INMODEL= with DATA= for this group. Returns false when the group
   must not be prepared; *end_run tells whether the whole run stops. */
bool synchronise_input_model(ProcState *state, int group, bool *end_run) {
  *end_run = false;
  HostDataSet *inmodel = state->options.inmodel;
  if (inmodel == nullptr) return true;
  if (state->options.by_variables == 0) {
    host_reposition(inmodel, 'B');
    return true;
  }
  const int r = zbysync(state->options.data, inmodel, state->options.by_relation);
  if (r == 0) {
    host_reposition(inmodel, 'B');
    return true;
  }
  if (group == 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_OUT_OF_STEP);
    /* The run ends on an error, never as a success. */
    raise_return_code(state, RC_ERROR);
    *end_run = true;
    return false;
  }
  if (state->options.score_only != 0) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_OUT_OF_STEP);
    /* The group's observations get no scores and OUT= lacks them: an error, as in
       the first group. */
    raise_return_code(state, RC_ERROR);
    return false;
  }
  state->options.out_of_step = 1;
  return true;
}

enum FitOutcome { FIT_REPORTED, FIT_FAILED, REPORT_FAILED };

/* Fit and report; FIT_REPORTED when the output data sets may be written. */
FitOutcome fit_and_report(ProcState *state) {
  const bool print = state->options.noprint == 0;
  HostObject *folder = nullptr;
  if (print) {
    folder = kRunOutput.open_output_folder(state->output_context, "Optimization", MSG_LABEL_OPTIMIZATION);
    kRunOutput.print_engine_table(INFO_OPT_INFO);
  }
  const int fitted = call_fit_model(state, state->engine_instance);
  if (print) {
    kRunOutput.print_convergence_status();
    kRunOutput.close_output_folder(folder);
  }
  if (fitted != 0) return FIT_FAILED;
  return kRunOutput.report_fit_results(state) != 0 ? REPORT_FAILED : FIT_REPORTED;
}

/* An output data set that was asked for and is not written is said in the log. */
void report_not_written(ProcState *state, int message) {
  struct Output {
    HostDataSet *data_set;
    const char *option;
  };
  const Output outputs[] = {{state->options.out, "OUT="}, {state->options.outmodel, "OUTMODEL="}};
  for (const Output &output : outputs) {
    if (output.data_set == nullptr) continue;
    host_message(PROC_MESSAGE_CATALOGUE, message, static_cast<int>(std::strlen(output.option)), output.option);
    raise_return_code(state, RC_WARNING);
  }
}

void write_output_data_sets(ProcState *state) {
  if (state->options.out != nullptr) {
    if (state->options.score_only != 0) {
      kRunOutput.write_scores_score_only();
    } else if (kRunOutput.write_scores_dataset() != 0) {
      if (state->options.outmodel != nullptr) host_message(PROC_MESSAGE_CATALOGUE, MSG_OUTMODEL_NOT_SCORED);
      return;
    }
  }
  if (state->options.outmodel != nullptr) {
    if (state->options.score_only != 0)
      kRunOutput.copy_model_dataset();
    else
      kRunOutput.write_model_dataset();
  }
}

/* not_written: the message saying why the output data sets get nothing from this
   group, given after the journal that says what went wrong; 0 for none. */
void end_of_group(ProcState *state, int group, int not_written = 0) {
  if (group == 0 && state->options.inmodel != nullptr && state->options.by_variables != 0)
    keep_first_group_input_model(state);
  print_engine_journal(state);
  if (not_written != 0) report_not_written(state, not_written);
  if (state->by_pool != nullptr) {
    state->by_pool->pool_destroy(state->by_pool);
    state->by_pool = nullptr;
  }
  clear_group_records(state);
  clear_model_structure_group_records(state);
  clear_input_model_group_records(state);
  destroy_engine_instance(state);
}

}  // namespace

void destroy_engine_instance(ProcState *state) {
  EngineInstance *instance = state->engine_instance;
  if (instance == nullptr) return;
  if (instance->methods != nullptr && instance->methods->destroy_instance != nullptr)
    instance->methods->destroy_instance(&state->engine_instance);
  state->engine_instance = nullptr;
}

ByGroupOutcome run_by_group(ProcState *state, int group) {
  HostKernel *kernel = state->pool_manager;
  state->by_pool = kernel->create_pool(kernel, kByPoolAttributes, nullptr, "VEK BY POOL");
  if (state->by_pool == nullptr) {
    /* The group is not analysed for want of memory: an allocation failure of the
       run, beyond the pool's own code. */
    raise_return_code(state, RC_POOL_FAILED);
    raise_return_code(state, RC_OUT_OF_MEMORY);
    return BY_GROUP_END_RUN;
  }

  LevelsInstance *levels = state->levels_instance;
  if (levels != nullptr && levels->operations != nullptr &&
      levels->operations->begin_levels_group != nullptr)
    levels->operations->begin_levels_group(levels);

  destroy_engine_instance(state);

  bool end_run = false;
  if (!synchronise_input_model(state, group, &end_run)) {
    if (end_run) {
      state->by_pool->pool_destroy(state->by_pool);
      state->by_pool = nullptr;
      clear_group_records(state);
      clear_model_structure_group_records(state);
      clear_input_model_group_records(state);
      return BY_GROUP_END_RUN;
    }
    end_of_group(state, group);
    return BY_GROUP_CONTINUE;
  }

  const int prepared = prepare_by_group(state);
  if (prepared != 0) {
    /* A group that cannot be prepared is not fitted; the step must not end as if it were. */
    raise_return_code(state, prepared == RC_OUT_OF_MEMORY ? RC_OUT_OF_MEMORY : RC_ERROR);
    end_of_group(state, group);
    return BY_GROUP_CONTINUE;
  }

  const bool estimate = estimation_requested(state);
  if (estimate) {
    const FitOutcome outcome = fit_and_report(state);
    if (outcome != FIT_REPORTED) {
      end_of_group(state, group, outcome == FIT_FAILED ? MSG_OUTPUT_FIT_FAILED : MSG_OUTPUT_REPORT_FAILED);
      return BY_GROUP_CONTINUE;
    }
  }
  if (estimate || state->options.inmodel != nullptr)
    write_output_data_sets(state);
  else if (group == 0)
    report_not_written(state, MSG_OUTPUT_NOT_FITTED);

  end_of_group(state, group);
  return BY_GROUP_CONTINUE;
}
