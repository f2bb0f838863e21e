// Fixture of the in-process table tests: the host session with its output
// services and message catalogues, a Report writing its listing to a string, a
// zero-filled ProcState parked in the step's slots with its pools and output
// context, and an engine instance whose get_info serves the test's values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "front/host_calls/module_globals.h"
#include "front/proc_state.h"
#include "host/kernel/host_session.h"
#include "host/kernel/kernel.h"
#include "host/messages/log.h"
#include "host/messages/messages.h"
#include "host/output/output_services.h"
#include "host/output/report.h"
#include "output/objects/output_context.h"

namespace report_testing {

// What the fake engine hands out; get_info copies a pointer or a value as the
// engine does, and reports STATUS_NOT_AVAILABLE for a null pointer.
struct EngineValues {
  // The pointers are borrowed from the test, whose arrays must live until the last print call that
  // reads them.
  const double *slopes = nullptr;
  const double *latent_cov = nullptr;
  const double *polychoric = nullptr;
  int convergence_status = 0;
  double convergence_criterion = 0.0;
};

// fake_get_info is a plain function without access to the fixture, so the values reach it through
// this pointer. SetUp points it at engine_ and TearDown clears it.
inline EngineValues *g_engine = nullptr;

// The code decides what `out` points at: a pointer to doubles for the matrices, an int for the
// status, a double for the criterion. A new code needs a case here, or callers are told the value
// is not available.
inline int fake_get_info(EngineInstance *, int code, void *out, uint32_t *, int) {
  const EngineValues &values = *g_engine;
  auto pointer = [&](const double *p) {
    if (p == nullptr) return static_cast<int>(STATUS_NOT_AVAILABLE);
    *static_cast<const double **>(out) = p;
    return 0;
  };
  switch (code) {
    case INFO_SLOPES: return pointer(values.slopes);
    case INFO_LATENT_COV: return pointer(values.latent_cov);
    case INFO_POLYCHORIC_CORR: return pointer(values.polychoric);
    case INFO_CONVERGENCE_STATUS: *static_cast<int *>(out) = values.convergence_status; return 0;
    case INFO_CONVERGENCE_CRITERION: *static_cast<double *>(out) = values.convergence_criterion; return 0;
    default: return static_cast<int>(STATUS_NOT_AVAILABLE);
  }
}

// Each test gets a fresh log, report, state and engine instance, while catalogues and output
// services are loaded once per process. A derived SetUp calls this one first, and a derived
// TearDown calls this one last, because state_ exists only between the two.
class ReportTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool prepared = [] {
      for (const auto &entry : std::filesystem::directory_iterator(VEK_CATALOGUE_DIR)) {
        if (entry.path().extension() != ".msg") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        vekhost::catalogue().load_text(text.str(), entry.path().filename().string(), &error);
      }
      vekhost::output::install_output_services(vekhost::host_session().tables());
      return true;
    }();
    (void)prepared;
    // The log goes to a temporary file so that log_text() can read back what the code wrote.
    log_ = std::tmpfile();
    vekhost::set_log_stream(log_);
    vekhost::output::ReportOptions options;
    // The report writes into listing_, so a test can read the output as a string or clear it
    // between cases.
    options.listing = &listing_;
    report_ = std::make_unique<vekhost::output::Report>(options);
    ASSERT_TRUE(report_->ok()) << report_->error();
    report_->begin_step();
    vekhost::HostSession &session = vekhost::host_session();
    session.begin_step();
    set_module_globals(session.vector(), nullptr);
    // The braces zero every plain field, so pointers and counts not set below start as null and 0.
    state_ = new ProcState{};
    session.slots()->proc_state = state_;
    HostKernel *kernel = vekhost::host_kernel();
    const int attributes[3] = {1, 0, 0};
    state_->pool_manager = kernel;
    state_->main_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK MAIN POOL");
    state_->by_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK BY POOL");
    ASSERT_EQ(create_output_context(state_), 0);
    // Only get_info is filled in; the other engine methods stay null, so code under test that
    // calls one needs it added here.
    methods_.get_info = fake_get_info;
    instance_.methods = &methods_;
    instance_.callbacks = &callbacks_;
    state_->engine_instance = &instance_;
    g_engine = &engine_;
  }

  // The pools are destroyed while state_ still holds them, and the slot is cleared before the
  // state is deleted so the session keeps no dangling pointer. The log stream is detached before
  // its file is closed.
  void TearDown() override {
    g_engine = nullptr;
    if (state_->by_pool != nullptr) state_->by_pool->pool_destroy(state_->by_pool);
    if (state_->main_pool != nullptr) state_->main_pool->pool_destroy(state_->main_pool);
    vekhost::HostSession &session = vekhost::host_session();
    session.slots()->proc_state = nullptr;
    session.end_step();
    delete state_;
    report_->end_step();
    report_.reset();
    vekhost::set_log_stream(nullptr);
    std::fclose(log_);
  }

  std::string listing() const { return listing_.str(); }
  // The write position is at the end of the file, so ftell gives the size to read. The final seek
  // returns there; without it later messages could land in the wrong place and the next call would
  // measure a wrong length.
  std::string log_text() const {
    std::fflush(log_);
    const long end = std::ftell(log_);
    std::string text(static_cast<size_t>(end), '\0');
    std::rewind(log_);
    text.resize(std::fread(text.data(), 1, text.size(), log_));
    std::fseek(log_, 0, SEEK_END);
    return text;
  }

  // Two groups of the GROUP variable g with values "1" and "2".
  void two_groups() {
    groups_[0].value_text = "1";
    groups_[0].value_length = 1;
    groups_[1].value_text = "2";
    groups_[1].value_length = 1;
    // Replaces the single group a derived fixture may have set. The records belong to the fixture,
    // so they stay valid for the whole test.
    state_->group_model.groups = groups_;
    state_->group_model.group_count = 2;
    ModelBlock &block = state_->model_block;
    // Blank padding fills the fixed-width field; only the first character is the name, as the
    // length of 1 says.
    std::memset(block.group_var_name, ' ', NAME_FIELD_BYTES);
    block.group_var_name[0] = 'g';
    block.group_var_name_length = 1;
  }

  std::ostringstream listing_;
  std::FILE *log_ = nullptr;
  std::unique_ptr<vekhost::output::Report> report_;
  ProcState *state_ = nullptr;
  EngineMethods methods_{};
  FrontEndCallbacks callbacks_{};
  EngineInstance instance_{};
  EngineValues engine_;
  GroupRecord groups_[2]{};
};

}  // namespace report_testing
