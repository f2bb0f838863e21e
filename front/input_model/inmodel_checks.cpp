/* check_inmodel_against_data: an input model must fit the BY group's data (groups
   and categories, when it is fitted again) and its response models must combine
   by the rules of the statements path; then the model's response-model fields,
   the priors and two convergence defaults. A prior that would leave the objective
   without a finite minimum (no PRIOR rows, a variance of 0, Beta parameters below
   1) is replaced, with a note, by the procedure's own prior: a flat one would let
   the guessing estimate run onto its bound, where no Beta term is defined. */
#include "front/input_model/inmodel_checks.h"

#include <cmath>
#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/input_model/input_model_table.h"
#include "front/input_model/model_rows.h"
#include "front/model/response_models.h"
#include "front/statements/option_codes.h"
#include "front/statements/slope_prior_use.h"
#include "include/missing_values.h"

namespace {

enum { MSG_CATEGORIES_DIFFER = 1400, MSG_GROUPS_DIFFER = 1401, MSG_BY_OUT_OF_STEP = 1428, MSG_PRIOR_REPLACED = 1485 };
enum { GUESS_A = 0, GUESS_B = 1, CEIL_A = 2, CEIL_B = 3, SLOPE_A = 4, SLOPE_B = 5 };
constexpr int kParameterWidth = 12;
constexpr double kGconvWithGuessing = 1e-12;
constexpr double kAbsGconvWithGuessing = 1e-4;

template <typename T>
T *by_array(ProcState *state, int count) {
  return checked_pool_array<T>(state->by_pool, count);
}

int check_against_data(ProcState *state) {
  const InputModel &model = state->input_model;
  const GroupModel &data = state->group_model;
  if (model.group_count != data.group_count) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_GROUPS_DIFFER);
    return 1;
  }
  for (int g = 0; g < model.group_count; ++g)
    for (int i = 0; i < model.item_count; ++i) {
      const int in_data = data.groups != nullptr && model.group_count > 1 ? data.groups[g].items[i].category_count
                                                                          : data.items[i].category_count;
      if (input_model_categories(model, g, i) == in_data) continue;
      char prefix[GROUP_PREFIX_BYTES];
      const int length = model_group_prefix(model, g, prefix);
      host_message(PROC_MESSAGE_CATALOGUE, MSG_CATEGORIES_DIFFER, length, prefix, model.items[i].name_length,
                   model.items[i].name);
      return 1;
    }
  return 0;
}

/* Steps 2-4. */
int check_response_models(ProcState *state, bool *guessing_seen) {
  const InputModel &model = state->input_model;
  GroupModel &data = state->group_model;
  ModelBlock &block = state->model_block;
  data.item_model_codes = by_array<int32_t>(state, model.item_count);
  data.distinct_models = by_array<int32_t>(state, model.item_count);
  if (data.item_model_codes == nullptr || data.distinct_models == nullptr) return 1;
  data.distinct_model_count = 0;
  ResponseModelMix flags{false, false, false, false};
  block.resmodel_width = 0;
  *guessing_seen = false;
  for (int i = 0; i < model.item_count; ++i) {
    const int code = model.items[i].response_model;
    data.item_model_codes[i] = code;
    bool known = false;
    for (int k = 0; k < data.distinct_model_count; ++k) known = known || data.distinct_models[k] == code;
    if (!known) data.distinct_models[data.distinct_model_count++] = code;
    if (const int message = response_model_mix_message(code, model.factor_count, model.link, flags); message != 0) {
      host_message(PROC_MESSAGE_CATALOGUE, message);
      return 1;
    }
    if (response_model_word_length(code) > block.resmodel_width) block.resmodel_width = response_model_word_length(code);
    if (code == MODEL_THREEP || code == MODEL_FOURP) *guessing_seen = true;
  }
  block.rasch = flags.rasch_seen ? 1 : 0;
  block.partial_credit_family = flags.gpc_seen ? 1 : 0;
  block.parameter_width = kParameterWidth;
  block.model_count = data.distinct_model_count;
  block.model_codes = data.distinct_models;
  block.single_response_model = data.distinct_model_count == 1 ? 1 : 0;
  if (block.single_response_model != 0) block.first_model_code = data.distinct_models[0];
  return 0;
}

