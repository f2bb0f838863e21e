// The deliverables export exactly their entry names, and the procedure module does
// not link the engine: it reaches it only through the host kernel's loader.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the built modules as plain files, without loading them, and checks which names they export
// and which libraries they ask for. read_dynamic_info walks the section headers once and fills
// both lists from the dynamic symbol table and the dynamic section. For a file that is missing or
// too short it returns both lists empty, so a caller has to rule that case out before it draws
// conclusions from an absent name.
struct DynamicInfo {
  std::set<std::string> exported;
  std::vector<std::string> needed;
};

// Reads the dynamic symbol table and DT_NEEDED entries of a 64-bit ELF file.
DynamicInfo read_dynamic_info(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DynamicInfo info;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return info;
  const auto *header = reinterpret_cast<const Elf64_Ehdr *>(bytes.data());
  const auto *sections = reinterpret_cast<const Elf64_Shdr *>(bytes.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr &section = sections[i];
    // For the two section types handled below, sh_link is the index of the string table that their
    // name offsets refer to.
    const char *strings = bytes.data() + sections[section.sh_link].sh_offset;
    if (section.sh_type == SHT_DYNSYM) {
      const auto *symbols = reinterpret_cast<const Elf64_Sym *>(bytes.data() + section.sh_offset);
      for (size_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
        const Elf64_Sym &symbol = symbols[k];
        const int binding = ELF64_ST_BIND(symbol.st_info);
        // Undefined symbols are imports, and local ones cannot be seen from outside, so neither
        // counts as an export.
        if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
        if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
        info.exported.insert(strings + symbol.st_name);
      }
    } else if (section.sh_type == SHT_DYNAMIC) {
      const auto *entries = reinterpret_cast<const Elf64_Dyn *>(bytes.data() + section.sh_offset);
      for (size_t k = 0; k < section.sh_size / sizeof(Elf64_Dyn); ++k)
        if (entries[k].d_tag == DT_NEEDED) info.needed.push_back(strings + entries[k].d_un.d_val);
    }
  }
  return info;
}

TEST(Exports, EachDeliverableExportsOnlyItsEntryNames) {
  struct Case {
    const char *path;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {VEK_LATPROC_PATH, {"mcn_main", "qkvercn1"}},
      {VEK_LATCORE_PATH, {"latcore", "qkextent", "qkextver", "qkvercn1"}},
  };
  for (const Case &c : cases) {
    const DynamicInfo info = read_dynamic_info(c.path);
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(info.exported, c.expected) << c.path;
  }
}

TEST(Exports, ProcedureModuleDoesNotLinkTheEngine) {
  const DynamicInfo info = read_dynamic_info(VEK_LATPROC_PATH);
  // Without this an unreadable file would give an empty needed list, and the loop below would pass
  // having checked nothing.
  ASSERT_FALSE(info.exported.empty());
  // Searching for a part of the name also catches forms with a prefix or suffix, such as
  // liblatcore.so.
  for (const std::string &needed : info.needed) EXPECT_EQ(needed.find("latcore"), std::string::npos) << needed;
}

}  // namespace
