/* get_info: one value per information code (the journal, a result table, a
   pointer to engine arrays, the convergence status or criterion), copied into the
   caller's buffer with the size protocol: a zero size with no buffer asks for the
   width, a short size gives STATUS_BUFFER_TOO_SMALL with the width. */
#include "engine/instance/engine_info.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/results/table_builders.h"
#include "platform/mod_gridstore.h"

namespace {

/* Handles and pointers are address-sized on this build. */
constexpr uint32_t kAddressWidth = sizeof(void *);

struct TableCode {
  int code;
  const char16_t *name;
  int (*builder)(EngineState *);
  bool per_group; /* looked up under the caller's index; the others under 0 */
};

const TableCode *table_code(int code) {
  static const TableCode kTables[] = {
      {INFO_MODEL_INFO, u"ModelInfo", build_model_info_table, false},
      {INFO_ITEM_INFO, u"ItemInfo", build_item_info_table, true},
      {INFO_GROUP_INFO, u"GroupInfo", build_group_info_table, false},
      {INFO_OPT_INFO, u"OptInfo", build_opt_info_table, false},
      {INFO_FIT_STATISTICS, u"FitStatistics", build_fit_statistics_table, false},
      {INFO_PARAMETER_ESTIMATES, u"ParameterEstimates", build_parameter_estimates_table, true},
      {INFO_PARAMETER_ESTIMATES_INIT, u"ParameterEstimatesInit", build_parameter_estimates_init_table, true},
      {INFO_ITEM_FIT, u"ItemFit", nullptr, true},
  };
  for (const TableCode &entry : kTables)
    if (entry.code == code) return &entry;
  return nullptr;
}

/* Width of a code's value; 0 for codes that have nothing. */
uint32_t info_width(int code) {
  if (code == INFO_JOURNAL || table_code(code) != nullptr) return kAddressWidth;
  if (code >= INFO_EIGENVALUES && code <= INFO_ROTATED_FACTOR_COV) return kAddressWidth;
  switch (code) {
    case INFO_CONVERGENCE_STATUS: return sizeof(int32_t);
    case INFO_CONVERGENCE_CRITERION: return sizeof(double);
    case INFO_ESTIMATES:
    case INFO_STD_ERRORS: return kAddressWidth;
    default: return 0;
  }
}

/* Where a value comes from: a word held here, or nothing. */
struct Located {
  bool found = false;
  const void *pointer = nullptr;
  int32_t status = 0;
  double criterion = 0.0;
};

OutputTable *find_table(EngineState *state, const TableCode &table, int index) {
  if (table.builder != nullptr && table.builder(state) != 0) return nullptr;
  TableSet *set = state->table_set;
  if (set == nullptr || set->find_table == nullptr) return nullptr;
  return set->find_table(set, table.name, 0, table.per_group ? index : 0);
}

/* Index checks keep a bad group number from reading outside the group array. */
const void *group_eigenvalues(const EngineState *state, int index) {
  if (state->model == nullptr || !state->model->multi_group) return state->eigenvalues;
  if (state->groups == nullptr || index < 0 || index >= state->model->group_count) return nullptr;
  return state->groups[index].eigenvalues;
}

Located locate(EngineState *state, int code, int index) {
  Located value;
  if (const TableCode *table = table_code(code)) {
    value.pointer = find_table(state, *table, index);
    value.found = value.pointer != nullptr;
    return value;
  }
  switch (code) {
    case INFO_JOURNAL: value.pointer = state->journal; value.found = true; return value;
    case INFO_EIGENVALUES: value.pointer = group_eigenvalues(state, index); break;
    case INFO_POLYCHORIC_CORR:
      value.pointer = state->model != nullptr && state->model->multi_group ? state->group_polychoric
                                                                           : state->polychoric;
      break;
    case INFO_ITEM_WORK: value.pointer = state->items; break;
    case INFO_SLOPES: value.pointer = state->exported.slopes; break;
    case INFO_LATENT_MEANS: value.pointer = state->exported.means; break;
    case INFO_LATENT_COV: value.pointer = state->exported.covariances; break;
    case INFO_ROTATED_SLOPES: value.pointer = state->exported.rotated_slopes; break;
    case INFO_ROTATED_MEANS: value.pointer = state->exported.rotated_means; break;
    case INFO_ROTATED_FACTOR_COV: value.pointer = state->exported.rotated_covariances; break;
    case INFO_CONVERGENCE_STATUS:
      value.status = state->fit_results.status;
      value.found = true;
      return value;
    case INFO_CONVERGENCE_CRITERION:
      value.criterion = state->fit_results.criterion;
      value.found = true;
      return value;
    /* A null estimate or standard-error vector is still the answer. */
    case INFO_ESTIMATES: value.pointer = state->param_vectors.estimates; value.found = true; return value;
    case INFO_STD_ERRORS: value.pointer = state->param_vectors.std_errors; value.found = true; return value;
    default: return value;
  }
  value.found = value.pointer != nullptr;
  return value;
}

}  // namespace

int get_info(EngineInstance *instance, int code, void *out, uint32_t *size, int index) {
  if ((size == nullptr || *size > 0) && out == nullptr) return static_cast<int>(STATUS_NOT_AVAILABLE);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  const uint32_t width = info_width(code);
  Located value;
  if (state != nullptr && width > 0) value = locate(state, code, index);
  if (size != nullptr && *size == 0 && out == nullptr) {
    *size = width;
    return 0;
  }
  if (size != nullptr && *size < width) {
    *size = width;
    return static_cast<int>(STATUS_BUFFER_TOO_SMALL);
  }
  if (!value.found) return static_cast<int>(STATUS_NOT_AVAILABLE);
  if (code == INFO_CONVERGENCE_STATUS)
    std::memcpy(out, &value.status, width);
  else if (code == INFO_CONVERGENCE_CRITERION)
    std::memcpy(out, &value.criterion, width);
  else
    std::memcpy(out, &value.pointer, width);
  return 0;
}
