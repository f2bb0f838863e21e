// BY groups across two data sets: bringing a second data set to the BY group of
// a first one, and how their BY lists relate.
#pragma once

#include "host/data/data_set.h"

namespace vekhost::data {

// The relation of the BY lists (the listrc of the procedure's BY synchronisation):
enum ByListRelation {
  BY_LISTS_MATCH = 0,     // every BY variable of the first is in the second, same type:
                          // the second is grouped the same way and matched group by group
  BY_LISTS_UNRELATED = 1, // the first has no BY variables or the second none of them:
                          // the whole second data set serves every group
  BY_LISTS_PARTIAL = 2    // the second has some but not all, or one of another type
};
int by_list_relation(InputDataSet& first, InputDataSet& second);

// Results of synchronise_by_groups.
enum BySyncResult {
  BY_SYNC_SAME_GROUP = 0,  // the second now stands at the group with the first's BY values
  BY_SYNC_NO_MATCH = 1,    // the second has no such group; it stands at the next later one
  BY_SYNC_FATAL = 2        // the two cannot be compared, or reading the second failed
};
// Advances the second data set past the groups that come before the first's
// current group (in the first's BY order; with NOTSORTED, past a group matched
// already) and says whether it then stands at the same group.
int synchronise_by_groups(InputDataSet& first, InputDataSet& second);

}  // namespace vekhost::data
