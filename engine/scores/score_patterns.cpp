/* Extreme response patterns: every answered item at its lowest category, or every
   one at its highest, wherever the missing items fall between them. */
#include "engine/scores/score_patterns.h"

#include "engine/state/group_items.h"

namespace {

/* Folds one answered item into the pattern's two marks. */
void note_category(int k, int categories, bool *all_lowest, bool *all_highest) {
  if (k != 0) *all_lowest = false;
  if (k < 0 || k != categories - 1) *all_highest = false;
}

int direction(bool answered, bool all_lowest, bool all_highest) {
  if (!answered) return 0;
  if (all_lowest) return -1;
  return all_highest ? 1 : 0;
}

}  // namespace

int extreme_pattern_direction(const GroupItems &view, const double *responses) {
  bool answered = false, all_lowest = true, all_highest = true;
  for (int i = 0, offset = 0; i < view.item_count; offset += view.levels[i], ++i) {
    if (responses[i] == -1.0) continue;
    answered = true;
    const KernelItem item = kernel_item(view, i, offset);
    note_category(kernel_category(item, responses[i]), item.categories, &all_lowest, &all_highest);
  }
  return direction(answered, all_lowest, all_highest);
}
