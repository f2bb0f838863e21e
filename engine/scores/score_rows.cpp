/* The score-row cursor: next_score_row walks the raw-row table in input order and
   copies each row's score block into one buffer of the instance; end_score_rows
   closes a walk the caller leaves early. */
#include <cstring>

#include "engine/engine_state.h"
#include "engine/scores/factor_scores.h"
#include "engine/state/model_work_arrays.h"

double *next_score_row(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return nullptr;
  EngineState *state = instance->state;
  RowTable *table = state->raw_table;
  if (table == nullptr || state->row_layout.score_block < 0) return nullptr;
  if (!state->score_rows_open) {
    const int k = state->model->factor_count;
    if (state->score_row != nullptr) state->pool->pool_free(state->pool, state->score_row);
    state->score_row = nullptr;
    if (k > 0 && !renew(state, &state->score_row, k)) return nullptr;
    state->score_rows_factor_count = k;
    table->open_cursor(table, 1);
    state->score_rows_open = 1;
  }
  const auto *row = static_cast<const double *>(table->next_row(table, 0));
  if (row == nullptr) {
    table->close_cursor(table, 0);
    state->score_rows_open = 0;
    return nullptr;
  }
  const int k = state->score_rows_factor_count;
  if (k > 0) std::memcpy(state->score_row, row + state->row_layout.score_block, sizeof(double) * k);
  return state->score_row;
}

int end_score_rows(EngineInstance *instance) {
  if (instance == nullptr || instance->state == nullptr) return 0;
  EngineState *state = instance->state;
  if (state->score_rows_open && state->raw_table != nullptr) state->raw_table->close_cursor(state->raw_table, 0);
  state->score_rows_open = 0;
  return 0;
}