/* A Beta prior with alpha = weight * mean and beta = weight * (1 - mean): below 1
   either gives a pole at a bound, where the fit would run off. */
bool usable_beta(double mean, double weight) {
  return std::isfinite(mean) && std::isfinite(weight) && weight * mean >= 1.0 && weight * (1.0 - mean) >= 1.0;
}
bool usable_normal(double mean, double variance) { return std::isfinite(mean) && std::isfinite(variance) && variance > 0.0; }

/* Whether the engine adds the item's guessing or ceiling term: the parameter is
   free (labelled), or held away from its bound, in some group. */
bool asymptote_term_used(const InputModel &model, bool kept, int kind, int item, double bound) {
  for (int g = 0; g < model.group_count; ++g) {
    const ParamRecord &record = input_model_runs(model, g, kept)[kind][item];
    if (record.name_length > 0 || record.value != bound) return true;
  }
  return false;
}

/* The PROC statement's prior (GUESSPRIOR=, CEILPRIOR=, SLOPEPRIOR= or their
   defaults) in place of the one read. */
void replace_prior(const ProcState *state, const ItemRecord &item, const char *kind, int first, double *value) {
  const double *own = state->options.priors;
  host_message(PROC_MESSAGE_CATALOGUE, MSG_PRIOR_REPLACED, item.name_length, item.name,
               static_cast<int>(std::strlen(kind)), kind, value[first], value[first + 1], own[first], own[first + 1]);
  value[first] = own[first];
  value[first + 1] = own[first + 1];
}

/* Step 5: the priors as read, each that the fit would use made safe first. 1
   when the PROC statement's slope prior would stand in with a variance of 0
   (message 1436 names the items). */
int hand_over_priors(ProcState *state) {
  const InputModel &model = state->input_model;
  ModelBlock &block = state->model_block;
  const bool fitted = state->options.score_only == 0 && block.no_priors == 0;
  const bool kept = uses_kept_table(state);
  const double *own = state->options.priors;
  SlopePriorUsers users{};
  for (int i = 0; i < model.item_count; ++i) {
    double value[PRIOR_ARRAY_COUNT];
    for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k) value[k] = model.priors[k] != nullptr ? model.priors[k][i] : 0.0;
    const ItemRecord &item = model.items[i];
    if (fitted) {
      if (asymptote_term_used(model, kept, KIND_GUESSING, i, 0.0) && !usable_beta(value[GUESS_A], value[GUESS_B]))
        replace_prior(state, item, "guessing", GUESS_A, value);
      if (asymptote_term_used(model, kept, KIND_CEILING, i, 1.0) && !usable_beta(value[CEIL_A], value[CEIL_B]))
        replace_prior(state, item, "ceiling", CEIL_A, value);
      if (model_carries_slope_prior(item.response_model) && !usable_normal(value[SLOPE_A], value[SLOPE_B])) {
        if (own[SLOPE_B] == 0.0)
          add_slope_prior_user(&users, item.name, item.name_length);
        else
          replace_prior(state, item, "slope", SLOPE_A, value);
      }
    }
    for (int k = 0; k < PRIOR_ARRAY_COUNT; ++k)
      if (block.priors[k] != nullptr) block.priors[k][i] = value[k];
  }
  if (users.count == 0) return 0;
  report_slope_prior_users(users, own[SLOPE_A]);
  return 1;
}

}  // namespace

int check_inmodel_against_data(ProcState *state) {
  const bool score_only = state->options.score_only != 0;
  // A BY group that INMODEL= lacks takes the first BY group's table; when that
  // group had no usable table there is no model for this one.
  if (input_model_table(state) == nullptr) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_BY_OUT_OF_STEP);
    return 1;
  }
  if (!score_only && check_against_data(state) != 0) return 1;
  bool guessing_seen = false;
  if (check_response_models(state, &guessing_seen) != 0) return 1;
  if (hand_over_priors(state) != 0) return 1;
  double *criteria = state->model_block.opt_criteria;
  if (guessing_seen) {
    if (is_missing(criteria[OPT_GCONV])) criteria[OPT_GCONV] = kGconvWithGuessing;
    if (is_missing(criteria[OPT_ABSGCONV])) criteria[OPT_ABSGCONV] = kAbsGconvWithGuessing;
  }
  return 0;
}
