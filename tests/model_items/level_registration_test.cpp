// register_level_variable: the 656-byte descriptor as the levels module reads it
// at its byte offsets, for each role, and the running offset of the DATA= binding.
// A levels instance of the test's own keeps a copy of every descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "front/host_calls/host_calls.h"
#include "front/run/level_registration.h"
#include "host/data/data_library.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

// The lists are at file level because keep_descriptor is a free function and cannot reach the
// members of a test. Entry k of both lists belongs to the k-th registration, so a test clears both
// before it registers.
std::vector<std::vector<unsigned char>> g_descriptors;
std::vector<std::string> g_format_texts;

int keep_descriptor(LevelsInstance *, const LevelVariableDesc *desc) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(desc);
  // The bytes are copied because the test passes the same buffer to every registration; kept
  // pointers would all show the last descriptor.
  g_descriptors.emplace_back(bytes, bytes + LEVEL_VARIABLE_DESC_BYTES);
  // The text is taken by its stated length, so it needs no terminating zero. A null pointer is
  // kept as an empty string, which keeps both lists equally long.
  g_format_texts.emplace_back(desc->format_text != nullptr ? std::string(desc->format_text, static_cast<size_t>(desc->format_text_length)) : "");
  return 0;
}

// memcpy reads the field without treating the byte array as an int32_t object.
int32_t word(const std::vector<unsigned char> &desc, int offset) {
  int32_t value = 0;
  std::memcpy(&value, desc.data() + offset, 4);
  return value;
}
int16_t half(const std::vector<unsigned char> &desc, int offset) {
  int16_t value = 0;
  std::memcpy(&value, desc.data() + offset, 2);
  return value;
}

class LevelRegistration : public ItemsTest {};

TEST_F(LevelRegistration, DescriptorsCarryWhatTheLevelsModuleReadsAtItsOffsets) {
  write_data("roles", "f,w,a,c,g\n1,1,1,abc,x\n",
             R"({"variables": [{"name": "f"}, {"name": "w"},
                {"name": "a", "format": {"name": "BEST", "width": 8}},
                {"name": "c", "type": "character", "length": 10},
                {"name": "g", "type": "character", "length": 6, "format": {"name": "$", "width": 5}}]})");
  state_->options.data = vekhost::data::open_input("WORK.roles");
  ASSERT_NE(state_->options.data, nullptr);
  // Variables are numbered from 1 in column order: f is 1, w is 2 and g is 5. descending is set
  // for the whole state, yet the table below expects it in the two item descriptors alone.
  state_->response_order = 'I';
  state_->descending = 1;
  state_->freq_variable = 1;
  state_->weight_variable = 2;
  state_->group_variable = 5;
  host_create_reader(state_->options.data, 5, &state_->data_reader);
  LevelsOperations operations{};
  operations.register_variable = keep_descriptor;
  LevelsCallbacks callbacks{};
  LevelsInstance levels{&operations, nullptr, nullptr, &callbacks};
  state_->levels_instance = &levels;
  g_descriptors.clear();
  g_format_texts.clear();

  // The buffer is used as a LevelVariableDesc, hence the alignment.
  alignas(8) unsigned char buffer[LEVEL_VARIABLE_DESC_BYTES];
  auto *desc = reinterpret_cast<LevelVariableDesc *>(buffer);
  int offset = 0;
  ASSERT_EQ(register_level_variable(1, ROLE_FREQ, desc, &offset), 0);
  ASSERT_EQ(register_level_variable(2, ROLE_WEIGHT, desc, &offset), 0);
  ASSERT_EQ(register_level_variable(3, ROLE_ITEM, desc, &offset), 0);
  ASSERT_EQ(register_level_variable(4, ROLE_ITEM, desc, &offset), 0);
  ASSERT_EQ(register_level_variable(5, ROLE_GROUP, desc, &offset), 0);
  // Each call leaves offset at the start of the next binding: 0, 8, 16, 24, 40 and at last 48. The
  // 10 bytes of c take 16 and the 6 bytes of g take 8.
  EXPECT_EQ(offset, 8 + 8 + 8 + 16 + 8);  // texts round up to 8 bytes
  // levels is a local of this test, so the pointer is dropped before the fixture is torn down.
  state_->levels_instance = nullptr;
  ASSERT_EQ(g_descriptors.size(), 5u);

  struct Expected {
    int role, type, formatted, storage, name_length, format_length, descending, flags, format_width, offset;
    uint8_t level, has_format;
    const char *name;
    const char *format_text;
  };
  // The formatted length is the format's width where there is one (8 for a, 5 for g) and the full
  // length for c, which has none. Storage stays at the variable's own length, so g has 5 and 6.
  const Expected expected[] = {
      {ROLE_FREQ, 1, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0, "f", ""},
      {ROLE_WEIGHT, 1, 0, 8, 1, 0, 0, 0, 0, 8, 0, 0, "w", ""},
      {ROLE_ITEM, 1, 8, 8, 1, 6, 1, 0x109, 8, 16, 1, 1, "a", "BEST8."},
      {ROLE_ITEM, 2, 10, 10, 1, 0, 1, 0x109, 0, 24, 1, 0, "c", ""},
      {ROLE_GROUP, 2, 5, 6, 1, 3, 0, 0x101, 5, 40, 1, 1, "g", "$5."},
  };
  for (size_t k = 0; k < 5; ++k) {
    const auto &d = g_descriptors[k];
    const Expected &e = expected[k];
    EXPECT_EQ(word(d, 0), e.role) << k;
    EXPECT_EQ(word(d, 16), 'I') << k;
    EXPECT_EQ(word(d, 20), e.type) << k;
    EXPECT_EQ(word(d, 32), e.formatted) << k;
    EXPECT_EQ(word(d, 36), e.storage) << k;
    EXPECT_EQ(word(d, 52), e.name_length) << k;
    EXPECT_EQ(word(d, 56), e.format_length) << k;
    EXPECT_EQ(word(d, 60), e.descending) << k;
    EXPECT_EQ(word(d, 72), e.flags) << k;
    EXPECT_EQ(half(d, 84), e.format_width) << k;
    EXPECT_EQ(word(d, 88), e.offset) << k;
    EXPECT_EQ(word(d, 92), -1) << k;
    EXPECT_EQ(word(d, 96), -1) << k;
    EXPECT_EQ(d[100], e.level) << k;
    EXPECT_EQ(d[101], e.has_format) << k;
    // One byte is enough, as each name in the data set is a single letter.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.data() + 102), 1), e.name) << k;
    EXPECT_EQ(g_format_texts[k], e.format_text) << k;
  }
}

TEST_F(LevelRegistration, AVariableTheDataSetLacksOrAMissingInstanceFails) {
  write_data("one", "x\n1\n");
  state_->options.data = vekhost::data::open_input("WORK.one");
  alignas(8) unsigned char buffer[LEVEL_VARIABLE_DESC_BYTES];
  int offset = 0;
  // The data set has variable 1, but the test sets no levels instance, so there is no operation to
  // call.
  EXPECT_EQ(register_level_variable(1, ROLE_ITEM, reinterpret_cast<LevelVariableDesc *>(buffer), &offset),
            LEVELS_STATUS_NO_OPERATION);
  // The data set has one variable, so number 9 is refused with 1, although the instance is missing
  // here too. Neither failure moves offset.
  EXPECT_EQ(register_level_variable(9, ROLE_ITEM, reinterpret_cast<LevelVariableDesc *>(buffer), &offset), 1);
  EXPECT_EQ(offset, 0);
}

}  // namespace
}  // namespace items_testing
