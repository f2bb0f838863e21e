// The reader and writer records behind the HostReader and HostWriter handles,
// and the registry of everything a step has open.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "host/data/data_set.h"

struct HostReader {
  struct Binding {
    int index = 0;             // 0-based variable
    std::size_t offset = 0;    // from the destination, or from the bound address
    void* address = nullptr;
    int length = 0;            // bytes the caller's slot holds
    bool formatted = false;    // the formatted text rather than the stored value
  };
  vekhost::data::InputDataSet* input = nullptr;
  std::vector<Binding> bindings;
  bool ready = false;
};

struct HostWriter {
  vekhost::data::OutputDataSet* output = nullptr;
};

namespace vekhost::data {

// What one step has open. The host runs steps one after another on one thread.
struct StepRegistry {
  std::vector<std::unique_ptr<DataSet>> data_sets;
  std::vector<std::unique_ptr<HostReader>> readers;
  std::vector<std::unique_ptr<HostWriter>> writers;
};
StepRegistry& step_registry();

HostReader* live_reader(const HostReader* reader);
HostWriter* live_writer(const HostWriter* writer);

// Bindings read and written through the reader.
int fetch_into(HostReader& reader, void* destination);

}  // namespace vekhost::data
