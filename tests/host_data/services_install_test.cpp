// The data services land in tables 39 and 203 at the numbers the procedure calls.
#include <gtest/gtest.h>

#include "host/data/data_library.h"
#include "host/data/data_services.h"
#include "host/kernel/service_tables.h"

namespace vekhost::data {
namespace {

// Starts from tables of its own, so an entry can only come from the install call. A service at a
// wrong number would be called with arguments meant for another one.
TEST(DataServices, InstalledAtTheirNumbers) {
  vekhost::ServiceTables tables;
  install_data_services(tables);
  struct Case {
    int table, routine;
    // The services have different signatures, so their addresses are cast to one pointer type.
    // They are only compared here, not called through it.
    HostRoutine expected;
  };
  const Case cases[] = {
      {39, 42, reinterpret_cast<HostRoutine>(&services::describe_variable)},
      {39, 39, reinterpret_cast<HostRoutine>(&services::io_status)},
      {203, 4, reinterpret_cast<HostRoutine>(&services::next_by_group)},
      {203, 6, reinterpret_cast<HostRoutine>(&services::by_sync)},
      {203, 26, reinterpret_cast<HostRoutine>(&services::read_next)},
      {203, 27, reinterpret_cast<HostRoutine>(&services::fetch_observation)},
      {203, 47, reinterpret_cast<HostRoutine>(&services::dataset_pair_query)},
      {203, 61, reinterpret_cast<HostRoutine>(&services::bind_variable)},
      {203, 28, reinterpret_cast<HostRoutine>(&services::write_observation)},
      {203, 69, reinterpret_cast<HostRoutine>(&services::define_variable)},
  };
  // The table and routine are printed together, as in 203/26, because a routine number means
  // nothing without its table.
  for (const Case& c : cases) EXPECT_EQ(tables.get(c.table, c.routine), c.expected) << c.table << "/" << c.routine;
}

}  // namespace
}  // namespace vekhost::data
