/* Response patterns whose maximum likelihood scores do not exist: every answered
   item at its lowest category, or every one at its highest. */
#ifndef VEK_ENGINE_SCORE_PATTERNS_H
#define VEK_ENGINE_SCORE_PATTERNS_H

struct GroupItems;

/* The ML score reported for such a pattern, with the sign of its direction; other
   ML scores are clamped to the same bound. */
constexpr double EXTREME_SCORE = 99.0;

/* -1 when every answered item is at its lowest category in the row's group, +1
   when every one is at its highest, 0 otherwise (also when no item is answered or
   a response is none of the item's categories). Missing items (-1) are skipped. */
int extreme_pattern_direction(const GroupItems &view, const double *responses);

#endif
