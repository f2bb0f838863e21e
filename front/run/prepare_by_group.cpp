/* prepare_by_group: completes the model of one BY group (from the statements or the
   model data set), sets the quadrature defaults that depend on the factor count,
   binds the group's engine instance, lets it read the data and prepare the model,
   and prints the model specification, the descriptive statistics and, on request,
   the initial estimates. 0 when the group may go on to the fit. */
#include "front/run/prepare_by_group.h"

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/input_model/inmodel_checks.h"
#include "front/input_model/input_model_numbering.h"
#include "front/input_model/input_model_table.h"
#include "front/input_model/model_parameters_reader.h"
#include "front/input_model/model_priors_reader.h"
#include "front/input_model/scoring_model_builder.h"
#include "front/model/item_records.h"
#include "front/model/model_checks.h"
#include "front/model/parameter_numbering.h"
#include "front/model/parameter_records.h"
#include "front/model/response_models.h"
#include "front/model_structure.h"
#include "front/run/journal_print.h"
#include "front/run/run_output.h"
#include "front/statements/option_codes.h"
#include "front/statements/parse_tree_access.h"

namespace {

// Takes one BY group from its model description to a prepared engine instance. The model comes
// from the statements or from INMODEL=, and the model block carries it into create_instance, so
// the factor count and quadrature settings must be in place before the binding. The engine then
// reads the data and prepares the model, with printed output after each of these steps. Score-only
// runs skip the item records, both engine calls and the descriptive output. A nonzero result from
// a step before prepare_model ends the work at once.
enum {
  MSG_GPC_MANY_FACTORS = 215,
  MSG_GPC_PROBIT = 216,
  MSG_ITEMSTAT_ONE_ITEM = 282,
  MSG_LABEL_MODEL_SPECIFICATION = 1300,
  MSG_LABEL_DESCRIPTIVE = 1304,
  MSG_LABEL_INITIAL_ESTIMATES = 1305,
  GRAPH_POLYCHORIC_HEAT_MAP = 24,
  LINK_PROBIT = 1
};

// One set of defaults, chosen by factor count and written to the model block by
// apply_quadrature_defaults.
struct QuadratureDefaults {
  int step;  /* QFAC; 0 keeps the option reader's value */
  int max;
  int min;
};

// The limits fall as factors are added: 21 to 51 for one factor, 11 to 41 for two, 1 to 31 from
// three on. A count of 0 is treated as one factor.
QuadratureDefaults quadrature_defaults(int factors) {
  if (factors <= 1) return {6, 51, 21};
  if (factors == 2) return {6, 41, 11};
  return {0, 31, 1};
}


// Calls the engine method named by a member pointer. A missing instance, method table or slot
// gives a status instead of a call through null, so callers need only one test for failure.
int engine_call(EngineInstance *instance, int (*EngineMethods::*slot)(EngineInstance *)) {
  if (instance == nullptr || instance->methods == nullptr || instance->methods->*slot == nullptr)
    return static_cast<int>(STATUS_ENGINE_METHOD_MISSING);
  return (instance->methods->*slot)(instance);
}

/* The model from the statements: item checks, constraints, parameters, labels. */
int prepare_from_statements(ProcState *state) {
  if (int r = check_item_response_models(state); r != 0) return r;
  if (int r = check_model_and_constraints(state); r != 0) return r;
  // Refreshes the copy made during set-up, so that the records, the numbering and the later
  // quadrature defaults work from the factor count as it stands after the checks.
  state->model_block.factor_count = state->factor_count;
  if (int r = allocate_parameter_records(state); r != 0) return r;
  if (int r = number_model_parameters(state); r != 0) return r;
  write_parameter_labels(state);
  const ModelBlock &block = state->model_block;
  // These limits apply only to the partial credit family. The link is tested first, so a probit
  // model with two factors reports just the probit message.
  if (block.partial_credit_family != 0) {
    if (block.default_link == LINK_PROBIT) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_GPC_PROBIT);
      return 1;
    }
    if (block.factor_count > 1) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_GPC_MANY_FACTORS);
      return 1;
    }
  }
  return 0;
}

/* The model from INMODEL=: its checks against the data, then numbering or the
   scoring model. */
int prepare_from_input_model(ProcState *state) {
  if (int r = check_inmodel_against_data(state); r != 0) return r;
  // A fit needs numbered parameters, while scoring takes the other path and must turn away nominal
  // items before the scoring model is built.
  if (state->options.score_only == 0) {
    number_input_model_parameters(state);
    return 0;
  }
  /* Score-only mode builds no item records; the engine cannot score NOMINAL items. */
  if (int r = reject_nominal_items(state); r != 0) return r;
  return build_scoring_model(state);
}

// Leaves engine_instance either valid or null, which cleanup_procedure relies on when it decides
// whether there is an instance to destroy. Both failures are reported as out of memory.
int bind_engine_instance(ProcState *state) {
  state->model_block.proc_state = state;
  EngineExtension *extension = state->engine_extension;
  if (extension == nullptr || extension->create_instance == nullptr) {
    state->engine_instance = nullptr;
    return RC_OUT_OF_MEMORY;
  }
  state->engine_instance = extension->create_instance(extension, &state->model_block, nullptr);
  if (state->engine_instance == nullptr) return RC_OUT_OF_MEMORY;
  // The iteration history callback is installed only if neither NOPRINT nor NOITPRINT was given.
  if (state->options.noprint == 0 && state->options.noitprint == 0 && state->engine_instance->callbacks != nullptr)
    state->engine_instance->callbacks->iteration_history = kRunOutput.iteration_history;
  return 0;
}

