/* build_item_fit (method slot 4) and its ItemFit tables: one per group, one row per
   item listed model by model, with the degrees of freedom, the Pearson and
   likelihood-ratio chi-squares and their upper-tail probabilities. */
#include "common/gamma_functions.h"
#include "engine/engine_state.h"
#include "engine/item_fit/item_fit.h"
#include "engine/results/result_tables.h"
#include "include/missing_values.h"
#include "platform/mod_gridstore.h"

namespace {

enum : uint32_t {
  MSG_ITEM_FIT_TITLE = 0x863ff81bu,
  MSG_ITEM_FIT_TITLE_GROUP = 0x863ff81cu, /* group variable, group value */
  MSG_LABEL_PROB_CHI_SQUARE = 0x863ff847u,
  MSG_LABEL_PEARSON = 0x863ff854u,
  MSG_LABEL_LIKELIHOOD_RATIO = 0x863ff855u,
  MSG_LABEL_DF = 0x863ff86du
};

// The statistics sit on the state itself when there is one table group and in the group's record
// otherwise, so index g is ignored in the first case.
const ItemFitGroup &fit_group(const EngineState *state, int g) {
  return table_group_count(state) == 1 ? state->item_fit : state->groups[g].item_fit;
}

/* A statistic without degrees of freedom tests nothing: its probability is
   missing rather than the 0 of a chi-square with none. */
double tail(double statistic, int df) {
  // The missing test and the df test come first, so the chi-square function sees a real statistic
  // and at least one degree of freedom. Ten answered score groups less two free parameters leave
  // df 8 and a probability; two less two leave 0 and a missing value.
  return is_missing(statistic) || df <= 0 ? MISSING_STANDARD : chi_square_prob_int(statistic, df);
}

int build_group_table(EngineState *state, const TableGroup &group) {
  int title_length = 0;
  const char16_t *title =
      format_group_title(state, group, MSG_ITEM_FIT_TITLE, MSG_ITEM_FIT_TITLE_GROUP, &title_length);
  OutputTable *table = begin_result_table(state, u"ItemFit", title, title_length, 0);
  // The chain stops at the first failure. The order of the columns here fixes the order in which
  // the cells of each row are put below.
  if (table == nullptr || !add_item_prefix_columns(state, &table) ||
      !add_labelled_column(state, &table, u"df", MSG_LABEL_DF, COLUMN_DOUBLE, 8) ||
      !add_labelled_column(state, &table, u"PChiSq", MSG_LABEL_PEARSON, COLUMN_DOUBLE, 8) ||
      !add_labelled_column(state, &table, u"ProbX2", MSG_LABEL_PROB_CHI_SQUARE, COLUMN_DOUBLE, 8) ||
      !add_labelled_column(state, &table, u"LRChiSq", MSG_LABEL_LIKELIHOOD_RATIO, COLUMN_DOUBLE, 8) ||
      !add_labelled_column(state, &table, u"ProbG2", MSG_LABEL_PROB_CHI_SQUARE, COLUMN_DOUBLE, 8))
    return -1;
  const ItemFitGroup &fit = fit_group(state, group.index);
  ItemWalk walk{0, -1};
  while (next_listed_item(state, &walk)) {
    const int i = walk.item;
    RowCursor cell = first_cell(table);
    put_item_prefix(&cell, state, group, i);
    // An item without exactly two categories still gets its row: its df is 0 and both statistics
    // are missing, so both probabilities are missing too.
    put_double(&cell, fit.df[i]);
    put_double(&cell, fit.pearson[i]);
    put_double(&cell, tail(fit.pearson[i], fit.df[i]));
    put_double(&cell, fit.likelihood_ratio[i]);
    put_double(&cell, tail(fit.likelihood_ratio[i], fit.df[i]));
    commit_result_row(table);
  }
  return 0;
}

}  // namespace

int build_item_fit_tables(EngineState *state) {
  if (state == nullptr || state->model == nullptr) return -1;
  // A null df array means the statistics of that group were never laid out. The first failure ends
  // the loop, and tables built for earlier groups are not withdrawn here.
  for (int g = 0; g < table_group_count(state); ++g) {
    TableGroup group;
    if (!table_group(state, g, &group) || fit_group(state, g).df == nullptr || build_group_table(state, group) != 0)
      return -1;
  }
  return 0;
}

int build_item_fit(EngineInstance *instance) {
  EngineState *state = instance != nullptr ? instance->state : nullptr;
  if (state == nullptr || state->model == nullptr) return 1;
  const ModelBlock &model = *state->model;
  if (model.item_fit == 0 || model.factor_count >= 2) return 0;
  // Every nonzero status, out of memory included, becomes 1 here, which keeps it apart from the -1
  // of a failed table.
  if (compute_item_fit_statistics(state) != 0) return 1;
  return build_item_fit_tables(state);
}
