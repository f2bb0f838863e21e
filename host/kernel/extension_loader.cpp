// load_extension: host modules come from the registry; any other name is a shared
// object lib<name>.so in the extension directory, bound with qkextver/qkextent and
// started through its entry export of the same name. The one such extension is the
// engine: its exports and its record's destroy operation are called through the
// types they are defined with, never through look-alikes.
#include <dlfcn.h>

#include <cctype>
#include <string>

#include "host/kernel/journal.h"
#include "host/kernel/kernel.h"
#include "host/messages/messages.h"
#include "include/engine_interface.h"

namespace vekhost {
namespace {

std::string g_extension_directory = ".";
int g_loaded = 0;

// What the kernel keeps in the loader's first word of every module it hands out.
struct LoaderRecord {
  void *library = nullptr;            // dlopen handle, null for host modules
  void (*destroy)(ExtModule *) = nullptr;  // host modules
  int (*destroy_extension)(EngineExtension *) = nullptr;  // shared-object extensions
};

int release_module(ExtModule *module) {
  if (module == nullptr) return 0;
  auto *loader = static_cast<LoaderRecord *>(module->head.loader_word_1);
  if (loader == nullptr) return -1;
  module->head.loader_word_1 = nullptr;
  if (loader->destroy != nullptr) loader->destroy(module);
  if (loader->destroy_extension != nullptr) loader->destroy_extension(reinterpret_cast<EngineExtension *>(module));
  if (loader->library != nullptr) dlclose(loader->library);
  delete loader;
  --g_loaded;
  return 0;
}

// Extension names come from the modules themselves; only plain names are looked up.
bool plain_module_name(const std::string &name) {
  if (name.empty() || name.size() > 32) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

void report_load_failure(const std::string &name, const std::string &why) {
  log_line(MessageLevel::Error, "The extension module " + name + " could not be loaded: " + why);
}

ExtModule *load_shared_extension(HostKernel *kernel, const std::string &name) {
  const std::string path = g_extension_directory + "/lib" + name + ".so";
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    report_load_failure(name, dlerror());
    return nullptr;
  }
  auto version = reinterpret_cast<ExtensionVersionFn>(dlsym(library, "qkextver"));
  auto bind = reinterpret_cast<ExtensionBindFn>(dlsym(library, "qkextent"));
  auto entry = reinterpret_cast<EngineEntryFn>(dlsym(library, name.c_str()));
  int major = 0;
  int minor = 0;
  if (version == nullptr || entry == nullptr || version(kernel, &major, &minor) != 0 || major != 5) {
    report_load_failure(name, "it is not an extension of interface version 5");
    dlclose(library);
    return nullptr;
  }
  if (bind != nullptr) bind(kernel);
  EngineExtension *extension = entry(kernel, nullptr);
  if (extension == nullptr) {
    dlclose(library);
    return nullptr;
  }
  auto *loader = new LoaderRecord;
  loader->library = library;
  // The record's destroy operation frees it with the pool it lives in.
  loader->destroy_extension = extension->destroy_extension;
  // The record opens with the loader's words, as every module does.
  auto *module = reinterpret_cast<ExtModule *>(extension);
  module->head.loader_word_1 = loader;
  module->head.release_module = release_module;
  ++g_loaded;
  return module;
}

}  // namespace

void set_extension_directory(const std::string &directory) { g_extension_directory = directory; }
int loaded_extension_count() { return g_loaded; }

ExtModule *kernel_load_extension(HostKernel *kernel, const char16_t *name, int length, int) {
  if (name == nullptr || length <= 0) return nullptr;
  const std::u16string wide(name, static_cast<size_t>(length));
  if (const HostModuleFactory *factory = find_host_module(wide)) {
    ExtModule *module = factory->create(kernel);
    if (module == nullptr) return nullptr;
    auto *loader = new LoaderRecord;
    loader->destroy = factory->destroy;
    module->head.loader_word_1 = loader;
    module->head.release_module = release_module;
    ++g_loaded;
    return module;
  }
  const std::string narrow = narrow_units(wide);
  if (!plain_module_name(narrow)) return nullptr;
  return load_shared_extension(kernel, narrow);
}

}  // namespace vekhost
