// The kernel loads the engine by name from the module directory, binds it, and the
// engine builds an instance that loads its sibling modules by name; releasing
// everything leaves no pool and no module behind.
#include <gtest/gtest.h>

#include "host/kernel/kernel.h"
#include "host/kernel/module_registry.h"
#include "host/kernel/pools.h"
#include "host/loadrot/loadrot_module.h"
#include "host/modules/engine_modules.h"
#include "include/engine_interface.h"

namespace {

// The optimizer module comes with the fit; a bare module stands in for it here.
ExtModule *create_bare_module(HostKernel *) { return new ExtModule{}; }
void destroy_bare_module(ExtModule *module) { delete module; }

TEST(ExtensionLoader, LoadsTheEngineByNameAndCreatesAnInstance) {
  vekhost::register_engine_modules();
  vekhost::register_loadrot_module();
  vekhost::register_host_module(u"minsolve", {create_bare_module, destroy_bare_module});
  vekhost::set_extension_directory(VEK_LIBRARY_DIR);
  HostKernel *kernel = vekhost::host_kernel();
  const size_t pools_before = vekhost::live_pools();
  const int modules_before = vekhost::loaded_extension_count();

  auto *extension = reinterpret_cast<EngineExtension *>(kernel->load_extension(kernel, u"latcore", 7, 0));
  ASSERT_NE(extension, nullptr);
  ASSERT_NE(extension->release_module, nullptr);
  int major = 0, minor = 0, patch = 0;
  EXPECT_EQ(extension->get_interface_version(extension, &major, &minor, &patch), 0);
  EXPECT_EQ(major, 5);
  EXPECT_EQ(minor, 1);
  EXPECT_NE(extension->pool, nullptr);

  ModelBlock block{};
  block.item_count = 3;
  EXPECT_EQ(extension->create_instance(extension, nullptr, nullptr), nullptr);
  EngineInstance *instance = extension->create_instance(extension, &block, nullptr);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->methods, nullptr);
  ASSERT_NE(instance->callbacks, nullptr);
  Journal *journal = nullptr;
  EXPECT_EQ(instance->methods->get_info(instance, INFO_JOURNAL, &journal, nullptr, 0), 0);
  EXPECT_NE(journal, nullptr);
  EXPECT_EQ(instance->methods->destroy_instance(&instance), 0);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(instance == nullptr ? 0 : 1, 0);
  vekhost::release_step_journals();  // the journal is the kernel's, released with the step

  extension->release_module(reinterpret_cast<ExtModule *>(extension));
  EXPECT_EQ(vekhost::live_pools(), pools_before);
  EXPECT_EQ(vekhost::loaded_extension_count(), modules_before);

  EXPECT_EQ(kernel->load_extension(kernel, u"../latcore", 10, 0), nullptr);  // plain names only
  EXPECT_EQ(kernel->load_extension(kernel, u"nosuchmodule", 12, 0), nullptr);
}

}  // namespace
