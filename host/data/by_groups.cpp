// BY groups of an input data set: BY variables, group keys and their order,
// stepping from group to group with the order check, the BY heading, and the
// synchronisation of a second data set with a first.
#include "host/data/by_groups.h"

#include <algorithm>

#include "host/data/data_messages.h"
#include "host/data/numeric_text.h"
#include "host/data/value_format.h"
#include "host/messages/messages.h"

namespace vekhost::data {
namespace {

// Splits the rows of an input data set into BY groups and keeps a second data set in step with a
// first. set_by_variables stores the BY columns and their directions. next_by_group then fetches
// rows one ahead, compares them with group_key_, and lets the first row that differs open the next
// group. That row stays pending, so it is not lost to whoever reads the group.
// synchronise_by_groups moves the second data set on through the same next_by_group until its key
// meets or passes the first's.
int compare_cells(const Variable& variable, const Cell& a, const Cell& b) {
  if (variable.numeric()) return compare_numeric(a.number, b.number);
  const int order = a.text.compare(b.text);
  // Reduces the result to -1, 0 or 1, so that callers can negate it for descending order without
  // overflow.
  return (order > 0) - (order < 0);
}

// Texts of different lengths compare as if the shorter were blank-padded.
int compare_texts_padded(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compares as unsigned, so bytes above 127 sort after plain letters. "AB" and "AB " give 0;
    // "AB" against "ABC" sets a blank against C and gives -1.
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

// The new list is built in local vectors and taken over only when every name has passed, so a
// failed call leaves the old BY list and position alone.
bool InputDataSet::set_by_variables(std::span<const ByVariable> variables, bool notsorted) {
  std::vector<int> index;
  std::vector<bool> descending;
  for (const ByVariable& by : variables) {
    const int number = find_variable(by.name);
    // find_variable counts from 1 and gives 0 for an unknown name, while by_index_ counts from 0;
    // hence the number - 1 below.
    if (number == 0) {
      log_message(kDataCatalogue, MSG_BY_VARIABLE_MISSING, by.name.c_str(), name().c_str());
      return false;
    }
    if (std::find(index.begin(), index.end(), number - 1) != index.end()) {
      log_message(kDataCatalogue, MSG_BY_VARIABLE_TWICE, by.name.c_str(), name().c_str());
      return false;
    }
    index.push_back(number - 1);
    descending.push_back(by.descending);
  }
  by_index_ = std::move(index);
  by_descending_ = std::move(descending);
  notsorted_ = notsorted;
  // Grouping starts afresh, but the pending row and the reader are not moved, so the first group
  // begins where reading stands.
  started_ = in_group_ = finished_ = false;
  return true;
}

// Copies the cells in BY order, so the key stays valid when pending_ is overwritten by the next
// row.
ByKey InputDataSet::key_of(const Row& row) const {
  ByKey key;
  key.values.reserve(by_index_.size());
  for (const int i : by_index_) key.values.push_back(row[static_cast<std::size_t>(i)]);
  return key;
}

// The first BY variable that differs decides. For a descending variable the sign is turned: 3
// against 5 gives -1, then 1, so 3 counts as coming later.
int InputDataSet::compare_keys(const ByKey& a, const ByKey& b) const {
  for (std::size_t k = 0; k < by_index_.size(); ++k) {
    int order = compare_cells(variables_[static_cast<std::size_t>(by_index_[k])], a.values[k], b.values[k]);
    if (by_descending_[k]) order = -order;
    if (order != 0) return order;
  }
  return 0;
}

// Tests equality only, so the sort direction plays no part.
bool InputDataSet::row_in_key(const Row& row, const ByKey& key) const {
  for (std::size_t k = 0; k < by_index_.size(); ++k) {
    const auto i = static_cast<std::size_t>(by_index_[k]);
    if (compare_cells(variables_[i], row[i], key.values[k]) != 0) return false;
  }
  return true;
}

void InputDataSet::start_group_from_pending() {
  group_key_ = key_of(pending_);
  group_start_ = pending_position_;
  // Counts the rows before the group: if the pending row is observation 11, the value is 10.
  group_start_records_ = pending_observation_ - 1;
  ++group_serial_;
  in_group_ = true;
}

bool InputDataSet::check_order_of_pending() {
  if (notsorted_) return true;
  const ByKey next = key_of(pending_);
  // Equal keys cannot reach this point from next_by_group, which has already found that the row
  // differs from group_key_.
  if (compare_keys(next, group_key_) > 0) return true;
  const std::string next_text = key_text(next);
  const std::string previous_text = key_text(group_key_);
  log_message(kDataCatalogue, MSG_BY_ORDER, name().c_str(), static_cast<int>(pending_observation_),
              next_text.c_str(), static_cast<int>(pending_observation_ - 1), previous_text.c_str());
  fail_reading(HOST_DS_BY_ORDER);
  return false;
}

// Returns 1 when a new group is in place and 0 otherwise. A 0 covers both the end of the data and
// a failure, which the caller tells apart through status().
int InputDataSet::next_by_group() {
  if (status() != HOST_DS_OK || finished_) return 0;
  if (!started_) {
    started_ = true;
    if (!has_by_variables()) {
      // Without BY variables the whole data set is the one group, even when empty.
      // It starts where reading stands, as a group with BY variables would.
      in_group_ = true;
      group_start_ = has_pending_ ? pending_position_ : reader_.position();
      // A pending row has already been read but belongs to the group, so it is taken off the
      // count.
      group_start_records_ = has_pending_ ? pending_observation_ - 1 : records_read_;
      ++group_serial_;
      return 1;
    }
    const Fetch got = fetch_pending();
    if (got != Fetch::Record) {
      // Only a real end of data marks the set as finished; a failed read leaves finished_ false.
      finished_ = got == Fetch::End;
      return 0;
    }
    start_group_from_pending();
    return 1;
  }
  // The single group was handed out by the first call, so the second call ends the walk.
  if (!has_by_variables()) {
    in_group_ = false;
    finished_ = true;
    return 0;
  }
  // Skip what is left of the current group, checking the order on the way.
  for (;;) {
    const Fetch got = fetch_pending();
    if (got == Fetch::Failed) return 0;
    if (got == Fetch::End) {
      in_group_ = false;
      finished_ = true;
      return 0;
    }
    if (!row_in_key(pending_, group_key_)) break;
    // Uses up the row so that the next fetch moves on. The row that leaves the loop keeps its
    // pending state and becomes the first of the next group.
    has_pending_ = false;
  }
  if (!check_order_of_pending()) return 0;
  start_group_from_pending();
  return 1;
}

// Gives text such as "A=1 B=x". The second loop condition allows for a key with fewer values than
// there are BY variables.
std::string InputDataSet::key_text(const ByKey& key) const {
  std::string text;
  for (std::size_t k = 0; k < by_index_.size() && k < key.values.size(); ++k) {
    const Variable& variable = variables_[static_cast<std::size_t>(by_index_[k])];
    if (!text.empty()) text.push_back(' ');
    text += variable.name + "=" + display_value(variable, key.values[k]);
  }
  return text;
}

std::string InputDataSet::by_heading() const {
  if (!in_group_ || !has_by_variables()) return {};
  return key_text(group_key_);
}

// ---- Two data sets ----------------------------------------------------------

int by_list_relation(InputDataSet& first, InputDataSet& second) {
  if (!first.has_by_variables()) return BY_LISTS_UNRELATED;
  int found = 0;
  bool type_differs = false;
  std::vector<ByVariable> adopted;
  for (std::size_t k = 0; k < first.by_index().size(); ++k) {
    const Variable& variable = first.variables()[static_cast<std::size_t>(first.by_index()[k])];
    const int number = second.find_variable(variable.name);
    if (number == 0) continue;
    ++found;
    if (second.variables()[static_cast<std::size_t>(number - 1)].type != variable.type) type_differs = true;
    adopted.push_back({variable.name, first.by_descending()[k]});
  }
  if (found == 0) return BY_LISTS_UNRELATED;
  // If the first has BY variables A and B and the second has only A, one of two is found and the
  // relation is partial.
  if (type_differs || found != static_cast<int>(first.by_index().size())) return BY_LISTS_PARTIAL;
  // A BY list the second already has is kept. In that case a match says only that the columns
  // exist with the right types, not that they are in its BY list.
  if (!second.has_by_variables()) second.set_by_variables(adopted, first.notsorted());
  return BY_LISTS_MATCH;
}

int synchronise_by_groups(InputDataSet& first, InputDataSet& second) {
  if (!first.has_by_variables() || !first.in_group()) return BY_SYNC_FATAL;
  // Called for its effect too: on a match, the second takes over the first's BY variables,
  // directions and NOTSORTED setting.
  if (!second.has_by_variables() && by_list_relation(first, second) != BY_LISTS_MATCH) return BY_SYNC_FATAL;
  // Where each BY variable of the first stands in the second's BY list.
  std::vector<std::size_t> position;
  for (const int index : first.by_index()) {
    const Variable& variable = first.variables()[static_cast<std::size_t>(index)];
    // The list size serves as the "not found" mark, since no valid position can equal it.
    std::size_t found = second.by_index().size();
    for (std::size_t k = 0; k < second.by_index().size(); ++k) {
      if (names_equal(second.variables()[static_cast<std::size_t>(second.by_index()[k])].name, variable.name)) found = k;
    }
    if (found == second.by_index().size()) return BY_SYNC_FATAL;
    if (second.variables()[static_cast<std::size_t>(second.by_index()[found])].type != variable.type) return BY_SYNC_FATAL;
    position.push_back(found);
  }
  if (second.status() != HOST_DS_OK) return BY_SYNC_FATAL;
  if (second.finished()) return BY_SYNC_NO_MATCH;
  // On first use the second data set has no group open yet, so its first one is fetched before
  // comparing.
  if (!second.in_group() && second.next_by_group() == 0) {
    return second.status() != HOST_DS_OK ? BY_SYNC_FATAL : BY_SYNC_NO_MATCH;
  }
  for (;;) {
    // Compare the second's group with the first's, in the first's BY order.
    int order = 0;
    for (std::size_t k = 0; k < position.size() && order == 0; ++k) {
      const Variable& variable = first.variables()[static_cast<std::size_t>(first.by_index()[k])];
      const Cell& mine = first.group_key().values[k];
      // The two BY lists may be in different orders, so position translates the first's k into the
      // second's.
      const Cell& theirs = second.group_key().values[position[k]];
      order = variable.numeric() ? compare_numeric(theirs.number, mine.number)
                                 : compare_texts_padded(theirs.text, mine.text);
      if (first.by_descending()[k]) order = -order;
    }
    if (order == 0) {
      // Remembers which group was matched, for the NOTSORTED test below.
      second.matched_serial = second.group_serial();
      return BY_SYNC_SAME_GROUP;
    }
    // In sorted data a negative order means the second lags: at 3 against 5 it moves on, while at
    // 7 it waits there for the first to catch up. With NOTSORTED the order says nothing, so the
    // second moves on only from a group that was already matched.
    const bool behind = first.notsorted() ? second.matched_serial == second.group_serial() : order < 0;
    if (!behind) return BY_SYNC_NO_MATCH;
    if (second.next_by_group() == 0) return second.status() != HOST_DS_OK ? BY_SYNC_FATAL : BY_SYNC_NO_MATCH;
  }
}

}  // namespace vekhost::data
