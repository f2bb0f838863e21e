/* get_info: one value per information code, copied into the caller's buffer with
   the size protocol (a zero size with no buffer asks for the width; a short size
   gives STATUS_BUFFER_TOO_SMALL with the width). */
#include <cstring>

#include "engine/engine_info.h"
#include "engine/engine_state.h"

namespace {

constexpr uint32_t kWordWidth = sizeof(void *);

/* Width of a code's value; 0 for codes that have nothing. */
uint32_t info_width(int code) {
  switch (code) {
    case INFO_CONVERGENCE_CRITERION: return sizeof(double);
    case INFO_CONVERGENCE_STATUS: return sizeof(int);
    case INFO_JOURNAL:
    case INFO_MODEL_INFO:
    case INFO_ITEM_INFO:
    case INFO_GROUP_INFO:
    case INFO_OPT_INFO:
    case INFO_FIT_STATISTICS:
    case INFO_PARAMETER_ESTIMATES:
    case INFO_PARAMETER_ESTIMATES_INIT:
    case INFO_ITEM_FIT:
      return kWordWidth;
    default:
      if (code >= INFO_EIGENVALUES && code <= INFO_STD_ERRORS) return kWordWidth;
      return 0;
  }
}

/* Locates the value of a code; false when nothing is there. */
bool locate(EngineState *state, int code, const void **value, int *int_value, double *double_value,
            void **pointer) {
  switch (code) {
    case INFO_JOURNAL:
      *pointer = state->journal;
      *value = pointer;
      return true;
    case INFO_CONVERGENCE_STATUS:
      *int_value = state->convergence_status;
      *value = int_value;
      return true;
    case INFO_CONVERGENCE_CRITERION:
      *double_value = state->convergence_criterion;
      *value = double_value;
      return true;
    default:
      return false;
  }
}

}  // namespace

int get_info(EngineInstance *instance, int code, void *out, uint32_t *size, int) {
  if ((size == nullptr || *size > 0) && out == nullptr) return static_cast<int>(STATUS_NOT_AVAILABLE);
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  const uint32_t width = info_width(code);
  const void *value = nullptr;
  int int_value = 0;
  double double_value = 0.0;
  void *pointer = nullptr;
  const bool found = state != nullptr && locate(state, code, &value, &int_value, &double_value, &pointer);
  if (size != nullptr && *size == 0 && out == nullptr) {
    *size = width;
    return 0;
  }
  if (size != nullptr && *size < width) {
    *size = width;
    return static_cast<int>(STATUS_BUFFER_TOO_SMALL);
  }
  if (!found || width == 0) return static_cast<int>(STATUS_NOT_AVAILABLE);
  std::memcpy(out, value, width);
  return 0;
}
