/* The records the host reads from a procedure module after mcn_main: the image
   information and the procedure descriptor. On a 32-bit host both are packed 4-byte
   words; here the address fields are 8 bytes and naturally aligned, so the records
   are wider (ImageInfo 112 bytes instead of 96, ProcDescriptor 48 instead of 44). */
#ifndef VEK_HOST_IMAGE_H
#define VEK_HOST_IMAGE_H

#include <cstddef>
#include <cstdint>

struct ProcDescriptor {
  uint32_t header;        /* 0xFFFF0000 */
  uint32_t word1;         /* 0x400 */
  uint32_t word2;         /* 0x400 */
  char module_name[8];    /* "latproc " */
  uint32_t word5;         /* 0 */
  void (*entry)(void);    /* run_procedure */
  uint32_t word7;         /* 3 */
  uint32_t word8;         /* 0x25D3 */
  uint32_t word9;         /* 0x2203E254 */
  uint32_t word10;        /* 15 */
};

struct ImageInfo {
  char tag[24];                        /* "ZUL_Image_Information=" */
  uint32_t magic;                      /* 0xB0BDEBED */
  uint32_t eight;                      /* 8 */
  char version[6];
  char release[20];
  char build_date[26];
  const ProcDescriptor *const *descriptors; /* null-terminated list */
  const char *notice;
  char level[4];                       /* "001" */
};

static_assert(offsetof(ProcDescriptor, module_name) == 12);
static_assert(offsetof(ProcDescriptor, entry) == 24);
static_assert(sizeof(ProcDescriptor) == 48);
static_assert(offsetof(ImageInfo, magic) == 24);
static_assert(offsetof(ImageInfo, version) == 32);
static_assert(offsetof(ImageInfo, release) == 38);
static_assert(offsetof(ImageInfo, build_date) == 58);
static_assert(offsetof(ImageInfo, descriptors) == 88);
static_assert(offsetof(ImageInfo, level) == 104);
static_assert(sizeof(ImageInfo) == 112);

enum : uint32_t { IMAGE_MAGIC = 0xB0BDEBEDu };

struct HostVector;
/* The procedure module's export: keeps the host's values, returns its image record. */
typedef const ImageInfo *(*ModuleMainFn)(HostVector *vector, void *module_handle);

#endif
