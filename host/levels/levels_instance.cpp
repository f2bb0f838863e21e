// The levels instance's operations: registration of the procedure's variables,
// the start of each BY group, level forming on request, views over the group's
// observations and the value records the procedure and the engine read. No
// exception leaves an operation.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "host/levels/levels_instance.h"

namespace vekhost::levels {
namespace {

// The cast holds only because create_levels hands out the address of Instance::api, the first
// member; destroy_levels even deletes through it.
Instance *from(LevelsInstance *instance) { return reinterpret_cast<Instance *>(instance); }

// The body's own status passes through unchanged. Running out of memory gets its own status, and
// every other exception is reported as a bad descriptor.
template <typename F>
int guarded(F &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return LEVELS_STATUS_OUT_OF_MEMORY;
  } catch (...) {
    return LEVELS_STATUS_BAD_DESCRIPTOR;
  }
}

// The module's own reading of a descriptor's format text ("BEST12.", "8.2",
// "$20."), used when the format pool gives the variable no handle.
valueform::FormatSpec spec_of(const LevelVariableDesc &desc) {
  std::string name;
  if (desc.format_text != nullptr && desc.format_text_length > 0) {
    const std::string_view text(desc.format_text, static_cast<size_t>(desc.format_text_length));
    // The name is what stands before the first digit or dot: "BEST12." gives "BEST", "$20." gives
    // "$" and "8.2" gives an empty name. Width and decimals are not read from the text but from
    // the descriptor's own fields.
    const size_t end = text.find_first_of("0123456789.");
    name = std::string(text.substr(0, end == std::string_view::npos ? text.size() : end));
  }
  valueform::FormatSpec spec;
  const int width = desc.has_format ? desc.format_width : 0;
  const int decimals = desc.has_format ? desc.format_decimals : 0;
  // A format that does not resolve does not fail the registration; a second attempt is made with
  // no name, width or decimals, and its result is not checked.
  if (!valueform::resolve_format(name, width, decimals, desc.type, desc.storage_width, &spec, nullptr))
    valueform::resolve_format("", 0, 0, desc.type, desc.storage_width, &spec, nullptr);
  return spec;
}

bool known_order(int order) {
  return order == RORDER_DATA || order == RORDER_FORMATTED || order == RORDER_FREQ || order == RORDER_INTERNAL;
}

// The one item answered is written through out as a pointer, so out must be the address of a
// pointer variable. For any other item out is left untouched.
int get_levels_attribute(LevelsInstance *instance, int item, void *out, int) {
  if (instance == nullptr || out == nullptr || item != LEVELS_ATTR_FORMAT_POOL) return LEVELS_STATUS_NO_OPERATION;
  *static_cast<void **>(out) = from(instance)->creation.format_pool;
  return 0;
}

// Clearing the caller's handle makes a second call through it return 0 without deleting again.
// Pointers to views, value records and level records end with the instance.
int destroy_levels(LevelsInstance **handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  delete from(*handle);
  *handle = nullptr;
  return 0;
}

// Drops everything that belongs to one BY group and keeps the registered variables, the views and
// the requested status bits. The levels are not formed here; compute_levels or rewind_observations
// does that on request.
int begin_levels_group(LevelsInstance *instance) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  // Buffers keep their capacity: a run holds one group's worth, however many groups it reads.
  self.group_ready = false;
  self.row_count = 0;
  self.row_status.clear();
  self.cursor = -1;
  for (Variable &variable : self.variables) {
    variable.texts.clear();
    variable.values.clear();
    variable.positions.clear();
    variable.frequencies.clear();
    variable.raw_values = TextTable{};
    variable.raw_numbers.clear();
    variable.raw_levels.clear();
    variable.row_codes = CodeColumn{};
    variable.row_values.clear();
    // The record is emptied in place, so a pointer obtained from variable_levels stays valid from
    // group to group and shows an empty record until the levels are formed again.
    variable.record = LevelRecord{};
    variable.current.levels = &variable.record;
    variable.current.level_index = -1;
  }
  return 0;
}

