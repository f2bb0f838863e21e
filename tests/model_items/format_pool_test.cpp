// create_format_pool and free_format_pool over real variables: widths per
// variable, one host format handle per variable, the buffers of the entry, the
// refusal of an unknown format naming the variable, an absent session encoding,
// and nothing left behind afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "front/host_calls/host_calls.h"
#include "front/run/format_pool.h"
#include "host/data/data_library.h"
#include "host/kernel/host_options.h"
#include "host/kernel/kernel.h"
#include "host/valueform/valueform_module.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

class FormatPools : public ItemsTest {
 protected:
  // Besides opening the data set, this puts the kernel and the data set into state_, so it has to
  // run before create_format_pool. The name must be one already given to write_data.
  HostDataSet *open(const std::string &name) {
    state_->pool_manager = vekhost::host_kernel();
    HostDataSet *data = vekhost::data::open_input("WORK." + name);
    state_->options.data = data;
    return data;
  }
};

TEST_F(FormatPools, WidthsHandlesAndBuffersPerVariable) {
  write_data("widths", "x,y,g\n1,2,first\n",
             R"({"variables": [{"name": "x"}, {"name": "y", "format": {"name": "BEST", "width": 8}},
                {"name": "g", "type": "character", "length": 20}]})");
  HostDataSet *data = open("widths");
  ASSERT_NE(data, nullptr);
  // Both counts are taken after the data set is open and before the pool exists, so the comparison
  // at the end sees only what the pool itself acquired.
  const int handles_before = vekhost::valueform::live_format_handles();
  const int modules_before = vekhost::loaded_extension_count();
  // Variable numbers start at 1: these are x, y and g.
  int numbers[] = {1, 2, 3};
  // Starts at a value other than 0, so the check for success fails if the status is never written.
  int status = -1;
  FormatPool *pool = create_format_pool(data, numbers, 3, 1, &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(pool, nullptr);
  // x has no format and gets 12, y takes 8 from BEST8., and g takes its length of 20. The widest
  // of the three, 20, is also the offset of entry.text in its block, checked further down.
  EXPECT_EQ(std::vector<int>(pool->formatted_widths, pool->formatted_widths + 3), (std::vector<int>{12, 8, 20}));
  EXPECT_EQ(std::vector<int>(pool->types, pool->types + 3), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(pool->widest_formatted_width, 20);
  EXPECT_EQ(pool->widest_storage_length, 20);
  const FormatEntry &entry = pool->entries[0];
  EXPECT_EQ(entry.pool, pool);
  for (int i = 0; i < 3; ++i) ASSERT_NE(entry.handles[i], nullptr) << i;
  EXPECT_EQ(entry.text, entry.text_block + 20);
  EXPECT_NE(entry.wide_buffer, nullptr);
  EXPECT_NE(entry.wide_buffer_2, nullptr);  // g is a character variable
  EXPECT_EQ(format_pool_entries(pool), pool->entries);
  // info is fetched while the pool is alive and read again after it is freed, to show that the
  // release and formatter pointers set on the variable have been cleared.
  HostVarInfo *info = nullptr;
  host_describe_variable(data, 2, &info);
  EXPECT_NE(info->format_release, nullptr);

  // Takes the address of the pointer, because the caller's pointer is set to null as well.
  free_format_pool(&pool);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(info->format_release, nullptr);
  EXPECT_EQ(info->formatter, nullptr);
  EXPECT_EQ(vekhost::valueform::live_format_handles(), handles_before);
  EXPECT_EQ(vekhost::loaded_extension_count(), modules_before);
}

TEST_F(FormatPools, AFormatTheHostDoesNotKnowIsRefusedByVariable) {
  write_data("unknown", "x,when\n1,20000\n",
             R"({"variables": [{"name": "x"}, {"name": "when", "format": {"name": "DATE", "width": 9}}]})");
  HostDataSet *data = open("unknown");
  const int handles_before = vekhost::valueform::live_format_handles();
  const int modules_before = vekhost::loaded_extension_count();
  int numbers[] = {1, 2};
  int status = -1;
  // The unknown format is on the second variable, so x comes first in the list; the unchanged
  // counts below show that a refusal part of the way leaves no handle or module behind.
  EXPECT_EQ(create_format_pool(data, numbers, 2, 1, &status), nullptr);
  EXPECT_EQ(status, FORMAT_POOL_UNAVAILABLE);
  EXPECT_NE(log_text().find("ERROR: The format DATE9. of variable when is not known to this host"), std::string::npos)
      << log_text();
  EXPECT_EQ(vekhost::valueform::live_format_handles(), handles_before);
  EXPECT_EQ(vekhost::loaded_extension_count(), modules_before);
}

TEST_F(FormatPools, AnAbsentSessionEncodingAndBadArguments) {
  write_data("plain", "x\n1\n");
  HostDataSet *data = open("plain");
  int numbers[] = {1};
  int status = -1;
  vekhost::set_host_option("QKNLS.PLX_SESSION_CEI", "unset");
  EXPECT_EQ(create_format_pool(data, numbers, 1, 1, &status), nullptr);
  // The option is put back before the remaining calls, so that they are refused for their
  // arguments, a count of 0 in the third and then in the fourth, with the encoding available
  // again.
  vekhost::reset_host_options();
  EXPECT_EQ(status, FORMAT_POOL_NO_ENCODING);
  EXPECT_EQ(create_format_pool(data, numbers, 0, 1, &status), nullptr);
  EXPECT_EQ(status, FORMAT_POOL_BAD_ARGUMENTS);
  EXPECT_EQ(create_format_pool(data, numbers, 1, 0, &status), nullptr);
  EXPECT_EQ(status, FORMAT_POOL_BAD_ARGUMENTS);
}

}  // namespace
}  // namespace items_testing
