// Service 203/65: the variables of a data set that none of the given variable
// lists names, in data-set order, written as a variable list into a slot of the
// procedure's parse tree (its default items).
#include <deque>
#include <vector>

#include "host/data/data_library.h"
#include "host/data/data_services.h"
#include "host/data/service_guard.h"
#include "platform/statement_records.h"

namespace vekhost::data::services {
namespace {

// Selector 3: the data set's variables outside the lists.
constexpr intptr_t kRemainingVariables = 3;
constexpr int kMaxExcludedLists = 5;

// The lists the service hands out live as long as the process: the procedure
// keeps pointing at them for its whole step.
std::deque<std::vector<int32_t>> &handed_out() {
  static std::deque<std::vector<int32_t>> lists;
  return lists;
}

bool listed(const OptionSlot *slot, int number) {
  if (slot == nullptr || slot->given == 0 || slot->list_type == 0 || slot->u.list == nullptr) return false;
  const auto *numbers = static_cast<const int32_t *>(slot->u.list);
  for (int i = 0; i < slot->count; ++i)
    if (numbers[i] == number) return true;
  return false;
}

}  // namespace

intptr_t dataset_query_five(intptr_t data, intptr_t selector, intptr_t target, intptr_t list_count, intptr_t list1,
                            intptr_t list2, intptr_t list3, intptr_t list4, intptr_t list5) {
  return guarded<intptr_t>("host_dataset_query_five", 1, [&]() -> intptr_t {
    auto *data_set = reinterpret_cast<HostDataSet *>(data);
    auto *out = reinterpret_cast<OptionSlot *>(target);
    if (selector != kRemainingVariables || data_set == nullptr || out == nullptr) return 1;
    const OptionSlot *excluded[kMaxExcludedLists] = {
        reinterpret_cast<const OptionSlot *>(list1), reinterpret_cast<const OptionSlot *>(list2),
        reinterpret_cast<const OptionSlot *>(list3), reinterpret_cast<const OptionSlot *>(list4),
        reinterpret_cast<const OptionSlot *>(list5)};
    const int lists = list_count < kMaxExcludedLists ? static_cast<int>(list_count) : kMaxExcludedLists;
    std::vector<int32_t> remaining;
    for (const VariableSummary &variable : list_variables(data_set)) {
      bool named = false;
      for (int k = 0; k < lists && !named; ++k) named = listed(excluded[k], variable.number);
      if (!named) remaining.push_back(variable.number);
    }
    handed_out().push_back(std::move(remaining));
    std::vector<int32_t> &kept = handed_out().back();
    out->given = kept.empty() ? 0 : 1;
    out->holds = SLOT_HOLDS_LIST;
    out->list_type = LIST_VARIABLES;
    out->count = static_cast<int32_t>(kept.size());
    out->u.list = kept.data();
    return 0;
  });
}

}  // namespace vekhost::data::services