// All checks come before the first change, so a rejected descriptor leaves the instance as it was.
// An accepted variable takes the next position in its role, which is the index that find expects.
int register_variable(LevelsInstance *instance, const LevelVariableDesc *desc) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  if (self.registration_ended) return LEVELS_STATUS_NOT_READY;
  if (desc == nullptr) return LEVELS_STATUS_BAD_DESCRIPTOR;
  const bool role_known =
      desc->role == ROLE_GROUP || desc->role == ROLE_ITEM || desc->role == ROLE_WEIGHT || desc->role == ROLE_FREQ;
  const bool type_known = desc->type == HOST_VAR_NUMERIC || desc->type == HOST_VAR_CHARACTER;
  // The variable must lie wholly within the row: with a row_size of 24, offset 16 and width 8 end
  // at 24 and are accepted, while offset 17 would end at 25 and is refused.
  const bool fits = desc->buffer_offset >= 0 && desc->storage_width > 0 &&
                    desc->buffer_offset + desc->storage_width <= self.creation.row_size;
  const bool named = desc->name_length > 0 && desc->name_length <= static_cast<int>(sizeof desc->name);
  // Groups and items may be of either type, but weights and frequencies are read as numbers and so
  // must be numeric.
  const bool numeric_role = desc->role == ROLE_GROUP || desc->role == ROLE_ITEM || desc->type == HOST_VAR_NUMERIC;
  if (!role_known || !type_known || !fits || !named || !numeric_role || !known_order(desc->response_order) ||
      (desc->type == HOST_VAR_NUMERIC && desc->storage_width != 8))
    return LEVELS_STATUS_BAD_DESCRIPTOR;
  return guarded([&] {
    Variable variable;
    variable.role = desc->role;
    variable.response_order = desc->response_order;
    variable.type = desc->type;
    variable.storage_width = desc->storage_width;
    variable.offset = desc->buffer_offset;
    variable.descending = desc->role == ROLE_ITEM && desc->descending != 0;
    // Flags other than these three are dropped here; the union over the variables, requested_bits,
    // later masks the status that observations report.
    variable.request_flags = desc->request_flags & (OBS_BAD_WEIGHT | OBS_BAD_GROUP | OBS_BAD_FREQ);
    variable.name.assign(desc->name, static_cast<size_t>(desc->name_length));
    // Counts the variables registered earlier. After GROUP, FREQ and ITEM, a second ITEM gets
    // role_index 1 and format_index -1 + 2 + 1 = 2; the FREQ variable keeps -1.
    for (const Variable &other : self.variables) {
      if (other.role == variable.role) ++variable.role_index;
      if (other.level_variable() && variable.level_variable()) ++variable.format_index;
    }
    if (variable.level_variable()) {
      ++variable.format_index;  // from -1: the count of level variables before it
      variable.spec = spec_of(*desc);
      variable.text_width = desc->formatted_width > 0 ? desc->formatted_width : variable.spec.width;
    }
    std::vector<Variable *> &same_role = self.by_role[variable.role];
    // Room for the pointer is made before the variable is stored, so the push_back on same_role
    // below cannot throw and leave a variable in the deque that by_role does not list. Capacity
    // goes from 0 to 8, then doubles.
    if (same_role.size() == same_role.capacity()) same_role.reserve(std::max<size_t>(8, 2 * same_role.size()));
    self.requested_bits |= variable.request_flags;
    self.variables.push_back(std::move(variable));
    Variable &stored = self.variables.back();
    same_role.push_back(&stored);
    stored.current.type = stored.type;
    stored.current.text_width = stored.text_width;
    stored.current.storage_width = stored.storage_width;
    stored.current.name_length = static_cast<int>(stored.name.size());
    // Taken from the stored variable, not from the local one: a short string keeps its characters
    // inside the object, so a pointer taken before the move would dangle.
    stored.current.name = stored.name.c_str();
    stored.current.levels = &stored.record;
    stored.current.level_index = -1;
    return 0;
  });
}

