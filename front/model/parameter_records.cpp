/* allocate_parameter_records: the ParamRecords of every group of a model from
   statements, with each record's status and value: defaults by response model,
   then the factor pattern (the link tables of a confirmatory model, or the
   triangular pattern of an exploratory one). */
#include "front/model/parameter_records.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/name_helpers.h"
#include "front/model/model_internal.h"
#include "front/model/model_messages.h"
#include "front/proc_state.h"
#include "front/statements/option_codes.h"
#include "include/missing_values.h"

namespace {

// Used by item_defaults when THREEP frees the guessing record, and when FOURP frees both guessing
// and ceiling. The guessing start must stay below the ceiling start.
constexpr double kGuessingStart = 0.2;
constexpr double kCeilingStart = 0.9;

// Touches status and value only; has_initial_value keeps what it held, which is why apply_link
// writes that field itself.
void set(ParamRecord &r, int status, double value) {
  r.status = status;
  r.value = value;
}

/* Intercepts: every category but the last free, the last no parameter. */
void cumulative_intercepts(ParamRecord *r, int count) {
  // Three categories give free, free, none; a single category gives one record with no parameter,
  // and a count of 0 writes nothing.
  for (int c = 0; c < count; ++c) {
    if (c + 1 < count)
      set(r[c], PARAM_FREE, 0.0);
    else
      set(r[c], PARAM_NONE, MISSING_STANDARD);
  }
}

// Needs intercept_offsets and the four item-level record arrays of the group to be in place. The
// Rasch and partial-credit flags are tested first and apply to the whole layout, so item_models is
// read only when neither is set.
void item_defaults(GroupParameters &p, const GroupLayout &layout, int g, int i) {
  const int F = layout.factor_count;
  ParamRecord &guess = p.records[KIND_GUESSING][i];
  ParamRecord &ceil = p.records[KIND_CEILING][i];
  ParamRecord *intercepts = p.records[KIND_INTERCEPT] + p.intercept_offsets[i];
  // Slopes are item-major: with F = 2 the slopes of item 3 are records 6 and 7.
  ParamRecord *slopes = p.records[KIND_SLOPE] + i * F;
  const int categories = layout.intercept_counts[g * layout.item_count + i];
  if (layout.rasch != 0) {
    set(guess, PARAM_NOT_IN_MODEL, 0.0);
    set(ceil, PARAM_FIXED_ONE, 1.0);
    // The slopes are held at 1, so latent_defaults frees the variance instead, which lets the
    // spread of the factor be estimated.
    for (int f = 0; f < F; ++f) set(slopes[f], PARAM_FIXED_ONE, 1.0);
    cumulative_intercepts(intercepts, categories);
    return;
  }
  if (layout.partial_credit != 0) {
    set(guess, PARAM_NOT_IN_MODEL, 0.0);
    set(ceil, PARAM_FIXED_ONE, 1.0);
    for (int f = 0; f < F; ++f) set(slopes[f], PARAM_FREE, 0.0);
    // Here the first category is the one out of the model, whereas cumulative_intercepts leaves
    // out the last.
    for (int c = 0; c < categories; ++c) set(intercepts[c], c == 0 ? PARAM_NOT_IN_MODEL : PARAM_FREE, 0.0);
    return;
  }
  switch (layout.item_models[i]) {
    case MODEL_ONEP:
    case MODEL_TWOP:
    case MODEL_GRADED:
      set(guess, PARAM_NOT_IN_MODEL, 0.0);
      set(ceil, PARAM_FIXED_ONE, 1.0);
      break;
    case MODEL_THREEP:
      set(guess, PARAM_FREE, kGuessingStart);
      set(ceil, PARAM_FIXED_ONE, 1.0);
      break;
    case MODEL_FOURP:
      set(guess, PARAM_FREE, kGuessingStart);
      set(ceil, PARAM_FREE, kCeilingStart);
      break;
    default:
      break; /* NOMINAL: as laid out */
  }
  /* Slopes stay out of the model until the factor pattern puts them in. */
  cumulative_intercepts(intercepts, categories);
}

// Writes the means and the diagonal of the covariances only; off-diagonal records stay as
// allocated unless a covariance link names them.
void latent_defaults(GroupParameters &p, const GroupLayout &layout) {
  const int F = layout.factor_count;
  for (int f = 0; f < F; ++f) {
    set(p.records[KIND_LATENT_MEAN][f], PARAM_NOT_IN_MODEL, 0.0);
    // Diagonal of the packed lower triangle: f * (f + 1) / 2 + f equals f * (f + 3) / 2, so
    // factors 0, 1 and 2 use records 0, 2 and 5.
    ParamRecord &variance = p.records[KIND_LATENT_COV][f * (f + 3) / 2];
    if (layout.rasch != 0)
      set(variance, PARAM_FREE, 1.0);
    else if (layout.partial_credit != 0)
      set(variance, PARAM_NOT_IN_MODEL, 1.0);
    else
      set(variance, PARAM_FIXED_ONE, 1.0);
  }
}

/* A link overwrites its record; true for a loading held at 0. */
bool apply_link(ParamRecord &r, const ParamLink &link) {
  if (link.fixed == 0) {
    r.status = PARAM_FREE;
    r.value = link.value;
    // The value is copied either way; this flag tells a given starting value from a missing one.
    r.has_initial_value = wzmisn_A(&link.value, 1) == 0 ? 1 : 0;
    return false;
  }
  r.has_initial_value = 0;
  // A value of exactly 1 has its own status, so it must be caught before the general fixed case.
  if (link.value == 1.0) {
    set(r, PARAM_FIXED_ONE, 1.0);
    return false;
  }
  set(r, PARAM_FIXED_VALUE, link.value);
  return link.value == 0.0;
}

}  // namespace

