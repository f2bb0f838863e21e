// The procedure's reading of a data set, stage by stage: the bulk read service,
// the levels module fed through it (and the coded read), and read_data over the
// levels' view.
#include "read_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/kernel_context.h"
#include "engine/instance/engine_instance.h"
#include "engine/engine_state.h"
#include "host/kernel/kernel.h"
#include "host/kernel/module_registry.h"
#include "host/levels/levels_instance.h"
#include "host/modules/engine_modules.h"
#include "platform/mod_catcodes.h"

namespace vekhost::data::testing {
namespace {

namespace s = services;

// The module comes back zero-filled, so each field reads as zero or null. It is allocated with
// calloc, so it has to go back through destroy_plain_module, which calls free.
ExtModule* create_plain_module(HostKernel*) { return static_cast<ExtModule*>(std::calloc(1, sizeof(ExtModule))); }
void destroy_plain_module(ExtModule* module) { std::free(module); }

// The engine finds its modules through the process kernel; the optimizer and the
// factor solver are only loaded, never used, by read_data.
void bind_engine_host() {
  // The lambda runs on the first call only, because a function-local static is initialised once.
  // The modules are therefore registered once per process, however many data sets are read.
  static const bool bound = [] {
    register_engine_modules();
    register_host_module(u"minsolve", {create_plain_module, destroy_plain_module});
    register_host_module(u"loadrot", {create_plain_module, destroy_plain_module});
    kernel_context = host_kernel();
    return true;
  }();
  (void)bound;
}

// The levels callbacks receive only the instance, so this wrapper travels in its host_word and
// gives them the data set and reader to read from.
struct Feed {
  HostReadFrame frame;
};

// The levels module's observation feed, as the procedure's: back to the group's
// start when asked, then as many observations as wanted.
int feed_observations(LevelsInstance* instance, void* destination, int64_t* count, int64_t wanted, int stride) {
  auto* feed = static_cast<Feed*>(instance->host_word);
  // A negative count on entry is the request to start over. The bulk loop in read_through_pipeline
  // has already read through the data set before this feed runs, so the position must go back
  // before the rows can be read again. The count is then overwritten with the number read.
  if (*count < 0) s::reposition(feed->frame.data_set, 'B');
  int read = 0;
  const int result = s::read_observations(&feed->frame, destination, stride, static_cast<int>(wanted), &read);
  *count = read;
  return result == HOST_READ_OBSERVATION ? 0 : 1;
}

// The coded feed, as the procedure's: observations as codes while they come so.
int feed_codes(LevelsInstance* instance, HostCodedColumn* columns, int column_count, int64_t* count, int64_t wanted) {
  auto* feed = static_cast<Feed*>(instance->host_word);
  int read = 0;
  const int result = s::read_coded(&feed->frame, columns, column_count, static_cast<int>(wanted), &read);
  *count = read;
  // Three answers: 0 for observations delivered as codes, 2 when they do not come coded, 1 for any
  // other result. Unlike feed_observations, this feed does not move the position itself.
  return result == HOST_READ_OBSERVATION ? 0 : result == HOST_READ_NOT_CODED ? 2 : 1;
}

// Text keeps its full declared length, trailing blanks included. A number is copied out as eight
// bytes, which fit because slots are rounded up to a multiple of 8 even for shorter lengths.
Value value_at(const VariableSummary& variable, const char* slot) {
  if (variable.type != HOST_VAR_NUMERIC) return std::string(slot, static_cast<std::size_t>(variable.length));
  double number;
  std::memcpy(&number, slot, sizeof number);
  return number;
}

}  // namespace

PipelineResult read_through_pipeline(const std::string& name, int batch, std::size_t head_rows, bool coded) {
  PipelineResult result;
  HostDataSet* data_set = open_input(name);
  EXPECT_NE(data_set, nullptr);
  if (data_set == nullptr) return result;
  EXPECT_EQ(data_set->status, HOST_DS_OK);
  result.variables = list_variables(data_set);
  result.head.variables = result.variables;
  const std::vector<VariableSummary>& variables = result.variables;

  // Each variable at the next 8-byte boundary of a row, as the procedure binds them.
  HostReader* reader = nullptr;
  EXPECT_EQ(s::create_reader(data_set, static_cast<int>(variables.size()), &reader), 0);
  std::vector<int> offsets;
  int row_size = 0;
  for (const VariableSummary& variable : variables) {
    offsets.push_back(row_size);
    EXPECT_EQ(s::bind_variable(reader, variable.number, row_size, nullptr, variable.length, 8, 0, 0), 0);
    // Rounds the length up to a multiple of 8. Lengths 8, 3 and 11 take 8, 8 and 16 bytes, giving
    // offsets 0, 8 and 16 and a row of 32.
    row_size += (variable.length + 7) / 8 * 8;
  }
  s::reader_end_setup(reader);
  Feed feed{{data_set, reader}};

  const auto row_bytes = static_cast<std::size_t>(row_size);
  // Starting with read equal to batch gets the loop going, and the first short read ends it. With
  // a batch of 100, 250 rows come as 100, 100 and 50, while 200 rows need a third read that
  // delivers none.
  for (int read = batch; read == batch;) {
    read = 0;
    const std::size_t at = result.bytes.size();
    // Makes room for a full batch, then trims to what arrived. The destination pointer is taken
    // after the resize, which may move the bytes.
    result.bytes.resize(at + row_bytes * static_cast<std::size_t>(batch));
    s::read_observations(&feed.frame, result.bytes.data() + at, row_size, batch, &read);
    result.bytes.resize(at + row_bytes * static_cast<std::size_t>(read));
  }
  // Without variables row_bytes is 0, and the lower bound of 1 avoids a division by zero.
  const std::size_t rows = result.bytes.size() / std::max<std::size_t>(row_bytes, 1);
  for (std::size_t r = 0; r < std::min(rows, head_rows); ++r) {
    std::vector<Value> row;
    for (std::size_t v = 0; v < variables.size(); ++v)
      row.push_back(value_at(variables[v], result.bytes.data() + r * row_bytes + offsets[v]));
    result.head.rows.push_back(std::move(row));
  }

  ExtModule* module = create_levels_module(nullptr);
  auto* catcodes = reinterpret_cast<CatcodesModule*>(module);
  LevelsCreationRecord record{};
  record.response_order = RORDER_DATA;
  record.row_size = row_size;
  LevelsInstance* levels = catcodes->create_levels(catcodes, &record, 0);
  const LevelsOperations* ops = levels->operations;
  for (std::size_t v = 0; v < variables.size(); ++v) {
    LevelVariableDesc desc{};
    desc.role = ROLE_ITEM;
    desc.response_order = RORDER_DATA;
    desc.type = variables[v].type;
    desc.storage_width = variables[v].length;
    desc.buffer_offset = offsets[v];
    desc.level_variable = 1;
    desc.formatted_width = variables[v].type == HOST_VAR_NUMERIC ? 12 : variables[v].length;
    desc.name_length = static_cast<int>(variables[v].name.size());
    std::memcpy(desc.name, variables[v].name.data(), variables[v].name.size());
    EXPECT_EQ(ops->register_variable(levels, &desc), 0);
  }
  ops->end_registration(levels);
  // The instance holds a plain pointer to the local feed, so the levels must be destroyed before
  // this function returns.
  levels->host_word = &feed;
  levels->callbacks->read_observations = feed_observations;
  if (coded) levels->callbacks->read_coded_observations = feed_codes;
  LevelsViewDefinition view{};
  view.name = u"Initial Model";
  view.name_length = 13;
  ops->run_view(levels, ops->define_view(levels, &view));
  EXPECT_EQ(ops->compute_levels(levels), 0);

  std::vector<int> item_levels;
  for (std::size_t v = 0; v < variables.size(); ++v) {
    // Items are looked up by their index within the role, which equals v because the variables
    // were all registered as items in this order.
    const LevelRecord* found = ops->variable_levels(levels, 0, ROLE_ITEM, static_cast<int>(v));
    const int width = ops->get_variable(levels, nullptr, ROLE_ITEM, static_cast<int>(v), 0)->text_width;
    std::vector<std::string> texts;
    for (int k = 0; k < found->level_count; ++k) {
      // A position counts cells of `width` characters, not bytes: position 3 at width 12 starts at
      // byte 36.
      std::string text(found->text_area + static_cast<std::size_t>(found->positions[k]) * width,
                       static_cast<std::size_t>(width));
      // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
      // text is erased and an empty string is left.
      text.erase(text.find_last_not_of(' ') + 1);
      texts.push_back(text);
    }
    result.level_texts.push_back(texts);
    result.level_frequencies.emplace_back(found->frequencies, found->frequencies + found->level_count);
    item_levels.push_back(found->level_count);
  }

  bind_engine_host();
  ModelBlock block{};
  block.item_count = static_cast<int>(variables.size());
  block.item_levels = item_levels.data();
  block.factor_count = 1;
  block.levels = levels;
  EngineInstance* engine = create_instance(nullptr, &block, nullptr);
  EXPECT_NE(engine, nullptr);
  if (engine != nullptr) {
    EXPECT_EQ(engine->methods->read_data(engine), 0);
    EngineState* state = engine->state;
    RowTable* table = state->pattern_table;
    table->open_cursor(table, 1);
    while (const void* row = table->next_row(table, 0)) {
      const auto* values = static_cast<const double*>(row);
      // Each row is copied into the result, since the table belongs to the engine, which is
      // destroyed below.
      result.patterns.emplace_back(values, values + state->row_layout.width);
    }
    table->close_cursor(table, 0);
    result.observations_read = state->obs_totals.observations_read;
    result.observations_used = state->obs_totals.observations_used;
    destroy_instance(&engine);
    // The kernel keeps the engine's journal for the step's end.
    release_step_journals();
  }
  // The engine was given these levels through the model block, so they go only after it, and the
  // module that made them goes after that.
  ops->destroy_levels(&levels);
  destroy_levels_module(module);
  close_step_data_sets();
  return result;
}

}  // namespace vekhost::data::testing
