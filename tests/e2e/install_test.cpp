// The installed tree: `cmake --install` into a directory, the directory moved
// elsewhere, and the moved program fits the LSAT6 items with the modules it finds
// beside itself.
#include <cstdio>
#include <filesystem>
#include <string>

#include "lsat6_data.h"
#include "vek_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST_F(VekProgram, TheInstalledTreeRunsAfterItIsMoved) {
  const std::string installed = directory_ + "/installed";
  const std::string install = std::string("\"") + VEK_CMAKE_COMMAND + "\" --install \"" + VEK_BINARY_DIR +
                              "\" --prefix \"" + installed + "\" >\"" + directory_ + "/install.log\" 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << read(directory_ + "/install.log");
  for (const char *file : {"bin/vek", "lib/liblatproc.so", "lib/liblatcore.so"})
    EXPECT_TRUE(fs::exists(installed + "/" + file)) << file;

  const std::string moved = directory_ + "/elsewhere/vek-tree";
  fs::create_directories(directory_ + "/elsewhere");
  fs::rename(installed, moved);
  write("lsat6.csv", kLsat6);
  write("fit.vek",
        "proc vek data=lsat6;\n"
        "  var item1-item5;\n"
        "  freq count;\n"
        "  model item1-item5 / resfunc=twop;\n"
        "run;\n");
  const std::string command = "cd \"" + directory_ + "\" && ASAN_OPTIONS=exitcode=86:detect_leaks=1 \"" + moved +
                              "/bin/vek\" --work . fit.vek >run.lst 2>run.log";
  const int raw = std::system(command.c_str());
  const std::string log = read(directory_ + "/run.log");
  ASSERT_TRUE(WIFEXITED(raw)) << log;
  // 1: the sparse pattern table's warnings; errors would be 2.
  EXPECT_EQ(WEXITSTATUS(raw), 1) << log;
  EXPECT_NE(log.find("ended with return code 0"), std::string::npos) << log;
  // Published log likelihood -2466.653 (Bock and Aitkin, 1981).
  const std::string listing = read(directory_ + "/run.lst");
  const size_t line = listing.find("Log Likelihood");
  ASSERT_NE(line, std::string::npos) << listing;
  EXPECT_NE(listing.substr(line, listing.find('\n', line) - line).find("-2466.653"), std::string::npos) << listing;
}

}  // namespace