void print_model_specification(ProcState *state) {
  HostObject *folder =
      kRunOutput.open_output_folder(state->output_context, "ModelSpecification", MSG_LABEL_MODEL_SPECIFICATION);
  kRunOutput.print_engine_table(INFO_MODEL_INFO);
  if (state->group_model.group_count > 1) kRunOutput.print_engine_table(INFO_GROUP_INFO);
  kRunOutput.print_engine_table(INFO_ITEM_INFO);
  kRunOutput.close_output_folder(folder);
}

/* Descriptive statistics and initial estimates; the result of the last report. */
int print_descriptive_output(ProcState *state) {
  const OptionBlock &options = state->options;
  int s = 0;
  HostObject *folder =
      kRunOutput.open_output_folder(state->output_context, "DescriptiveStatistics", MSG_LABEL_DESCRIPTIVE);
  if (options.itemstat != 0) {
    // Item statistics need at least two items; with fewer a message is issued and the other
    // reports still run.
    if (state->item_count >= 2)
      kRunOutput.print_item_statistics(state);
    else
      host_message(PROC_MESSAGE_CATALOGUE, MSG_ITEMSTAT_ONE_ITEM);
  }
  if (options.polychoric_table != 0) kRunOutput.print_polychoric_corr_matrix(state);
  if (options.polychoric_plot != 0 || options.plots_all != 0)
    kRunOutput.dispatch_graph_request(GRAPH_POLYCHORIC_HEAT_MAP);
  s = kRunOutput.print_eigenvalues_and_scree(state);
  kRunOutput.close_output_folder(folder);

  if (options.pinitial != 0) {
    // The marker is raised only around the initial estimates and must be cleared afterwards, since
    // the state outlives this group.
    state->init_estimates_marker = 1;
    HostObject *initial =
        kRunOutput.open_output_folder(state->output_context, "InitEst", MSG_LABEL_INITIAL_ESTIMATES);
    kRunOutput.print_engine_table(INFO_PARAMETER_ESTIMATES_INIT);
    if (state->model_block.factor_count > 1) s = kRunOutput.print_slope_matrix(state);
    if (state->covariance_specified != 0 || state->model_block.free_latent_covariances != 0)
      s = kRunOutput.print_factor_cov(state);
    kRunOutput.close_output_folder(initial);
    state->init_estimates_marker = 0;
  }
  return s;
}

}  // namespace

// An option given on the PROC statement wins over the default, field by field. With two factors
// and only QMAX=30 given, the result is step 6, maximum 30 and minimum 11. With three factors the
// step default is 0, so the existing step is kept.
void apply_quadrature_defaults(ProcState *state) {
  ModelBlock &block = state->model_block;
  const auto *proc = static_cast<const StatementNode *>(state->parse_tree);
  const QuadratureDefaults defaults = quadrature_defaults(block.factor_count);
  auto apply = [&](int slot, int *field, int value) {
    if (proc != nullptr && slot_given(proc, slot))
      *field = slot_int(proc, slot, *field);
    else if (value != 0)
      *field = value;
  };
  apply(SLOT_QFAC, &block.quadrature_step, defaults.step);
  apply(SLOT_QMAX, &block.quadrature_max, defaults.max);
  apply(SLOT_QMIN, &block.quadrature_min, defaults.min);
}

int prepare_by_group(ProcState *state) {
  const bool inmodel = state->options.inmodel != nullptr;
  const bool score_only = state->options.score_only != 0;

  // The model data set is read only while out_of_step is 0. run_procedure clears the flag after
  // each group, so a skipped read affects one group only.
  if (inmodel && state->options.out_of_step == 0) {
    if (int r = read_model_parameters(state); r != 0) return r;
    if (int r = read_model_priors(state); r != 0) return r;
    copy_input_model_covariance_flags(state);
  }
  if (!score_only)
    if (int r = build_item_records(state); r != 0) return r;
  if (int r = inmodel ? prepare_from_input_model(state) : prepare_from_statements(state); r != 0) return r;

  // Must follow the model preparation, which settles the factor count, and precede the binding,
  // which passes the block to the engine.
  apply_quadrature_defaults(state);
  if (int r = bind_engine_instance(state); r != 0) return r;
  if (!score_only)
    if (int r = engine_call(state->engine_instance, &EngineMethods::read_data); r != 0) return r;

  const bool print = state->options.noprint == 0;
  if (print) print_model_specification(state);
  print_engine_journal(state);

  // The result is held, not returned, so that the reports and the waiting journal lines are still
  // printed when preparation fails.
  const int p = score_only ? 0 : engine_call(state->engine_instance, &EngineMethods::prepare_model);
  int s = 0;
  if (print && !score_only) s = print_descriptive_output(state);
  print_engine_journal(state);

  // An engine failure takes precedence over a report failure, which is returned as out of memory.
  if (p != 0) return 1;
  if (s != 0) return RC_OUT_OF_MEMORY;
  return 0;
}
