// Fuzz target: the text of one step's statements, parsed by the host parser with
// the procedure's grammar and then read by the procedure's statement processing
// (PROC options, roles, model scopes, parameter names) against the data sets of
// WORK. Data sets are found only in WORK (EX is another name for it): a quoted
// path could name a device that never ends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "front/host_calls/module_globals.h"
#include "front/proc_state.h"
#include "front/run/statement_steps.h"
#include "host/data/data_library.h"
#include "host/kernel/host_session.h"
#include "host/parser/data_source.h"
#include "host/parser/parser_services.h"
#include "tests/fuzz/fuzz_host.h"

extern "C" const StatementGrammar statement_grammar_template;

namespace {

const int kPoolAttributes[3] = {1, 0, 0};

class WorkOnly : public vekhost::parser::DataSource {
 public:
  HostDataSet *open_input(std::string_view name, std::string_view options) override {
    return in_work(name) ? layer().open_input(name, options) : nullptr;
  }
  HostDataSet *create_output(std::string_view name, std::string_view options) override {
    return in_work(name) ? layer().create_output(name, options) : nullptr;
  }
  HostDataSet *default_input() override { return layer().default_input(); }
  std::vector<vekhost::parser::VariableEntry> variables(HostDataSet *data_set) override {
    return layer().variables(data_set);
  }
  std::string display_name(HostDataSet *data_set) override { return layer().display_name(data_set); }
  bool set_by_variables(HostDataSet *data_set, const std::vector<int> &numbers, const std::vector<bool> &descending,
                        bool notsorted) override {
    return layer().set_by_variables(data_set, numbers, descending, notsorted);
  }

 private:
  static vekhost::parser::DataSource &layer() { return vekhost::parser::data_layer_source(); }
  // Only WORK and EX are assigned, both to the fuzz directory; a quoted name is a
  // path, which is refused.
  static bool in_work(std::string_view name) { return name.find_first_of("'\"") == std::string_view::npos; }
};

void write_data_sets() {
  const std::filesystem::path &work = vekfuzz::work_directory();
  std::string error;
  vekhost::data::define_library("EX", work, &error);
  // The variables the seed statements name.
  vekfuzz::write_file(work / "items.csv",
                      "id,a1,a2,a3,b,name,q08,q09,q10,q11,sex,grp,w,f,data,e,g,x1,x2,x3,item1\n"
                      "p1,1,0,1,1,ab,0,1,2,1,m,1,1.5,2,1,0,1,0,1,1,1\n"
                      "p2,0,1,1,1,cd,1,1,0,2,f,2,0.5,1,0,1,2,1,1,0,0\n"
                      "p3,1,1,0,2,ef,1,0,1,0,m,1,1,3,1,1,1,1,0,1,1\n"
                      "p4,0,0,1,2,gh,2,1,1,1,f,2,2,1,0,0,2,0,0,1,0\n");
  vekfuzz::write_file(work / "lsat6.csv",
                      "item1,item2,item3,item4,item5,count\n"
                      "0,0,0,0,0,3\n0,0,0,0,1,6\n0,0,0,1,0,2\n1,1,1,1,1,298\n1,0,1,1,1,61\n");
  vekfuzz::write_file(work / "numbers.csv", "x,y\n1,2\n3,4\n");
  vekfuzz::write_file(work / "model.csv", "_TYPE_,_NAME_,_EST_\nMODEL,NFACTOR,1\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static WorkOnly source;
  static const bool ready = [] {
    write_data_sets();
    vekhost::parser::set_data_source(&source);
    return true;
  }();
  (void)ready;
  vekfuzz::Step step;
  vekhost::HostSession &session = vekhost::host_session();
  set_module_globals(session.vector(), nullptr);
  vekhost::parser::set_statement_source(std::string(reinterpret_cast<const char *>(data), size), 1);
  StatementContext context{};
  vekhost::parser::parse_statements(statement_grammar_template, context, 0);
  if (context.root == nullptr) return 0;

  ProcState state{};
  HostKernel *kernel = session.vector()->kernel;
  state.main_pool = kernel->create_pool(kernel, kPoolAttributes, nullptr, "fuzz main pool");
  state.graphics_available = 1;
  state.parse_tree = context.root;
  process_statements(&state);
  state.main_pool->pool_destroy(state.main_pool);
  return 0;
}
