/* The per-item and per-group work records and the latent result planes that
   read_data lays out before it reads a row. */
#ifndef VEK_ENGINE_MODEL_WORK_ARRAYS_H
#define VEK_ENGINE_MODEL_WORK_ARRAYS_H

struct EngineState;

/* 0, or MSG_OUT_OF_MEMORY after reporting it. */
int allocate_model_work_arrays(EngineState *state);

/* Allocates count zeroed elements of bytes each from the state's pool into *array,
   freeing what *array held; a zero count leaves null. False when memory ran out. */
bool renew_array(EngineState *state, void **array, long long count, long long bytes);

template <typename T>
bool renew(EngineState *state, T **array, long long count) {
  void *block = *array;
  const bool ok = renew_array(state, &block, count, static_cast<long long>(sizeof(T)));
  *array = static_cast<T *>(block);
  return ok;
}

#endif
