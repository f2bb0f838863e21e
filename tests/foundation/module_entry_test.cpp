// The image record and procedure descriptor read as the host reads them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "host/kernel/host_session.h"
#include "platform/host_image.h"

namespace {

// Loads the procedure module with dlopen, calls its mcn_main with the session's vector and
// examines the image record it returns. Parts of the record and of its first descriptor are
// compared as raw bytes at fixed offsets, others through the struct fields, so a shifted field
// shows up even if both sides compile. The library stays open until the last pointer obtained from
// it has been used.
TEST(ModuleEntry, ImageRecordAndDescriptorAsLaidOut) {
  void *library = dlopen(VEK_LATPROC_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto main_entry = reinterpret_cast<ModuleMainFn>(dlsym(library, "mcn_main"));
  ASSERT_NE(main_entry, nullptr);
  const ImageInfo *image = main_entry(vekhost::host_session().vector(), library);
  ASSERT_NE(image, nullptr);

  const auto *bytes = reinterpret_cast<const unsigned char *>(image);
  // The text has 22 characters; two zero bytes fill it to 24, where the next word begins.
  EXPECT_EQ(std::memcmp(bytes, "ZUL_Image_Information=\0\0", 24), 0);
  uint32_t word = 0;
  std::memcpy(&word, bytes + 24, 4);
  EXPECT_EQ(word, 0xB0BDEBEDu);
  std::memcpy(&word, bytes + 28, 4);
  EXPECT_EQ(word, 8u);
  EXPECT_EQ(std::memcmp(bytes + offsetof(ImageInfo, level), "001\0", 4), 0);

  ASSERT_NE(image->descriptors[0], nullptr);
  // A null pointer follows the single descriptor.
  EXPECT_EQ(image->descriptors[1], nullptr);
  const auto *descriptor = reinterpret_cast<const unsigned char *>(image->descriptors[0]);
  const uint32_t expected_words[] = {0xFFFF0000u, 0x400u, 0x400u};
  EXPECT_EQ(std::memcmp(descriptor, expected_words, sizeof expected_words), 0);
  // The three words before it take 12 bytes. The name fills eight bytes, padded with a blank and
  // without a terminator.
  EXPECT_EQ(std::memcmp(descriptor + 12, "latproc ", 8), 0);
  EXPECT_NE(image->descriptors[0]->entry, nullptr);
  EXPECT_EQ(image->descriptors[0]->word8, 0x25D3u);
  EXPECT_EQ(image->descriptors[0]->word9, 0x2203E254u);
  EXPECT_EQ(image->descriptors[0]->word10, 15u);

  uint32_t record[26];
  using VersionFn = int (*)(void *);
  auto version = reinterpret_cast<VersionFn>(dlsym(library, "qkvercn1"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(record), 0);
  dlclose(library);
}

}  // namespace
