/* read_model_priors: the per-item guessing, ceiling and slope priors of the PRIOR
   rows (_EST_ the first value of the prior, _STDERR_ the second); an item without
   PRIOR rows keeps zeros, which check_inmodel_against_data treats as no prior. */
#include "front/input_model/model_priors_reader.h"

#include "front/input_model/model_rows.h"

namespace {

/* Positions in ModelBlock.priors. */
enum { GUESS_A = 0, GUESS_B = 1, CEIL_A = 2, CEIL_B = 3, SLOPE_A = 4, SLOPE_B = 5 };

}  // namespace

int read_model_priors(ProcState *state) {
  InputModel &model = state->input_model;
  for (double *&prior : model.priors) {
    release_pool_array(state->main_pool, prior);
    prior = checked_pool_array<double>(state->main_pool, model.item_count);
    if (prior == nullptr) return 1;
  }
  const ModelRowBuffer &row = state->model_row;
  ModelRowLoop loop;
  begin_model_rows(state, &loop, true);
  while (next_model_row(&loop)) {
    if (!model_row_type_is(row, "PRIOR")) continue;
    const int item = find_input_item(model, row.name, field_length(row.name));
    if (item < 0) continue;
    int a = -1;
    if (field_begins_with(row.subtype, "CEILING")) {
      a = CEIL_A;
    } else if (field_begins_with(row.subtype, "GUESSING")) {
      a = GUESS_A;
    } else if (field_begins_with(row.subtype, "SLOPE")) {
      a = SLOPE_A;
    }
    if (a < 0) continue;
    model.priors[a][item] = row.estimate;
    model.priors[a + 1][item] = row.std_error;
  }
  // A data set the host cannot read further has been reported; its priors stay as read.
  return 0;
}
