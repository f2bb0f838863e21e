/* read_proc_options: the PROC statement's options into the option block and the
   ModelBlock, with their defaults and the conflicts reported along the way. The
   parser has checked every range; this reads values and applies the rules that
   tie options together. */
#include "front/statements/proc_options_reader.h"

#include "front/host_calls/host_calls.h"
#include "front/statements/option_codes.h"
#include "front/statements/option_reading.h"
#include "front/statements/parse_tree_access.h"
#include "front/statements/statement_messages.h"
#include "include/missing_values.h"

namespace {

// Turns the parsed PROC statement into state->options and state->model_block, with a default
// wherever an option was not given. read_proc_options runs the helpers in a fixed order. The data
// sets come first, because later helpers test options.inmodel, options.out and options.score_only.
// settle_estimation follows read_estimation_options because it needs the technique stored there. A
// conflict that still leaves a usable setting only produces a message, while a non-zero result
// from a helper ends the reading at that point.
constexpr int kNoDataSet = 1;
// Has the same value as kNoDataSet, so the caller sees one failure code; the two names only tell
// the reader which kind of step stopped.
constexpr int kOptionError = 1;

constexpr int kDefaultNfactor = 1;
constexpr int kDefaultRotationIterations = 1000;
constexpr double kDefaultRotationConvergence = 1e-9;
constexpr int kDefaultQuadratureStep = 10;
constexpr int kDefaultQuadratureMax = 31;
constexpr int kDefaultQuadratureMin = 1;
constexpr int kAutomaticQuadraturePoints = 0;
constexpr double kDefaultQuadratureTolerance = 1e-4;
constexpr double kDefaultAdaptiveTolerance = 0.1;
constexpr int kDefaultRestartLimit = 20;
// The limits from here on are doubles because they go into the criteria arrays, where
// MISSING_STANDARD stands for a limit that was not set.
constexpr double kDefaultEmCycles = 500;
constexpr double kNrridgFunctionCalls = 500;
constexpr double kDefaultMStepIterations = 20;
constexpr double kDefaultMStepFunctionCalls = 500;
constexpr double kDefaultParameterChange = 1e-4;

// A value outside the three named cases, RORDER_OPTION_FORMATTED among them, ends as
// ORDER_FORMATTED.
int response_order_code(int option_value) {
  switch (option_value) {
    case RORDER_OPTION_DATA: return ORDER_DATA;
    case RORDER_OPTION_FREQ: return ORDER_FREQ;
    case RORDER_OPTION_INTERNAL: return ORDER_INTERNAL;
    default: return ORDER_FORMATTED;
  }
}

/* Steps 1-2: data sets, score-only flag, the DATA= label, the BY variables. */
int read_data_sets(ProcState *state, const StatementNode *proc) {
  OptionBlock &options = state->options;
  options.data = slot_data_set(proc, SLOT_DATA);
  options.out = slot_data_set(proc, SLOT_OUT);
  options.inmodel = slot_data_set(proc, SLOT_INMODEL);
  options.outmodel = slot_data_set(proc, SLOT_OUTMODEL);
  options.score_only = proc_flag(proc, FLAG_SCORE) ? 1 : 0;
  state->model_block.score_only = options.score_only;
  // The four data set fields and both score_only flags are already stored here. The label and the
  // BY fields are not, so without DATA= they keep whatever they held before.
  if (options.data == nullptr) return kNoDataSet;

  options.data_label.length = 0;
  host_ds_attribute(options.data, DS_ATTR_NAME, &options.data_label);
  state->data_label = options.data_label.text;
  state->data_label_length = options.data_label.length;
  state->model_block.data_set_name = options.data_label.text;
  state->model_block.data_set_name_length = options.data_label.length;

  options.by_count = slot_variables(proc, SLOT_BY, &options.by_numbers);
  // A yes/no form of the count: two BY variables give by_count 2 and by_variables 1.
  options.by_variables = options.by_count > 0 ? 1 : 0;
  return 0;
}

/* Steps 4-8: options that an INMODEL= model overrides. */
void read_model_options(ProcState *state, const StatementNode *proc) {
  OptionBlock &options = state->options;
  // The options below follow one pattern: whether the option was given, its value or default, then
  // the conflict check. The check gets the "given" flag and not the value, so an option that
  // spells out its default still counts as given.
  options.rorder_given = slot_given(proc, SLOT_RORDER);
  state->response_order = response_order_code(slot_int(proc, SLOT_RORDER, RORDER_OPTION_FORMATTED));
  note_inmodel_conflict(state, options.rorder_given, MSG_INMODEL_RORDER);

  options.descending_given = proc_flag(proc, FLAG_DESCENDING);
  state->descending = options.descending_given ? 1 : 0;
  note_inmodel_conflict(state, options.descending_given, MSG_INMODEL_DESCENDING);

  options.link_given = slot_given(proc, SLOT_LINK);
  // Only PROBIT selects the probit link; an omitted LINK= and any other value give logit.
  options.link = slot_int(proc, SLOT_LINK, LINK_OPTION_LOGIT) == LINK_OPTION_PROBIT ? LINK_PROBIT : LINK_LOGIT;
  note_inmodel_conflict(state, options.link_given, MSG_INMODEL_LINK);

  options.response_model_given = slot_given(proc, SLOT_RESFUNC);
  options.response_model = slot_int(proc, SLOT_RESFUNC, MODEL_GRADED);
  note_inmodel_conflict(state, options.response_model_given, MSG_INMODEL_RESFUNC);

  options.nfactor_given = slot_given(proc, SLOT_NFACTOR);
  options.nfactor = slot_int(proc, SLOT_NFACTOR, kDefaultNfactor);
  /* The factor structure of the statements or the input model replaces this. */
  state->factor_count = options.nfactor;
  note_inmodel_conflict(state, options.nfactor_given, MSG_INMODEL_NFACTOR);
}

/* Step 9. */
void read_score_method(ProcState *state, const StatementNode *proc) {
  ModelBlock &block = state->model_block;
  // An omitted SCOREMETHOD= and an explicit NONE both arrive as SCORE_NONE, so the branches below
  // cannot tell them apart.
  const int method = slot_int(proc, SLOT_SCOREMETHOD, SCORE_NONE);
  if (state->options.out != nullptr) {
    /* OUT= always gets scores; NONE there means the default method. */
    block.scoring_method = method == SCORE_NONE ? SCORE_MAP : method;
    block.compute_scores = 1;
  } else {
    // The requested method is reported and then dropped. This is not an error return, so the step
    // goes on without scores.
    if (method != SCORE_NONE) host_message(PROC_MESSAGE_CATALOGUE, MSG_SCOREMETHOD_WITHOUT_OUT);
    block.scoring_method = SCORE_NONE;
    block.compute_scores = 0;
  }
}

/* Step 10. */
void read_rotation(ProcState *state, const StatementNode *proc) {
  OptionBlock &options = state->options;
  ModelBlock &block = state->model_block;
  options.rotation_given = slot_given(proc, SLOT_ROTATE);
  options.rotation = slot_int(proc, SLOT_ROTATE, ROTATE_VARIMAX);
  block.rotation_method = options.rotation;
  block.rotation_given = options.rotation_given;
  block.rotation_iterations = slot_int(proc, SLOT_RITER, kDefaultRotationIterations);
  block.rotation_convergence = slot_number(proc, SLOT_RCONV, kDefaultRotationConvergence);
  // All three conditions are needed. With INMODEL= and OUT= but no ROTATE=, the varimax default
  // goes to the other branch and sets rotate to 1 without a message.
  if (options.inmodel != nullptr && options.out != nullptr && options.rotation_given) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_INMODEL_ROTATE_WITH_OUT);
    // rotation_method keeps the requested value, so rotate is the field that tells whether a
    // rotation is wanted.
    block.rotate = 0;
  } else {
    block.rotate = options.rotation != ROTATE_NONE ? 1 : 0;
  }
}