// Works group by group in a fixed order: offsets, counts, arrays, defaults, then the factor
// pattern on top of the defaults. Every record comes from the BY pool; on a failed allocation the
// function reports it and returns 1, leaving the groups partly built.
int allocate_parameter_records(ProcState *state) {
  ModelStructure &m = state->structure;
  const GroupLayout &layout = m.layout;
  const int G = layout.group_count, N = layout.item_count, F = layout.factor_count;
  state->model_block.exploratory = state->exploratory;
  HostPool *pool = state->by_pool;
  m.group_parameters = pool_array<GroupParameters>(pool, G);
  if (m.group_parameters == nullptr) {
    model_out_of_memory(state);
    return 1;
  }
  bool zero_loading = false;
  for (int g = 0; g < G; ++g) {
    GroupParameters &p = m.group_parameters[g];
    p.intercept_offsets = pool_array<int32_t>(pool, N + 1);
    if (p.intercept_offsets == nullptr) {
      model_out_of_memory(state);
      return 1;
    }
    // Running sum that starts from entry 0, which has to come out of the pool as 0. Counts 3, 2
    // and 4 give offsets 0, 3, 5 and 9, and the last one is the size of the intercept array.
    for (int i = 0; i < N; ++i)
      p.intercept_offsets[i + 1] = p.intercept_offsets[i] + layout.intercept_counts[g * N + i];
    p.record_counts[KIND_GUESSING] = N;
    p.record_counts[KIND_CEILING] = N;
    p.record_counts[KIND_INTERCEPT] = p.intercept_offsets[N];
    p.record_counts[KIND_SLOPE] = N * F;
    p.record_counts[KIND_LATENT_MEAN] = F;
    p.record_counts[KIND_LATENT_COV] = packed_size(F);
    for (int k = 0; k < PARAMETER_KIND_COUNT; ++k) {
      p.records[k] = pool_array<ParamRecord>(pool, p.record_counts[k]);
      if (p.records[k] == nullptr) {
        model_out_of_memory(state);
        return 1;
      }
    }
    // Defaults go in before the pattern because links overwrite whole settings, while the patterns
    // without links change only the slope status and keep the value found here.
    for (int i = 0; i < N; ++i) item_defaults(p, layout, g, i);
    latent_defaults(p, layout);

    // The link tables belong to the model, so every group receives the same links. Without them
    // the pattern depends on F: with F = 3, item 0 has a free slope on factor 0, item 1 on factors
    // 0 and 1, and each later item on all three.
    const FactorStructure *fs = m.factor_structure;
    if (state->exploratory == 0 && fs != nullptr) {
      for (int k = 0; k < fs->loading_links.count; ++k) {
        const ParamLink &link = fs->loading_links.links[k];
        // The compound assignment evaluates its right side each time, so apply_link still runs
        // once a zero loading has been found; a short-circuit form would skip the remaining links.
        zero_loading |= apply_link(p.records[KIND_SLOPE][link.row * F + link.column], link);
      }
      for (int k = 0; k < fs->covariance_links.count; ++k) {
        const ParamLink &link = fs->covariance_links.links[k];
        // Relies on row being at least column: row 2, column 1 is record 4. The result is ignored,
        // as the message concerns loadings only.
        apply_link(p.records[KIND_LATENT_COV][link.row * (link.row + 1) / 2 + link.column], link);
      }
      for (int k = 0; k < fs->mean_links.count; ++k) {
        const ParamLink &link = fs->mean_links.links[k];
        apply_link(p.records[KIND_LATENT_MEAN][link.row], link);
      }
    } else if (F == 1) {
      // Rasch slopes must keep their fixed 1, so only the other models are freed here.
      if (layout.rasch == 0)
        for (int i = 0; i < N; ++i) p.records[KIND_SLOPE][i].status = PARAM_FREE;
    } else {
      /* The first F - 1 items fix the upper triangle of the loading matrix. */
      for (int i = 0; i < N; ++i)
        for (int f = 0; f <= (i < F - 1 ? i : F - 1); ++f) p.records[KIND_SLOPE][i * F + f].status = PARAM_FREE;
    }
  }
  // Sent after the loop so that a link repeated in several groups gives one message; the records
  // stand and the function still succeeds.
  if (zero_loading) host_message(PROC_MESSAGE_CATALOGUE, MSG_LOADING_FIXED_ZERO);
  return 0;
}