// Registration must have ended first. While group_ready holds, further calls return 0 without
// reading the group again; begin_levels_group clears the flag.
int compute_levels(LevelsInstance *instance) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  if (!self.registration_ended) return LEVELS_STATUS_NOT_READY;
  if (self.group_ready) return 0;
  return guarded([&] { return form_group_levels(self); });
}

int end_registration(LevelsInstance *instance) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  if (self.registration_ended) return LEVELS_STATUS_NOT_READY;
  self.registration_ended = true;
  return 0;
}

// The returned handle points into a deque that only grows at its end, so later definitions do not
// move it. The view cannot be opened by name until run_view has marked it.
LevelsView *define_view(LevelsInstance *instance, const LevelsViewDefinition *definition) {
  if (instance == nullptr || definition == nullptr || definition->name == nullptr || definition->name_length <= 0)
    return nullptr;
  try {
    Instance &self = *from(instance);
    self.views.emplace_back();
    View &view = self.views.back();
    view.name.assign(definition->name, static_cast<size_t>(definition->name_length));
    return &view.api;
  } catch (...) {
    return nullptr;
  }
}

// The view reads the observations of whichever BY group is current when it is
// walked; running it only makes it available to open_view.
int run_view(LevelsInstance *instance, LevelsView *view) {
  if (instance == nullptr || view == nullptr) return LEVELS_STATUS_NO_OPERATION;
  // The handle is compared with the known views' addresses and not dereferenced, so a pointer that
  // belongs to another instance just gives LEVELS_STATUS_NO_OPERATION.
  for (View &known : from(instance)->views) {
    if (&known.api == view) {
      known.ran = true;
      return 0;
    }
  }
  return LEVELS_STATUS_NO_OPERATION;
}

LevelsView *open_view(LevelsInstance *instance, const char16_t *name, int length) {
  if (instance == nullptr || name == nullptr || length <= 0) return nullptr;
  const std::u16string_view wanted(name, static_cast<size_t>(length));
  auto &views = from(instance)->views;
  // Searched from the newest back: of two views with the same name that have run, the later
  // definition wins, and a newer one that has not run is passed over.
  for (auto view = views.rbegin(); view != views.rend(); ++view)
    if (view->ran && view->name == wanted) return &view->api;
  return nullptr;
}

// Puts the cursor before the first observation and forms the group's levels if that has not
// happened yet, so it can return any status of compute_levels.
int rewind_observations(LevelsInstance *instance) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  self.cursor = -1;
  return self.group_ready ? 0 : compute_levels(instance);
}

// Returns the observation's number counted from 1, and 0 at the end. With three rows the calls
// give 1, 2, 3 and then 0; the cursor stays on the last row, so further calls keep giving 0.
int64_t next_observation(LevelsInstance *instance) {
  if (instance == nullptr) return 0;
  Instance &self = *from(instance);
  if (!self.group_ready || self.cursor + 1 >= self.row_count) return 0;
  ++self.cursor;
  return self.cursor + 1;
}

