// Host calls hand every argument, in order, to routine N of table T, and mark the
// table as used.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "host/kernel/service_tables.h"

namespace {

// Checks that calls made through the host_ functions reach the installed routines with their
// arguments intact. The test fills service tables of its own with fakes and points a HostVector at
// those tables and their used flags. Once that vector is the module's, each call lands in a fake,
// which copies what it received into g_captured for the test to compare.
struct Captured {
  int catalogue = 0;
  int number = 0;
  int length = 0;
  std::string text;
  int integer = 0;
  double real = 0.0;
  int rc = 0;
  // Starts at -1 so that a passed 0 can be told from an argument that never arrived.
  int zero = -1;
} g_captured;

// The va_arg types must follow the order of the test's call: length, text, int, double. The text
// is copied by its length, not up to a terminator.
void capture_message(int catalogue, int number, va_list args) {
  g_captured.catalogue = catalogue;
  g_captured.number = number;
  g_captured.length = va_arg(args, int);
  const char *text = va_arg(args, const char *);
  g_captured.text.assign(text, static_cast<size_t>(g_captured.length));
  g_captured.integer = va_arg(args, int);
  g_captured.real = va_arg(args, double);
}

void capture_rc(int return_code, int zero) {
  g_captured.rc = return_code;
  g_captured.zero = zero;
}

int capture_find(HostDataSet *, const char *name, int length, int *number, int zero) {
  g_captured.text.assign(name, static_cast<size_t>(length));
  g_captured.zero = zero;
  *number = 42;
  return 0;
}

TEST(HostCalls, ArgumentsReachTheServiceInOrderAndTheTableIsMarked) {
  vekhost::ServiceTables tables;
  VEK_INSTALL_SERVICE(tables, host_message, capture_message);
  VEK_INSTALL_SERVICE(tables, host_set_rc, capture_rc);
  VEK_INSTALL_SERVICE(tables, host_find_variable, capture_find);
  HostVector vector{};
  vector.service_tables = tables.tables();
  vector.used_flags = tables.used_flags();
  // Kept because the module's vector outlives this test, while the one set below is a local.
  HostVector *previous = module_host_vector();
  set_module_globals(&vector, nullptr);

  host_message(978, 1234, 5, "items", 7, 2.5);
  EXPECT_EQ(g_captured.catalogue, 978);
  EXPECT_EQ(g_captured.number, 1234);
  EXPECT_EQ(g_captured.text, "items");
  EXPECT_EQ(g_captured.integer, 7);
  EXPECT_DOUBLE_EQ(g_captured.real, 2.5);
  EXPECT_EQ(tables.used_flags()[30], 1);
  // Table 203 stays unmarked until host_find_variable is called, which shows that a call marks its
  // own table only.
  EXPECT_EQ(tables.used_flags()[203], 0);

  host_set_rc(2000, 0);
  EXPECT_EQ(g_captured.rc, 2000);
  EXPECT_EQ(g_captured.zero, 0);

  int number = 0;
  EXPECT_EQ(host_find_variable(nullptr, "x1", 2, &number, 0), 0);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(g_captured.text, "x1");
  EXPECT_EQ(tables.used_flags()[203], 1);

  // The local vector and tables end with this function, so the module must not keep pointing at
  // them.
  set_module_globals(previous, nullptr);
}

}  // namespace
