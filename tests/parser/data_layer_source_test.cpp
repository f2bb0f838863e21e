// The parser over the host's real data layer: a CSV data set in a WORK directory
// of its own, read by name, its variables resolved, an output created, BY set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "host/data/data_library.h"
#include "host/parser/parser_services.h"
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

class DataLayerParse : public ParserTest {
 protected:
  void SetUp() override {
    ParserTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    directory_ = std::filesystem::temp_directory_path() / ("vek_parser_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    std::ofstream(directory_ / "resp.csv") << "id,x1,x2,x3,g\nA,1,0,1,1\nB,0,1,1,2\n";
    std::string error;
    ASSERT_TRUE(vekhost::data::define_library("WORK", directory_, &error)) << error;
    // Comes after the base SetUp, so it replaces any data source set there and names are looked up
    // in the library defined above.
    vekhost::parser::set_data_source(nullptr);
  }
  void TearDown() override {
    // Teardown undoes the setup in reverse: data sets are closed first, then the library is
    // dropped, and only then is its directory deleted.
    vekhost::data::close_step_data_sets(true);
    vekhost::data::clear_libraries();
    std::filesystem::remove_all(directory_);
    ParserTest::TearDown();
  }
  std::filesystem::path directory_;
};

TEST_F(DataLayerParse, NamesResolveAgainstTheDataSet) {
  const ParseTree *t = parse("vek data=work.resp out=scores; var x1-x3; by g; id id;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(status_, 0) << log();
  EXPECT_EQ(vekhost::data::data_set_name(t->block[8].u.data_set), "WORK.RESP");
  EXPECT_TRUE(vekhost::data::is_output(t->block[9].u.data_set));
  const OptionSlot &vars = t->next->block[1];
  ASSERT_EQ(vars.count, 3);
  // Variables are numbered from 1 in column order. With the header id,x1,x2,x3,g, x1 is 2 and g is
  // 5.
  EXPECT_EQ(static_cast<const int32_t *>(vars.u.list)[0], 2);
  // The BY list sits in slot 0 of the first tree node, while the VAR list belongs to the node
  // after it.
  EXPECT_EQ(t->block[0].count, 1);
  EXPECT_EQ(static_cast<const int32_t *>(t->block[0].u.list)[0], 5);
}

TEST_F(DataLayerParse, UnknownVariableNamesTheDataLayersName) {
  parse("vek data=resp; var x9;");
  // The program says only resp; the message must carry the resolved library and member name.
  EXPECT_NE(log().find("variable x9 is not in data set WORK.RESP"), std::string::npos) << log();
}

TEST_F(DataLayerParse, DataSetOptionsAreRefused) {
  EXPECT_EQ(parse("vek data=resp(keep=x1);"), nullptr);
  EXPECT_NE(log().find("Data-set options are not supported (data set resp)"), std::string::npos) << log();
}

}  // namespace
}  // namespace parser_test
