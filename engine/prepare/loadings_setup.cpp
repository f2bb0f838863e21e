/* initial_loadings_by_factor_extraction: the engine side of the starting slopes,
   around the extraction of one group (factor_extraction.cpp): arrays from the
   instance pool, the failed-correlation and Heywood warnings, and a solver that
   cannot be created counted as memory running out. */
#include "engine/prepare/loadings_setup.h"

#include "engine/engine_state.h"
#include "engine/numerics/factor_extraction.h"
#include "engine/numerics/initial_loadings.h"
#include "engine/state/group_source.h"
#include "engine/state/model_work_arrays.h"
#include "engine/state/report_message.h"

namespace {

constexpr uint32_t MSG_HEYWOOD_ITEM = 0x863ff8dfu;
constexpr uint32_t MSG_DEFAULT_SLOPES = 0x863ff921u;
constexpr uint32_t MSG_DEFAULT_SLOPES_GROUP = 0x863ff923u;

// Frees the flag array shared by the groups, the only block this step owns itself; arrays already
// stored for the groups stay with them.
int out_of_memory(EngineState *state, uint8_t **heywood) {
  renew(state, heywood, 0);
  report_message(state, SEVERITY_ERROR, MSG_OUT_OF_MEMORY);
  return static_cast<int>(MSG_OUT_OF_MEMORY);
}

}  // namespace

// Groups are handled in order, and the first allocation or solver failure ends the whole step,
// leaving later groups unprocessed.
int initial_loadings_by_factor_extraction(EngineState *state) {
  const ModelBlock &model = *state->model;
  const int n = model.item_count;
  const int k = model.factor_count;
  const int groups = source_group_count(state);
  auto *loadrot = reinterpret_cast<LoadrotModule *>(state->loadrot);
  uint8_t *heywood = nullptr;
  if (!renew(state, &heywood, n)) return out_of_memory(state, &heywood);

  for (int g = 0; g < groups; ++g) {
    GroupSource source;
    group_source(state, g, &source);
    const double *correlations = *source.polychoric;
    // The product is formed in long long so that many items times many factors cannot overflow
    // int.
    if (!renew(state, source.start_loadings, static_cast<long long>(n) * k)) return out_of_memory(state, &heywood);
    // One failed pair is enough to skip the extraction for this group; the loop then goes on with
    // the next one.
    if (*source.polychoric_failed) {
      if (groups == 1)
        report_message(state, SEVERITY_WARNING, MSG_DEFAULT_SLOPES);
      else
        report_message(state, SEVERITY_WARNING, MSG_DEFAULT_SLOPES_GROUP, model.group_var_name_length,
                       model.group_var_name, source.value_length, source.value_text);
      default_initial_loadings(n, k, correlations, *source.start_loadings);
      // Drops eigenvalues that may remain from an earlier run, so that their absence marks them as
      // not available.
      renew(state, source.eigenvalues, 0);
      continue;
    }
    if (!renew(state, source.unique_variances, n) || !renew(state, source.eigenvalues, n))
      return out_of_memory(state, &heywood);

    // Extraction and eigenvalues report separate statuses: a failed extraction does not discard
    // the eigenvalues, and missing eigenvalues do not undo the slopes.
    GroupExtractionResult result{};
    if (extract_group_loadings(loadrot, n, k, correlations, model.exploratory, *source.start_loadings,
                               *source.unique_variances, *source.eigenvalues, heywood,
                               &result) == GROUP_EXTRACTION_NO_SOLVER)
      return out_of_memory(state, &heywood);
    // The flags are read only after an extraction that ran and succeeded, because the array is
    // reused from group to group and says nothing about this group otherwise.
    if (result.extraction_ran && result.extraction_status == 0)
      for (int i = 0; i < n; ++i) {
        if (!heywood[i]) continue;
        const char *name;
        int length;
        item_name(state, i, &name, &length);
        report_message(state, SEVERITY_WARNING, MSG_HEYWOOD_ITEM, length, name);
      }
    // Eigenvalues the solver could not give are not available rather than zero.
    if (result.eigenvalue_status != 0) renew(state, source.eigenvalues, 0);
  }
  renew(state, &heywood, 0);
  return 0;
}
