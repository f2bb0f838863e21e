// The levels instance behind the LevelsInstance record: the registered variables
// with their level records, the defined views and the current BY group's
// observations as the procedure's reader delivered them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/modules/code_tables.h"
#include "host/valueform/value_text.h"
#include "platform/mod_catcodes.h"
#include "platform/mod_valueform.h"

namespace vekhost::levels {

struct Variable {
  int role = 0;
  int role_index = 0;    // position among the variables of its role (the item number)
  int format_index = -1; // position among the level variables: its handle in the FormatEntry
  int response_order = RORDER_DATA;
  int type = HOST_VAR_NUMERIC;
  int text_width = 0;
  int storage_width = 8;
  int offset = 0;
  bool descending = false;
  int request_flags = 0;
  std::string name;
  valueform::FormatSpec spec;  // used when the format pool gives no handle

  std::vector<char> texts;     // level_count x text_width bytes, in level order
  std::vector<double> values;
  std::vector<int> positions;
  std::vector<int64_t> frequencies;
  LevelRecord record{};
  LevelValueRecord current{};
  // The group's observations: a level variable's distinct stored values (raw_bytes,
  // storage_width each, and their numbers), the level of each (-1 = missing) and
  // the value's code in each observation; a numeric FREQ or WEIGHT variable keeps
  // its value per observation.
  TextTable raw_values;
  std::vector<double> raw_numbers;
  std::vector<int> raw_levels;
  CodeColumn row_codes;
  std::vector<double> row_values;

  bool level_variable() const { return role == ROLE_GROUP || role == ROLE_ITEM; }
};

struct View {
  LevelsView api{};  // first, so the handle is the view
  std::u16string name;
  bool ran = false;
};

struct Instance {
  LevelsInstance api{};  // first, so the handle is the instance
  LevelsCallbacks callbacks{};
  LevelsCreationRecord creation{};
  std::deque<Variable> variables;  // a deque, so record pointers stay put
  // The variables of each role by their position in it: get_variable is called for
  // every item of every observation.
  std::vector<Variable *> by_role[ROLE_FREQ + 1];
  std::deque<View> views;
  bool registration_ended = false;
  int requested_bits = 0;

  bool group_ready = false;
  int64_t row_count = 0;
  // OBS_ bits of each observation; none kept when every observation's are 0.
  std::vector<uint16_t> row_status;
  uint16_t status_of(size_t row) const { return row_status.empty() ? uint16_t{0} : row_status[row]; }
  int64_t cursor = -1;

  int stride() const { return creation.row_size > 0 ? creation.row_size : 1; }
  Variable *find(int role, int index);
};

// Reads the current BY group through the observation reader and forms the levels
// of every level variable in one pass. 0 or a LEVELS_STATUS_.
int form_group_levels(Instance &instance);

}  // namespace vekhost::levels

namespace vekhost {
ExtModule *create_levels_module(HostKernel *kernel);
void destroy_levels_module(ExtModule *module);
// Registers "catcodes" with the kernel's module registry.
void register_levels_module();
}  // namespace vekhost
