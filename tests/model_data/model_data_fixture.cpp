// The model data set tests' fixture: host services, WORK library, message
// recorder, model data sets written with their schema and read as INMODEL=.
#include "tests/model_data/model_data_fixture.h"

#include <cmath>
#include <cstdarg>
#include <fstream>
#include <sstream>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/module_globals.h"
#include "front/input_model/model_dataset_reader.h"
#include "front/input_model/model_parameters_reader.h"
#include "front/input_model/model_priors_reader.h"
#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "host/kernel/service_tables.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"

namespace model_data_test {
namespace {

// The one list behind every query of the fixture. It is a function-local static because
// record_message is a plain callback with no fixture object to reach. It outlives each test, so
// SetUp and start_over empty it.
std::vector<Message> &messages() {
  static std::vector<Message> all;
  return all;
}

// Stands in for the host's message service. The text is formatted at once, since the argument list
// is valid only during the call. Messages of catalogues other than 978 are formatted but not kept,
// so an exact comparison with numbers() concerns catalogue 978 alone.
void record_message(int catalogue, int number, va_list args) {
  vekhost::MessageLevel level{};
  std::string text = vekhost::format_catalogue_message(catalogue, static_cast<std::uint32_t>(number), args, &level);
  if (catalogue == 978) messages().push_back({number, std::move(text)});
}

const int kPoolAttributes[3] = {1, 0, 0};

}  // namespace

// Names the eight fields of every row below, in the order of the column table in write_model,
// which puts _GPNUM_ in front for data sets with group numbers. A change here needs the same
// change there and in the literal rows.
const char kModelHeader[] = "_TYPE_,_SUBTYP_,_NAME_,_NUM_,_VAR1_,_VAR2_,_EST_,_STDERR_";

std::string two_item_model() {
  return "MODEL,,NGROUP,1,,,.,.\n"
         "MODEL,,NITEM,2,,,.,.\n"
         "MODEL,,NFACTOR,1,,,.,.\n"
         "MODEL,,RORDER,77,FORMATTED,,.,.\n"
         "MODEL,,DESC,0,,,.,.\n"
         "MODEL,,LINK,0,LOGIT,,.,.\n"
         "FACTOR,,F1,.,,,.,.\n"
         "VAR,,a,2,TWOP,,1,.\n"
         "VAR,LEVINFO,a,0,0,,.,.\n"
         "VAR,LEVINFO,a,1,1,,.,.\n"
         "VAR,,b,2,TWOP,,0,.\n"
         "VAR,LEVINFO,b,0,no,,.,.\n"
         "VAR,LEVINFO,b,1,yes,,.,.\n"
         "PARM,GUESSING,,.,a,,0,.\n"
         "PARM,CEILING,,.,a,,1,.\n"
         "PARM,INTERCEPT,Intercept1,.,a,0,-0.5,0.1\n"
         "PARM,SLOPE,Slope2,.,a,F1,1.25,0.2\n"
         "PARM,GUESSING,,.,b,,0,.\n"
         "PARM,CEILING,,.,b,,1,.\n"
         "PARM,INTERCEPT,Intercept3,.,b,0,0.75,0.1\n"
         "PARM,SLOPE,Slope4,.,b,F1,0.8,0.2\n"
         "PARM,MEAN,,.,F1,,0,.\n"
         "PARM,COV,,.,F1,F1,1,.\n";
}

// Rows that describe the whole model carry a missing group number; the loop then adds each group's
// own rows under 0 or 1.
std::string two_group_model(bool with_absence_row) {
  std::string rows =
      ".,MODEL,,NGROUP,2,,,.,.\n"
      ".,MODEL,,NITEM,2,,,.,.\n"
      ".,MODEL,,NFACTOR,1,,,.,.\n"
      ".,MODEL,,RORDER,77,FORMATTED,,.,.\n"
      ".,MODEL,,DESC,0,,,.,.\n"
      ".,MODEL,,LINK,0,LOGIT,,.,.\n"
      ".,GPVAR,,g,2,,,0,.\n"
      ".,GPVAR,LEVINFO,g,0,boys,,.,.\n"
      ".,GPVAR,LEVINFO,g,1,girls,,.,.\n"
      ".,FACTOR,,F1,.,,,.,.\n"
      ".,VAR,,a,2,TWOP,,1,.\n"
      ".,VAR,LEVINFO,a,0,0,,.,.\n"
      ".,VAR,LEVINFO,a,1,1,,.,.\n"
      ".,VAR,,c,3,GRADED,,1,.\n"
      ".,VAR,LEVINFO,c,0,0,,.,.\n"
      ".,VAR,LEVINFO,c,1,1,,.,.\n"
      ".,VAR,LEVINFO,c,2,2,,.,.\n";
  for (int g = 0; g < 2; ++g) {
    const std::string G = std::to_string(g);
    rows += G + ",VAR,,a,2,,,.,.\n";
    rows += G + ",PARM,GUESSING,,.,a,,0,.\n" + G + ",PARM,CEILING,,.,a,,1,.\n";
    rows += G + ",PARM,INTERCEPT,I1,.,a,0,0.5,.\n" + G + ",PARM,SLOPE,S1,.,a,F1,1,.\n";
    // Group 1 has two categories of c against three in group 0, hence one intercept row (I2)
    // instead of two. I3 is written for group 0 only.
    rows += G + ",VAR,,c," + (g == 1 ? "2" : "3") + ",,,.,.\n";
    // This second VAR row for c names the absent category: _NUM_ 0 with _EST_ -1.
    if (g == 1 && with_absence_row) rows += "1,VAR,,c,0,,,-1,.\n";
    rows += G + ",PARM,GUESSING,,.,c,,0,.\n" + G + ",PARM,CEILING,,.,c,,1,.\n";
    rows += G + ",PARM,INTERCEPT,I2,.,c,0,1,.\n";
    if (g == 0) rows += G + ",PARM,INTERCEPT,I3,.,c,1,-1,.\n";
    rows += G + ",PARM,SLOPE,S2,.,c,F1,1,.\n";
    rows += G + ",PARM,MEAN,,.,F1,,0,.\n" + G + ",PARM,COV,,.,F1,F1,1,.\n";
  }
  return rows;
}

namespace {
// std::to_string writes six decimals, so 0.5 becomes 0.500000 and a value such as 1e-7 would
// become 0.000000. Tests that need an extreme or exact value put the row in as text through
// replace_line.
std::string number_text(double value) { return std::isnan(value) ? "." : std::to_string(value); }
}  // namespace

// Structure rows come first (MODEL, FACTOR, VAR), then each item's PARM rows, then the latent and
// extra rows exactly as passed. The caller's rows must therefore each end in a newline. NGROUP is
// fixed at 1, and no _GPNUM_ field is written.
std::string model_of(const std::vector<ItemSpec> &items, const std::vector<std::string> &factors,
                   const std::string &latent_rows, const std::string &extra, const std::string &link) {
  std::string rows = "MODEL,,NGROUP,1,,,.,.\nMODEL,,NITEM," + std::to_string(items.size()) + ",,,.,.\n" +
                     "MODEL,,NFACTOR," + std::to_string(factors.size()) +
                     ",,,.,.\nMODEL,,RORDER,77,FORMATTED,,.,.\nMODEL,,DESC,0,,,.,.\nMODEL,,LINK," +
                     std::string(link == "PROBIT" ? "1," : "0,") + link + ",,.,.\n";
  for (const std::string &f : factors) rows += "FACTOR,," + f + ",.,,,.,.\n";
  for (const ItemSpec &item : items) {
    rows += "VAR,," + item.name + "," + std::to_string(item.categories) + "," + item.model + ",,1,.\n";
    for (int c = 0; c < item.categories; ++c)
      rows += "VAR,LEVINFO," + item.name + "," + std::to_string(c) + "," + std::to_string(c) + ",,.,.\n";
  }
  for (const ItemSpec &item : items) {
    rows += "PARM,GUESSING,,.," + item.name + ",,0,.\nPARM,CEILING,,.," + item.name + ",,1,.\n";
    // The position in intercept_est becomes _VAR2_, and a NaN leaves a gap without shifting the
    // rest: {1, NaN, -1} gives rows for 0 and 2 and none for 1.
    for (size_t k = 0; k < item.intercept_est.size(); ++k)
      if (!std::isnan(item.intercept_est[k]))
        rows += "PARM,INTERCEPT,,.," + item.name + "," + std::to_string(k) + "," + number_text(item.intercept_est[k]) +
                ",.\n";
    for (const std::string &f : factors) rows += "PARM,SLOPE,,.," + item.name + "," + f + ",1,.\n";
  }
  return rows + latent_rows + extra;
}
// The match is on any part of a line, and the whole line goes. `by` may hold several lines
// separated by newlines, which is how tests give one parameter twice; its last newline is added
// here.
std::string replace_line(const std::string &text, const std::string &line, const std::string &by) {
  std::istringstream in(text);
  std::string out, current;
  bool done = false;
  while (std::getline(in, current)) {
    // Only the first match is replaced; later lines holding the same text are copied as they are.
    if (!done && current.find(line) != std::string::npos) {
      done = true;
      if (!by.empty()) out += by + "\n";
      continue;
    }
    out += current + "\n";
  }
  EXPECT_TRUE(done) << "no line holds " << line;
  return out;
}

// GoogleTest calls this once for each suite derived from the fixture, while the catalogue belongs
// to the process, so the flag lets only the first successful call load it. A failed assertion
// returns before the flag is set.
void ModelDataTest::SetUpTestSuite() {
  static bool loaded = false;
  if (loaded) return;
  for (const char *file : {"978-modeldata.msg", "978-items.msg", "978-run.msg", "978-options.msg"}) {
    std::ifstream in(std::string(VEK_CATALOGUE_DIR) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(vekhost::catalogue().load_text(text.str(), file, &error)) << error;
  }
  loaded = true;
}

void ModelDataTest::SetUp() {
  log_ = std::tmpfile();
  vekhost::set_log_stream(log_);
  directory_ = std::filesystem::temp_directory_path() /
               ("vek_model_data_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Clears what an interrupted run with the same seed and test name may have left.
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  std::string error;
  ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;
  vekhost::HostSession &session = vekhost::host_session();
  session.begin_step();
  vekhost::data::install_data_services(session.tables());
  VEK_INSTALL_SERVICE(session.tables(), host_message, record_message);
  set_module_globals(session.vector(), nullptr);
  messages().clear();
  // Must come before the pools are created, as it resets their pointers too.
  state_ = ProcState{};
  HostKernel *kernel = session.vector()->kernel;
  state_.main_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "model data test pool");
  state_.by_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "model data test BY pool");
  ASSERT_NE(state_.main_pool, nullptr);
  ASSERT_NE(state_.by_pool, nullptr);
}

// GoogleTest also runs this after a fatal failure in SetUp, so the pools and the log may still be
// null. The data sets and libraries are closed before their directory is removed, and the log
// stream is detached before its file is closed.
void ModelDataTest::TearDown() {
  if (state_.by_pool != nullptr) state_.by_pool->pool_destroy(state_.by_pool);
  if (state_.main_pool != nullptr) state_.main_pool->pool_destroy(state_.main_pool);
  vekhost::data::close_step_data_sets(true);
  vekhost::host_session().end_step();
  vekhost::data::clear_libraries();
  std::filesystem::remove_all(directory_);
  vekhost::set_log_stream(nullptr);
  if (log_ != nullptr) std::fclose(log_);
}

void ModelDataTest::write_model(const std::string &name, const std::string &rows, bool with_group_number,
                                bool character_stderr, int name_width) {
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // test opens it.
  std::ofstream(directory_ / (name + ".csv")) << (with_group_number ? "_GPNUM_," : "") << kModelHeader << "\n"
                                              << rows;
  struct Column {
    const char *name;
    bool numeric;
    int length;
  };
  const Column columns[] = {{"_GPNUM_", true, 8},          {"_TYPE_", false, 8}, {"_SUBTYP_", false, 32},
                            {"_NAME_", false, name_width}, {"_NUM_", true, 8},   {"_VAR1_", false, name_width},
                            {"_VAR2_", false, name_width}, {"_EST_", true, 8},   {"_STDERR_", !character_stderr, 8}};
  std::ostringstream schema;
  schema << "{\"label\": \"\", \"variables\": [";
  bool first = true;
  for (const Column &column : columns) {
    // The schema must list exactly the columns of the header written above, so _GPNUM_ is left out
    // of both or of neither.
    if (!with_group_number && std::string(column.name) == "_GPNUM_") continue;
    schema << (first ? "" : ", ") << "{\"name\": \"" << column.name << "\", \"type\": \""
           << (column.numeric ? "numeric" : "character") << "\", \"length\": " << column.length << ", \"label\": \"\"}";
    first = false;
  }
  schema << "]}";
  std::ofstream(directory_ / (name + ".schema.json")) << schema.str();
}

void ModelDataTest::write_csv(const std::string &name, const std::string &csv) {
  std::ofstream(directory_ / (name + ".csv")) << csv;
}

void ModelDataTest::use_data(const std::string &name, const std::string &csv, const std::vector<std::string> &by) {
  write_csv(name, csv);
  state_.options.data = vekhost::data::open_input(name);
  ASSERT_NE(state_.options.data, nullptr);
  // The numbers live in a fixture member because the options keep only a pointer to them.
  by_numbers_.clear();
  for (const std::string &variable : by) {
    int number = 0;
    ASSERT_EQ(host_find_variable(state_.options.data, variable.c_str(), static_cast<int>(variable.size()), &number, 0),
              0)
        << variable;
    by_numbers_.push_back(number);
  }
  state_.options.by_count = static_cast<int>(by_numbers_.size());
  // Taken after the loop, since push_back may move the vector's storage. A later use_data call
  // changes the same vector.
  state_.options.by_numbers = by_numbers_.data();
  state_.options.by_variables = by.empty() ? 0 : 1;
}

// Returns -1 when the data set cannot be opened, so that failure differs from the 1 that tests
// expect of a refused model.
int ModelDataTest::read(const std::string &name) {
  state_.options.inmodel = vekhost::data::open_input(name);
  if (state_.options.inmodel == nullptr) return -1;
  return read_model_dataset(&state_);
}

// The three readers run in this order on the same state, and the first nonzero result ends the
// sequence, so priors are not read for a refused parameter table.
int ModelDataTest::read_group(const std::string &name) {
  if (int r = read(name); r != 0) return r;
  if (int r = read_model_parameters(&state_); r != 0) return r;
  return read_model_priors(&state_);
}

// Numbers appear in order of issue with repeats kept, so comparing the whole list also catches an
// unexpected extra message.
std::vector<int> ModelDataTest::numbers() const {
  std::vector<int> out;
  for (const Message &m : messages()) out.push_back(m.number);
  return out;
}

bool ModelDataTest::issued(int number) const { return find(number) != nullptr; }

// Gives the first message with the number, or null. The pointer goes into the shared list and
// holds only until another message is recorded or the list is cleared.
const Message *ModelDataTest::find(int number) const {
  for (const Message &m : messages())
    if (m.number == number) return &m;
  return nullptr;
}

std::vector<Message> ModelDataTest::all(int number) const {
  std::vector<Message> out;
  for (const Message &m : messages())
    if (m.number == number) out.push_back(m);
  return out;
}

void ModelDataTest::clear_messages() { messages().clear(); }

// Options, model block, group model and pools keep their contents, so a test looping over cases
// must reset those it changes. Pool memory is given back only when TearDown destroys the pools.
void ModelDataTest::start_over() {
  clear_messages();
  state_.input_model = InputModel{};
  state_.model_row_reader = nullptr;
}

}  // namespace model_data_test
