/* mcn_main: the export the host calls once after loading the procedure module. It
   keeps the host's values and returns the image record with the one procedure
   descriptor, whose entry point is run_procedure. */
#include "front/host_calls/module_globals.h"
#include "front/run/procedure_run.h"
#include "platform/host_image.h"

namespace {

const ProcDescriptor kDescriptor = {
    0xFFFF0000u, 0x400u, 0x400u, {'l', 'a', 't', 'p', 'r', 'o', 'c', ' '}, 0u,
    run_procedure, 3u, 0x25D3u, 0x2203E254u, 15u};

const ProcDescriptor *const kDescriptorList[] = {&kDescriptor, nullptr};

const char kNotice[] = "Item response modelling procedure.";

const ImageInfo kImageInfo = {
    "ZUL_Image_Information=", IMAGE_MAGIC, 8u, "1.0", "1.0.0", __DATE__, kDescriptorList,
    kNotice, "001"};

}  // namespace

extern "C" const uint32_t vek_version_record[26] = {0x564B5052u /* "VKPR" */, 1u, 0u, 0u};

extern "C" __attribute__((visibility("default"))) const ImageInfo *mcn_main(HostVector *vector,
                                                                           void *handle) {
  set_module_globals(vector, handle);
  return &kImageInfo;
}
