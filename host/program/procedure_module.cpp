// The procedure module's loader.
#include "host/program/procedure_module.h"

#include <dlfcn.h>

#include <cstring>

namespace vekhost::program {

// Opens a shared library, calls its mcn_main and accepts it only when the returned record passes
// the tag, magic, descriptor and entry point checks. Each refusal after a successful dlopen closes
// the library again and leaves the module record untouched, so its three fields are filled
// together or not at all. Unloading closes the library and resets the record, so a second unload
// does nothing.
bool load_procedure_module(const std::string &path, HostVector *vector, ProcedureModule *module,
                           std::string *error) {
  // RTLD_NOW resolves the symbols here, so an undefined function is reported as a load failure
  // instead of ending a step halfway.
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *error = dlerror();
    return false;
  }
  auto main_entry = reinterpret_cast<ModuleMainFn>(dlsym(library, "mcn_main"));
  if (main_entry == nullptr) {
    *error = path + " has no mcn_main export";
    dlclose(library);
    return false;
  }
  const ImageInfo *image = main_entry(vector, library);
  if (image == nullptr || std::strncmp(image->tag, "ZUL_Image_Information=", sizeof image->tag) != 0 ||
      image->magic != IMAGE_MAGIC || image->descriptors == nullptr || image->descriptors[0] == nullptr) {
    *error = path + " does not describe a procedure module";
    dlclose(library);
    return false;
  }
  const ProcDescriptor *descriptor = image->descriptors[0];
  if (descriptor->entry == nullptr) {
    *error = path + " names no procedure entry point";
    dlclose(library);
    return false;
  }
  module->library = library;
  module->image = image;
  module->descriptor = descriptor;
  return true;
}

void unload_procedure_module(ProcedureModule *module) {
  if (module->library != nullptr) dlclose(module->library);
  *module = ProcedureModule{};
}

}  // namespace vekhost::program
