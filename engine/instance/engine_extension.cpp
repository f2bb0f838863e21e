/* The engine's exports: the entry that builds the extension record, the two
   binding exports that keep the host kernel, and the extension's own operations. */
#include <cstdint>

#include "common/kernel_context.h"
#include "engine/instance/engine_instance.h"
#include "include/engine_interface.h"

// Gives the host its C entry points: latcore returns a record of function pointers that lives in a
// pool of its own, and the host creates engine instances through that record. The two qkext
// exports store the host kernel in kernel_context. Instance creation reads the kernel from there
// and latcore does not set it, so one of those two must run before the first instance is created.
extern "C" const uint32_t vek_version_record[26] = {0x564B434Fu /* "VKCO" */, 1u, 0u, 0u};

namespace {

const int kExtensionPoolAttributes[3] = {0, 0, 0};
constexpr int kInterfaceMajor = 5;
constexpr int kInterfaceMinor = 1;

int get_interface_version(EngineExtension *, int *major, int *minor, int *patch) {
  *major = kInterfaceMajor;
  *minor = kInterfaceMinor;
  *patch = 1;
  return 0;
}

int get_module_version(EngineExtension *, int *major, int *minor, int *patch) {
  *major = 1;
  *minor = 0;
  *patch = 0;
  return 0;
}

/* The record lives in the extension's pool and goes with it. */
int destroy_extension(EngineExtension *extension) {
  if (extension != nullptr && extension->pool != nullptr) extension->pool->pool_destroy(extension->pool);
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) EngineExtension *latcore(HostKernel *kernel, void *value) {
  HostPool *pool = kernel->create_pool(kernel, kExtensionPoolAttributes, value, "vek pool");
  if (pool == nullptr) return nullptr;
  auto *extension = static_cast<EngineExtension *>(pool->pool_alloc(pool, sizeof(EngineExtension), ALLOC_ZEROED));
  if (extension == nullptr) {
    // The pool has no other owner yet, so it is destroyed here.
    pool->pool_destroy(pool);
    return nullptr;
  }
  extension->get_interface_version = get_interface_version;
  extension->get_module_version = get_module_version;
  extension->destroy_extension = destroy_extension;
  // destroy_extension finds the pool only through this field.
  extension->pool = pool;
  extension->create_instance = create_instance;
  return extension;
}

extern "C" __attribute__((visibility("default"))) int qkextent(HostKernel *kernel) {
  kernel_context = kernel;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int qkextver(HostKernel *kernel, int *major, int *minor) {
  *major = kInterfaceMajor;
  *minor = kInterfaceMinor;
  // Asking for the version also stores the kernel, just as qkextent does.
  kernel_context = kernel;
  return 0;
}