// Fills each variable's current record from the row at the cursor, so pointers already obtained
// from get_variable show the new observation. next_observation must have succeeded first.
int load_observation(LevelsInstance *instance, LevelsView *view) {
  if (instance == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  if (self.cursor < 0 || self.cursor >= self.row_count) return LEVELS_STATUS_NOT_READY;
  const auto r = static_cast<size_t>(self.cursor);
  for (Variable &variable : self.variables) {
    if (!variable.level_variable()) {
      variable.current.value = variable.type == HOST_VAR_NUMERIC ? variable.row_values[r] : 0;
      variable.current.level_index = -1;
      continue;
    }
    // The code picks a distinct stored value, and that value has its level. With raw_numbers {2.5,
    // 7} and raw_levels {1, 0}, code 1 loads value 7 and level 0.
    const std::uint32_t code = variable.row_codes.at(r);
    variable.current.value = variable.type == HOST_VAR_NUMERIC ? variable.raw_numbers[code] : 0;
    variable.current.level_index = variable.raw_levels[code];
  }
  if (view != nullptr) view->status = self.status_of(r) & self.requested_bits;
  return 0;
}

// The pointer stays the same for the life of the instance, so a caller can fetch it once and
// reread it after each load_observation.
LevelValueRecord *get_variable(LevelsInstance *instance, LevelsView *, int role, int index, int) {
  if (instance == nullptr) return nullptr;
  Variable *variable = from(instance)->find(role, index);
  return variable != nullptr ? &variable->current : nullptr;
}

LevelRecord *variable_levels(LevelsInstance *instance, int, int role, int index) {
  if (instance == nullptr) return nullptr;
  Variable *variable = from(instance)->find(role, index);
  return variable != nullptr ? &variable->record : nullptr;
}

int64_t group_observation_count(LevelsInstance *instance) {
  if (instance == nullptr || !from(instance)->group_ready) return 0;
  return from(instance)->row_count;
}

// The level indexes of one level variable for the block's observations, at
// `stride` apart from `out` on.
void block_levels(const Variable &variable, const LevelsObservationBlock &block, int32_t *out, int stride) {
  const int *levels = variable.raw_levels.data();
  if (variable.row_codes.bits() == 1 && !variable.raw_levels.empty()) {
    // Codes of one bit: each observation's level picked by its bit, the bits taken
    // a word at a time.
    const std::uint64_t *words = variable.row_codes.words();
    const int32_t zero = levels[0];
    // With levels {3, 0} zero is 3 and step is -3, so a set bit gives 0. With a single level the
    // step is 0 and either bit gives that level.
    const int32_t step = (variable.raw_levels.size() > 1 ? levels[1] : levels[0]) - zero;
    int32_t *to = out;
    for (int32_t r = 0; r < block.count;) {
      const auto row = static_cast<size_t>(block.first + r);
      std::uint64_t bits = words[row >> 6] >> (row & 63);
      // The first run stops at the end of its word, so later runs start at bit 0. Row 70 lies in
      // word 1 at bit 6, which leaves at most 58 rows for that run.
      const int32_t run = std::min<int32_t>(static_cast<int32_t>(64 - (row & 63)), block.count - r);
      for (int32_t k = 0; k < run; ++k, to += stride, bits >>= 1) *to = zero + static_cast<int32_t>(bits & 1) * step;
      r += run;
    }
    return;
  }
  constexpr int kRun = 1024;
  // Wider codes are unpacked in pieces into a fixed buffer, so no memory is allocated: 2500 rows
  // are decoded as 1024, 1024 and 452.
  std::uint32_t codes[kRun];
  for (int32_t done = 0; done < block.count; done += kRun) {
    const int n = std::min(kRun, block.count - done);
    variable.row_codes.decode(static_cast<size_t>(block.first + done), static_cast<size_t>(n), codes);
    int32_t *to = out + static_cast<std::ptrdiff_t>(done) * stride;
    for (int r = 0; r < n; ++r, to += stride) *to = levels[codes[r]];
  }
}

// Items of one-bit codes are read a tile of rows at a time, four neighbouring items
// at once where they are all of one bit: four levels to a store.
constexpr int kTileRows = 32;
// Sizes both the bits array in one_bit_levels and the one_bit array of its caller, so no call may
// pass more items than this.
constexpr int kTileItems = 64;
// The four-item test and the vector initialisers in one_bit_levels are written out for this width
// and must change with it.
constexpr int kLanes = 4;
typedef std::uint32_t Lanes __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

// Unsigned, so that a falling step wraps without signed overflow: for levels {2, -1} the step is
// -3 modulo 2^32, and zero + step converts back to -1.
struct OneBitItem {
  const std::uint64_t *words = nullptr;  // null: not of one bit
  std::uint32_t zero = 0;                // the level of code 0, and what code 1 adds
  std::uint32_t step = 0;
};

// The levels of those of the `count` items that are of one bit (the others left as
// they are) for the block's observations, an observation's `stride` apart.
void one_bit_levels(const OneBitItem *items, int count, const LevelsObservationBlock &block, int32_t *out, int stride) {
  // Set only for items that have words; the entries of the others stay uninitialised, and both the
  // lane path and the single path test words before reading them.
  std::uint32_t bits[kTileItems];
  for (int32_t r = 0; r < block.count; r += kTileRows) {
    const int32_t n = std::min<int32_t>(kTileRows, block.count - r);
    const auto row = static_cast<std::size_t>(block.first + r);
    const unsigned offset = row & 63;
    for (int i = 0; i < count; ++i) {
      if (items[i].words == nullptr) continue;
      const std::uint64_t *words = items[i].words + (row >> 6);
      std::uint64_t word = words[0] >> offset;
      // A tile may straddle two words: from row 40, 32 rows need bits 40 to 63 and then 8 bits of
      // the next word, shifted up by 24. The test also avoids a shift by 64 at offset 0 and a read
      // of a next word the tile does not reach.
      if (offset + static_cast<unsigned>(n) > 64) word |= words[1] << (64 - offset);
      bits[i] = static_cast<std::uint32_t>(word);
    }
    int32_t *tile = out + static_cast<std::ptrdiff_t>(r) * stride;
    for (int i = 0; i < count;) {
      // A group with any other kind of item, or fewer than four left, advances by one item only,
      // so the next group of four can start at any position.
      const bool lanes = i + kLanes <= count && items[i].words != nullptr && items[i + 1].words != nullptr &&
                         items[i + 2].words != nullptr && items[i + 3].words != nullptr;
      if (lanes) {
        const Lanes word = {bits[i], bits[i + 1], bits[i + 2], bits[i + 3]};
        const Lanes zero = {items[i].zero, items[i + 1].zero, items[i + 2].zero, items[i + 3].zero};
        const Lanes step = {items[i].step, items[i + 1].step, items[i + 2].step, items[i + 3].step};
        int32_t *to = tile + i;
        for (int32_t k = 0; k < n; ++k, to += stride) {
          // Negating the bit gives a mask of all zeros or all ones, so step is added where the bit
          // is set, without a branch.
          const Lanes level = zero + (-((word >> k) & 1u) & step);
          // Copied bytewise because the output need not be aligned for a vector. The four levels
          // are neighbouring items of one observation.
          std::memcpy(to, &level, sizeof level);
        }
        i += kLanes;
        continue;
      }
      if (items[i].words != nullptr) {
        int32_t *to = tile + i;
        for (int32_t k = 0; k < n; ++k, to += stride)
          *to = static_cast<int32_t>(items[i].zero + (((bits[i] >> k) & 1u) != 0 ? items[i].step : 0u));
      }
      ++i;
    }
  }
}

// Without such a variable the whole column becomes NaN, which tells the caller that there are no
// values rather than zeros.
void block_values(const Variable *variable, const LevelsObservationBlock &block, double *out) {
  for (int32_t r = 0; r < block.count; ++r)
    out[r] = variable != nullptr ? variable->row_values[static_cast<size_t>(block.first + r)] : NAN;
}

// Reads a range of rows without using or moving the cursor. Each output array is optional. Item
// levels are laid out by observation: with item_count 3, item 1 of the block's row 2 is at 2 * 3 +
// 1 = 7.
int read_observation_block(LevelsInstance *instance, LevelsView *, LevelsObservationBlock *block) {
  if (instance == nullptr || block == nullptr) return LEVELS_STATUS_NO_OPERATION;
  Instance &self = *from(instance);
  if (!self.group_ready) return LEVELS_STATUS_NOT_READY;
  const std::vector<Variable *> &items = self.by_role[ROLE_ITEM];
  // The range must lie within the group, though an empty one is accepted. Fewer items than
  // registered may be asked for, and the first ones are then delivered.
  if (block->first < 0 || block->count < 0 || block->first + block->count > self.row_count || block->item_count < 0 ||
      static_cast<size_t>(block->item_count) > items.size())
    return LEVELS_STATUS_BAD_DESCRIPTOR;
  if (block->item_levels != nullptr) {
    OneBitItem one_bit[kTileItems];
    for (int32_t first = 0; first < block->item_count; first += kTileItems) {
      const int count = std::min<int32_t>(kTileItems, block->item_count - first);
      bool any = false;
      for (int i = 0; i < count; ++i) {
        const Variable &item = *items[static_cast<size_t>(first + i)];
        one_bit[i] = OneBitItem{};
        // These items are written at once, each into its own column; their one_bit entry keeps
        // null words, so one_bit_levels leaves that column alone.
        if (item.row_codes.bits() != 1 || item.raw_levels.empty()) {
          block_levels(item, *block, block->item_levels + first + i, block->item_count);
          continue;
        }
        const int *levels = item.raw_levels.data();
        const int one = item.raw_levels.size() > 1 ? levels[1] : levels[0];
        one_bit[i] = OneBitItem{item.row_codes.words(), static_cast<std::uint32_t>(levels[0]),
                                static_cast<std::uint32_t>(one) - static_cast<std::uint32_t>(levels[0])};
        any = true;
      }
      if (any) one_bit_levels(one_bit, count, *block, block->item_levels + first, block->item_count);
    }
  }
  if (block->group_levels != nullptr) {
    const Variable *group = self.find(ROLE_GROUP, 0);
    if (group != nullptr) {
      block_levels(*group, *block, block->group_levels, 1);
    } else {
      // Without a group variable each row gets -1, the same index that marks a missing level.
      std::fill(block->group_levels, block->group_levels + block->count, -1);
    }
  }
  if (block->freq_values != nullptr) block_values(self.find(ROLE_FREQ, 0), *block, block->freq_values);
  if (block->weight_values != nullptr) block_values(self.find(ROLE_WEIGHT, 0), *block, block->weight_values);
  if (block->status != nullptr)
    for (int32_t r = 0; r < block->count; ++r)
      block->status[r] = self.status_of(static_cast<size_t>(block->first + r)) & self.requested_bits;
  return 0;
}

// The initialisers are positional, so their order must follow the members of LevelsOperations.
const LevelsOperations kOperations = {get_levels_attribute, destroy_levels,  begin_levels_group,  register_variable,
                                      compute_levels,       end_registration, define_view,        run_view,
                                      open_view,            rewind_observations, next_observation, load_observation,
                                      get_variable,         variable_levels,  group_observation_count,
                                      read_observation_block};

// Each failure gives null, without telling which. The creation record is copied, but the format
// pool it points to is not. A row_size of 0 is accepted, though no variable can then be
// registered, since none fits in the row.
LevelsInstance *create_levels(CatcodesModule *, const LevelsCreationRecord *record, int) {
  if (record == nullptr || record->row_size < 0 || !known_order(record->response_order)) return nullptr;
  auto *instance = new (std::nothrow) Instance;
  if (instance == nullptr) return nullptr;
  instance->api.operations = &kOperations;
  instance->api.callbacks = &instance->callbacks;
  instance->creation = *record;
  return &instance->api;
}

}  // namespace

Variable *Instance::find(int role, int index) {
  // The role is used directly as an index into by_role, so it is checked first; an index past the
  // role's last variable gives null.
  if (role < 0 || role > ROLE_FREQ || index < 0) return nullptr;
  const std::vector<Variable *> &same_role = by_role[role];
  return static_cast<size_t>(index) < same_role.size() ? same_role[static_cast<size_t>(index)] : nullptr;
}

}  // namespace vekhost::levels

namespace vekhost {

ExtModule *create_levels_module(HostKernel *) {
  auto *module = new (std::nothrow) CatcodesModule{};
  if (module == nullptr) return nullptr;
  module->create_levels = levels::create_levels;
  return reinterpret_cast<ExtModule *>(module);
}

// The pointer must come from create_levels_module, since it is cast back to the type allocated
// there before the delete.
void destroy_levels_module(ExtModule *module) { delete reinterpret_cast<CatcodesModule *>(module); }

}  // namespace vekhost
