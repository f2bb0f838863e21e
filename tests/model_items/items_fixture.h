// Fixture of the item-record tests: a WORK library of CSV data sets, the host
// session with its data, format and levels services, a zero-filled ProcState
// parked in the step's slots, set up as the procedure's set-up does it (levels
// module, format pool, registrations, observation feed, view), and recorders for
// the host messages and lines the routines under test issue.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front/proc_state.h"
#include "platform/host_vector.h"

namespace items_testing {

// One catalogue message as the routine issued it, with its formatted text.
struct IssuedMessage {
  int catalogue;
  int number;
  std::string text;
};

// Loads the catalogues, installs the data, format and levels services (once).
void prepare_process_once();

// Replaces one numbered host service for the life of the object.
class ServiceOverride {
 public:
  ServiceOverride(int table, int routine, HostRoutine replacement);
  ~ServiceOverride();
  ServiceOverride(const ServiceOverride &) = delete;
  ServiceOverride &operator=(const ServiceOverride &) = delete;

 private:
  int table_;
  int routine_;
  HostRoutine original_;
};

// Roles of the run as the tests give them.
struct Roles {
  std::vector<std::string> items;
  std::vector<int> models;         // per item; empty: GRADED with the default flag
  std::vector<int> default_flags;  // per item; empty: 1
  std::string group;
  std::string freq;
  std::string weight;
  std::string by;  // one BY variable, or none
  int order = 'M';
  int descending = 0;
};

// Roles with the items and, when named, the GROUP and FREQ variables.
inline Roles roles_of(std::vector<std::string> items, std::string group = "", std::string freq = "") {
  Roles roles;
  roles.items = std::move(items);
  roles.group = std::move(group);
  roles.freq = std::move(freq);
  return roles;
}

class ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes NAME.csv (and NAME.schema.json when a schema is given).
  void write_data(const std::string &name, const std::string &csv, const std::string &schema = "");
  // Opens WORK.NAME as DATA= and sets up the levels for the roles; false on failure.
  bool set_up(const std::string &name, const Roles &roles);
  // Starts the next BY group: the host's next group, a fresh BY pool, the levels
  // group start. False when DATA= has no further group.
  bool next_group();
  void end_group();

  std::vector<int> numbers_of(const std::vector<IssuedMessage> &messages) const;
  bool issued(int number) const;
  const IssuedMessage *find(int number) const;
  std::string log_text() const;

  ProcState *state_ = nullptr;
  std::vector<IssuedMessage> messages_;
  std::filesystem::path directory_;
  std::FILE *log_ = nullptr;
  NameEntry *entries_ = nullptr;

 private:
  ServiceOverride *message_recorder_ = nullptr;
};

// The recorder writes here while a test runs.
extern std::vector<IssuedMessage> *g_messages;

}  // namespace items_testing
