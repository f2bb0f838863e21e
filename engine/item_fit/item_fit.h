/* Item fit of a fitted one-factor model: observations sorted by their MAP scores
   and cut into score groups, where each two-category item's observed proportion in
   its upper category is set against the proportion the model predicts, as Pearson
   and likelihood-ratio chi-squares; the results go into one ItemFit table per
   group. */
#ifndef VEK_ENGINE_ITEM_FIT_H
#define VEK_ENGINE_ITEM_FIT_H

#include <cstdint>

#include "include/engine_interface.h"

struct EngineState;

/* Score groups the statistics need at least this many usable observations for. */
constexpr int ITEM_FIT_MINIMUM_OBSERVATIONS = 4;

/* Method slot 4. With ITEMFIT and fewer than two factors: 0 when the tables were
   built, 1 when the statistics could not be formed, -1 when a table could not be
   built. Without ITEMFIT, or with two or more factors, nothing and 0. */
int build_item_fit(EngineInstance *instance);

/* MAP scores of the stored rows, then the statistics from them: 0; 1 after a
   reported error or when the sort ran out of stack; MSG_OUT_OF_MEMORY after an
   allocation failure; the score pass's own result when it failed. */
int compute_item_fit_statistics(EngineState *state);

/* The statistics from the scores already in the score blocks of the stored rows,
   with the same results as compute_item_fit_statistics after its score pass. */
int item_fit_from_scores(EngineState *state);

/* One ItemFit table per group from the statistics: 0, or -1 on the first failure. */
int build_item_fit_tables(EngineState *state);

#endif