/* Step 11: quadrature, technique and the optimizer's and EM's limits. */
void read_estimation_options(ProcState *state, const StatementNode *proc) {
  ModelBlock &block = state->model_block;
  block.quadrature_step = slot_int(proc, SLOT_QFAC, kDefaultQuadratureStep);
  block.quadrature_max = slot_int(proc, SLOT_QMAX, kDefaultQuadratureMax);
  block.quadrature_min = slot_int(proc, SLOT_QMIN, kDefaultQuadratureMin);
  block.quadrature_tolerance = slot_number(proc, SLOT_QTOL, kDefaultQuadratureTolerance);
  block.quadrature_points = slot_int(proc, SLOT_QPOINTS, kAutomaticQuadraturePoints);
  // The option is worded negatively and the field positively: NOAD stores 0, and its absence
  // stores 1.
  block.adaptive_quadrature = proc_flag(proc, FLAG_NOAD) ? 0 : 1;
  block.quadrature_check = proc_flag(proc, FLAG_QCHECK) ? 1 : 0;
  block.adaptive_tolerance = slot_number(proc, SLOT_ADQTOL, kDefaultAdaptiveTolerance);
  // Must be read before the MAXFUNC= default below, which depends on it.
  block.technique = slot_int(proc, SLOT_TECHNIQUE, TECH_QUANEW);
  state->options.technique = block.technique;
  block.restart_limit = slot_int(proc, SLOT_MAXCYCLE, kDefaultRestartLimit);
  block.em_technique = slot_int(proc, SLOT_MTECH, TECH_QUANEW);

  double *opt = block.opt_criteria;
  double *em = block.em_criteria;
  // Both arrays are filled first, so an entry that is not assigned below stays missing. Moving
  // these loops down would wipe out the values read.
  for (int i = 0; i < OPT_CRITERIA_COUNT; ++i) opt[i] = MISSING_STANDARD;
  for (int i = 0; i < EM_CRITERIA_COUNT; ++i) em[i] = MISSING_STANDARD;
  opt[OPT_MAX_ITERATIONS] = slot_number(proc, SLOT_MAXITER, MISSING_STANDARD);
  // MAXITER= feeds two limits with different defaults. MAXITER=50 sets both to 50; when it is
  // omitted, the optimizer's limit stays missing and EM gets 500 cycles.
  em[EM_MAX_CYCLES] = slot_number(proc, SLOT_MAXITER, kDefaultEmCycles);
  // Only TECH_NRRIDG has a numeric default here, 500 calls; with another technique an omitted
  // MAXFUNC= stays missing.
  opt[OPT_MAX_FUNCTION_CALLS] = slot_number(
      proc, SLOT_MAXFUNC, block.technique == TECH_NRRIDG ? kNrridgFunctionCalls : MISSING_STANDARD);
  em[EM_MAX_M_ITERATIONS] = slot_number(proc, SLOT_MAXMITER, kDefaultMStepIterations);
  em[EM_MAX_M_FUNCTION_CALLS] = slot_number(proc, SLOT_MAXMFUNC, kDefaultMStepFunctionCalls);
  // Of the convergence criteria stored in the two arrays, this is the only one with a numeric
  // default, 1e-4. The others stay missing unless given.
  em[EM_ABSPCONV] = slot_number(proc, SLOT_ABSPCONV, kDefaultParameterChange);
  opt[OPT_UNNAMED_CRITERION] = slot_number(proc, SLOT_UNNAMED_CRITERION, MISSING_STANDARD);
  opt[OPT_FCONV] = slot_number(proc, SLOT_FCONV, MISSING_STANDARD);
  opt[OPT_ABSFCONV] = slot_number(proc, SLOT_ABSFCONV, MISSING_STANDARD);
  opt[OPT_GCONV] = slot_number(proc, SLOT_GCONV, MISSING_STANDARD);
  opt[OPT_ABSGCONV] = slot_number(proc, SLOT_ABSGCONV, MISSING_STANDARD);
  block.derivative_check = proc_flag(proc, FLAG_CHECKDERIVATIVE) ? 1 : 0;
  em[EM_MFCONV] = slot_number(proc, SLOT_MFCONV, MISSING_STANDARD);
  em[EM_ABSMFCONV] = slot_number(proc, SLOT_ABSMFCONV, MISSING_STANDARD);
  em[EM_MGCONV] = slot_number(proc, SLOT_MGCONV, MISSING_STANDARD);
  em[EM_ABSMGCONV] = slot_number(proc, SLOT_ABSMGCONV, MISSING_STANDARD);
}

