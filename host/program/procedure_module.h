// Loading the procedure module: dlopen, mcn_main, and the checks of its image
// record and procedure descriptor.
#pragma once

#include <string>

#include "platform/host_image.h"
#include "platform/host_vector.h"

namespace vekhost::program {

struct ProcedureModule {
  void *library = nullptr;
  const ImageInfo *image = nullptr;
  const ProcDescriptor *descriptor = nullptr;
};

// Loads the module from the path and calls its mcn_main with the vector. On failure
// returns false with the reason.
bool load_procedure_module(const std::string &path, HostVector *vector, ProcedureModule *module,
                           std::string *error);
void unload_procedure_module(ProcedureModule *module);

}  // namespace vekhost::program