/* Step 12. */
int settle_estimation(ProcState *state) {
  ModelBlock &block = state->model_block;
  if (state->options.score_only != 0) {
    // Score-only mode has nowhere to put its result without OUT=, so this is an error, and both
    // estimation flags are left unset.
    if (state->options.out == nullptr) {
      host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORE_WITHOUT_OUT);
      return kOptionError;
    }
    host_message(PROC_MESSAGE_CATALOGUE, MSG_SCORE_ONLY_NO_ESTIMATION);
    // Score-only mode turns estimation off whatever technique was asked for.
    block.estimation_flag = 0;
  } else {
    block.estimation_flag = block.technique != TECH_NONE ? 1 : 0;
  }
  // Copied after both branches, so the option block and the model block agree on whether to
  // estimate.
  state->options.estimation_flag = block.estimation_flag;
  return 0;
}

}  // namespace

int read_proc_options(ProcState *state) {
  auto *proc = static_cast<StatementNode *>(state->parse_tree);
  // A missing parse tree gives the same code as a missing DATA=.
  if (proc == nullptr) return kNoDataSet;
  if (read_data_sets(state, proc) != 0) return kNoDataSet;
  note_score_statement(proc);
  // Relies on options.inmodel, which read_data_sets has just stored.
  if (state->options.inmodel != nullptr) report_statements_ignored_with_inmodel(proc);
  read_model_options(state, proc);
  read_score_method(state, proc);
  read_rotation(state, proc);
  read_estimation_options(state, proc);
  if (settle_estimation(state) != 0) return kOptionError;
  // A failure here leaves the print and prior options unread, while everything stored by the
  // earlier steps stays in state.
  if (read_plot_options(state, proc) != 0) return kOptionError;
  read_print_options(state, proc);
  read_prior_options(state, proc);
  return 0;
}
