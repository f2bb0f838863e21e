// BY groups: stepping through groups of two BY variables (ascending, DESCENDING,
// NOTSORTED), reads stopping at a group's end, repositioning, data out of order,
// the BY heading, and synchronising a second data set with a first.
#include <cstring>

#include "data_test_support.h"

namespace vekhost::data::testing {
namespace {
namespace s = services;

class ByGroups : public DataTest {
 protected:
  // Each group as "heading: count".
  std::vector<std::string> groups_of(HostDataSet* data_set) {
    // A group here is what next_by_group opens: it must be called before the first read and again
    // after each group's end. It returns 0 when no group follows, but also after an order error,
    // so callers check data_set->status as well.
    std::vector<std::string> groups;
    HostReadFrame frame{data_set, nullptr};
    while (s::next_by_group(data_set) != 0) {
      int count = 0;
      int result;
      while ((result = s::read_next(&frame)) == HOST_READ_OBSERVATION) ++count;
      // The inner loop leaves on anything that is not an observation, a failed read included. This
      // check separates a group that ended from one that was cut short.
      EXPECT_EQ(result, HOST_READ_END_OF_GROUP) << log_text();
      groups.push_back(by_heading(data_set) + ": " + std::to_string(count));
    }
    return groups;
  }
  // The same, read two observations at a time through the bulk read, with the
  // values of the variable numbered `value` in each group.
  std::vector<std::string> groups_in_bulk(HostDataSet* data_set, int value) {
    std::vector<std::string> groups;
    HostReader* reader = nullptr;
    EXPECT_EQ(s::create_reader(data_set, 1, &reader), 0);
    // No address is bound, because the bulk read below delivers the values into `rows`; compare
    // the bind to &v in the reposition test.
    EXPECT_EQ(s::bind_variable(reader, value, 0, nullptr, 8, 8, 0, 0), 0);
    HostReadFrame frame{data_set, reader};
    while (s::next_by_group(data_set) != 0) {
      std::string values;
      int result = HOST_READ_OBSERVATION;
      while (result == HOST_READ_OBSERVATION) {
        double rows[2];
        int count = 0;
        result = s::read_observations(&frame, rows, sizeof(double), 2, &count);
        // The rows are taken before the loop looks at `result`, so observations delivered by the
        // same call that reports the group's end are kept. A group of one observation asks for two
        // rows and must add just one value.
        for (int r = 0; r < count; ++r) values += " " + std::to_string(static_cast<int>(rows[r]));
      }
      EXPECT_EQ(result, HOST_READ_END_OF_GROUP) << log_text();
      groups.push_back(by_heading(data_set) + ":" + values);
    }
    return groups;
  }
};

TEST_F(ByGroups, TwoByVariablesInEachDirection) {
  struct Case {
    const char* label;
    const char* csv;
    std::vector<ByVariable> by;
    bool notsorted;
    std::vector<std::string> expected;
    std::vector<std::string> values;  // of v, group by group
  };
  // Counts follow from runs of equal BY values: in the first case the two 1,a rows give "x=1 y=a:
  // 2". With NOTSORTED, x=2 y=b appears twice because its rows are not adjacent. A missing x sorts
  // below the numbers, so it comes last when descending. Without BY variables the whole data set
  // is one group with an empty heading, hence ": 2". BY names given as X and Y still produce
  // headings with the data set's own x and y.
  const Case cases[] = {
      {"ascending", "x,y,v\n1,a,1\n1,a,2\n1,b,3\n2,a,4\n", {{"x"}, {"y"}}, false,
       {"x=1 y=a: 2", "x=1 y=b: 1", "x=2 y=a: 1"}, {"x=1 y=a: 1 2", "x=1 y=b: 3", "x=2 y=a: 4"}},
      {"second descending", "x,y,v\n1,b,1\n1,a,2\n2,c,3\n2,c,4\n", {{"x"}, {"y", true}}, false,
       {"x=1 y=b: 1", "x=1 y=a: 1", "x=2 y=c: 2"}, {"x=1 y=b: 1", "x=1 y=a: 2", "x=2 y=c: 3 4"}},
      {"first descending", "x,y,v\n2,a,1\n1,a,2\n1,b,3\n.,z,4\n", {{"x", true}, {"y"}}, false,
       {"x=2 y=a: 1", "x=1 y=a: 1", "x=1 y=b: 1", "x=. y=z: 1"},
       {"x=2 y=a: 1", "x=1 y=a: 2", "x=1 y=b: 3", "x=. y=z: 4"}},
      {"notsorted runs", "x,y,v\n2,b,1\n2,b,2\n1,a,3\n2,b,4\n", {{"X"}, {"Y"}}, true,
       {"x=2 y=b: 2", "x=1 y=a: 1", "x=2 y=b: 1"}, {"x=2 y=b: 1 2", "x=1 y=a: 3", "x=2 y=b: 4"}},
      {"no by variables", "x,y,v\n2,b,1\n1,a,2\n", {}, false, {": 2"}, {": 1 2"}},
  };
  for (const Case& c : cases) {
    write_file("g.csv", c.csv);
    HostDataSet* data_set = open_input("g");
    ASSERT_NE(data_set, nullptr);
    ASSERT_TRUE(set_by_variables(data_set, c.by, c.notsorted)) << c.label;
    EXPECT_EQ(groups_of(data_set), c.expected) << c.label;
    EXPECT_EQ(data_set->status, HOST_DS_OK) << c.label << "\n" << log_text();
    // Read again many observations at a time: each read stops at the group's end.
    ASSERT_EQ(s::reposition(data_set, 'F'), 0);
    // Variables are numbered from 1, so 3 is v. The BY list set above still holds after the
    // reposition to the start.
    EXPECT_EQ(groups_in_bulk(data_set, 3), c.values) << c.label;
    EXPECT_EQ(data_set->status, HOST_DS_OK) << c.label << "\n" << log_text();
    // Each case writes g.csv anew, so the data set opened on the previous contents is closed
    // first.
    close_step_data_sets();
  }
}

TEST_F(ByGroups, EmptyDataSetHasNoGroupWithByVariablesAndOneWithout) {
  write_file("empty.csv", "x,v\n");
  HostDataSet* data_set = open_input("empty");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}}, false));
  EXPECT_EQ(s::next_by_group(data_set), 0);
  close_step_data_sets();
  data_set = open_input("empty");
  // The reopened data set has no BY list. Its single group exists even with no observations, so a
  // step without BY still runs once, and the second call ends it.
  EXPECT_EQ(s::next_by_group(data_set), 1);
  EXPECT_EQ(s::next_by_group(data_set), 0);
}

TEST_F(ByGroups, RepositionRereadsTheGroupOrTheWholeDataSet) {
  write_file("r.csv", "x,v\n1,10\n1,11\n2,20\n2,21\n2,22\n");
  HostDataSet* data_set = open_input("r");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}}, false));
  HostReader* reader = nullptr;
  ASSERT_EQ(s::create_reader(data_set, 1, &reader), 0);
  double v = 0;
  ASSERT_EQ(s::bind_variable(reader, 2, 0, &v, 8, 8, 0, 0), 0);
  HostReadFrame frame{data_set, reader};
  auto read_group = [&] {
    std::vector<double> values;
    while (s::read_next(&frame) == HOST_READ_OBSERVATION) {
      // read_next moves to the observation, and the fetch then puts its value into the bound v, so
      // the order of these two calls matters.
      s::fetch_observation(reader, nullptr);
      values.push_back(v);
    }
    return values;
  };
  ASSERT_EQ(s::next_by_group(data_set), 1);
  ASSERT_EQ(s::next_by_group(data_set), 1);  // the first group skipped unread
  EXPECT_EQ(read_group(), (std::vector<double>{20, 21, 22}));
  // 'B' returns to the start of the current group, even after that group was read to its end, and
  // needs no new next_by_group call.
  ASSERT_EQ(s::reposition(data_set, 'B'), 0);
  // The position counts the observations already passed: the two with x=1 lie before this group.
  EXPECT_EQ(data_set->observation, 2);
  EXPECT_EQ(read_group(), (std::vector<double>{20, 21, 22}));
  // 'F' goes back before the first group, so next_by_group must be called again before reading.
  ASSERT_EQ(s::reposition(data_set, 'F'), 0);
  ASSERT_EQ(s::next_by_group(data_set), 1);
  EXPECT_EQ(by_heading(data_set), "x=1");
  EXPECT_EQ(read_group(), (std::vector<double>{10, 11}));
  EXPECT_NE(s::reposition(data_set, 'Q'), 0);
}

TEST_F(ByGroups, DataOutOfOrderStopsWithObservationAndValues) {
  write_file("bad.csv", "x,y\n1,a\n2,a\n2,b\n1,c\n3,d\n");
  write_file("old.csv", "k\n1\n");
  HostDataSet* data_set = open_input("bad");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}}, false));
  HostDataSet* output = create_output("old");
  HostWriter* writer = nullptr;
  ASSERT_EQ(s::create_writer(output, 2, 33, &writer), 0);
  // A null list with a count of 2 copies both variables, x and y.
  ASSERT_EQ(s::copy_variable_defs(writer, data_set, nullptr, 2, 0), 0);
  ASSERT_EQ(s::end_variable_defs(writer), 0);

  HostReadFrame frame{data_set, nullptr};
  ASSERT_EQ(s::next_by_group(data_set), 1);
  ASSERT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  ASSERT_EQ(s::write_observation(writer, 0), 0);
  ASSERT_EQ(s::next_by_group(data_set), 1);
  // Group x=2 holds observations 2 and 3, so two reads succeed. The third looks at observation 4,
  // where x falls from 2 to 1, and must fail instead of reporting the group's end.
  EXPECT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  EXPECT_EQ(s::read_next(&frame), HOST_READ_OBSERVATION);
  EXPECT_EQ(s::read_next(&frame), HOST_READ_FAILED);
  EXPECT_EQ(data_set->status, HOST_DS_BY_ORDER);
  EXPECT_NE(s::io_status(&frame, data_set->status, HOST_IO_READ), 0);
  const std::string log = log_text();
  EXPECT_NE(log.find("ERROR: Data set WORK.BAD is not in BY-group order: observation 4 (x=1) follows observation 3 (x=2)"),
            std::string::npos)
      << log;
  // The error is lasting: neither another read nor a step to the next group gets past it.
  EXPECT_EQ(s::read_next(&frame), HOST_READ_FAILED);
  EXPECT_EQ(s::next_by_group(data_set), 0);

  // The output written so far must not replace the old data set.
  close_step_data_sets();
  EXPECT_EQ(read_file("old.csv"), "k\n1\n");
  EXPECT_NE(log_text().find("WARNING: Data set WORK.OLD was not replaced"), std::string::npos);
}

TEST_F(ByGroups, OrderErrorFoundWhileSkippingAGroup) {
  write_file("skip.csv", "x\n2\n2\n1\n");
  HostDataSet* data_set = open_input("skip");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}}, false));
  ASSERT_EQ(s::next_by_group(data_set), 1);
  // Nothing was read from group x=2, so this call passes over both its observations itself and
  // meets x=1 at observation 3.
  EXPECT_EQ(s::next_by_group(data_set), 0);
  // The 0 above would also mean the end of the data; the status tells the two apart.
  EXPECT_EQ(data_set->status, HOST_DS_BY_ORDER);
  EXPECT_NE(log_text().find("observation 3 (x=1) follows observation 2 (x=2)"), std::string::npos) << log_text();
}

TEST_F(ByGroups, HeadingShowsValuesAsTheirFormatsDo) {
  write_file("h.csv", "p,q,name\n1.5,.,\"ab \"\n");
  write_file("h.schema.json", R"({"variables":[
      {"name":"p","type":"numeric","length":8,"format":{"name":"F","width":8,"decimals":2}},
      {"name":"q","type":"numeric","length":8},{"name":"name","type":"character","length":6}]})");
  HostDataSet* data_set = open_input("h");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"p"}, {"q"}, {"name"}}, false));
  EXPECT_EQ(by_heading(data_set), "");  // no group yet
  ASSERT_EQ(s::next_by_group(data_set), 1);
  // p takes two decimals from its format without the padding to width 8, q has no format and shows
  // a plain dot, and the trailing blanks of name are dropped.
  EXPECT_EQ(by_heading(data_set), "p=1.50 q=. name=ab");
}

TEST_F(ByGroups, SettingByVariablesReportsUnknownAndRepeatedNames) {
  write_file("n.csv", "x,y\n1,2\n");
  HostDataSet* data_set = open_input("n");
  EXPECT_FALSE(set_by_variables(data_set, std::vector<ByVariable>{{"z"}}, false));
  EXPECT_NE(log_text().find("BY variable z is not in data set WORK.N"), std::string::npos) << log_text();
  // Names are compared without regard to case, so X repeats x.
  EXPECT_FALSE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}, {"X"}}, false));
  EXPECT_NE(log_text().find("named twice"), std::string::npos);
}

TEST_F(ByGroups, CopiedByValuesFollowTheCurrentGroup) {
  // Rows written after a group has been read to its end carry that group's BY
  // values, not those of the next group's first observation, already looked at.
  write_file("d.csv", "x,v\n1,10\n1,11\n2,20\n");
  HostDataSet* data_set = open_input("d");
  ASSERT_TRUE(set_by_variables(data_set, std::vector<ByVariable>{{"x"}}, false));
  HostWriter* writer = nullptr;
  ASSERT_EQ(s::create_writer(create_output("out"), 2, 0, &writer), 0);
  const int by_number = 1;
  // This time a list picks the variables: number 1 is x, so v stays out of the output.
  ASSERT_EQ(s::copy_variable_defs(writer, data_set, &by_number, 1, 0), 0);
  double est = 0;
  HostVarDesc desc;
  s::init_variable_desc(&desc);
  std::memcpy(desc.name, "est", 3);
  desc.name_length = 3;
  // The writer is given the address of est, so each write_observation takes the value est has at
  // that moment.
  ASSERT_EQ(s::define_variable(writer, &desc, 0, &est, 0, 0, 0), 0);
  ASSERT_EQ(s::end_variable_defs(writer), 0);
  HostReadFrame frame{data_set, nullptr};
  while (s::next_by_group(data_set) != 0) {
    while (s::read_next(&frame) == HOST_READ_OBSERVATION) {
    }
    for (int row = 0; row < 2; ++row) {
      // est is not reset between groups, so the rows number 1 and 2 under x=1, then 3 and 4 under
      // x=2.
      ++est;
      ASSERT_EQ(s::write_observation(writer, 0), 0);
    }
  }
  close_step_data_sets();
  EXPECT_EQ(read_file("out.csv"), "x,est\r\n1,1\r\n1,2\r\n2,3\r\n2,4\r\n");
}

// The files differ in how they relate to data.csv by x: model lacks x=2 and repeats x=1, flat has
// no x, and textx holds x as text.
class BySync : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    write_file("data.csv", "x,v\n1,1\n1,2\n2,3\n3,4\n4,5\n");
    write_file("model.csv", "x,est\n1,10\n1,11\n3,30\n4,40\n");
    write_file("flat.csv", "est\n7\n");
    write_file("textx.csv", "x,est\na,1\n");
    data_ = open_input("data");
    ASSERT_TRUE(set_by_variables(data_, std::vector<ByVariable>{{"x"}}, false));
  }
  HostDataSet* data_ = nullptr;
};

TEST_F(BySync, PairQueryTellsHowTheByListsRelate) {
  // 0 means the second data set has the BY variable with the same type, 1 that it lacks it, and 2
  // that its type differs.
  EXPECT_EQ(s::dataset_pair_query(data_, open_input("model")), 0);
  EXPECT_EQ(s::dataset_pair_query(data_, open_input("flat")), 1);
  EXPECT_EQ(s::dataset_pair_query(data_, open_input("textx")), 2);
}

TEST_F(BySync, SecondDataSetFollowsTheFirstGroupByGroup) {
  HostDataSet* model = open_input("model");
  ASSERT_EQ(s::dataset_pair_query(data_, model), 0);
  ASSERT_EQ(s::reposition(model, 'F'), 0);
  HostReadFrame frame{model, nullptr};
  std::vector<int> results;
  std::vector<int> model_rows;
  HostDataSet* flat = open_input("flat");
  while (s::next_by_group(data_) != 0) {
    if (results.empty()) {
      // `results` is empty just in the first group, so flat is tried once.
      EXPECT_EQ(s::by_sync(data_, flat), 2);  // nothing to match by
    }
    const int result = s::by_sync(data_, model);
    results.push_back(result);
    int rows = 0;
    if (result == 0) {
      // The model is put at the start of its matching group before its rows are counted up to that
      // group's end.
      s::reposition(model, 'B');
      while (s::read_next(&frame) == HOST_READ_OBSERVATION) ++rows;
    }
    // An unmatched group adds 0, which keeps the two lists in step, one entry per group of data_.
    model_rows.push_back(rows);
  }
  // The unmatched x=2 must not use up the model's x=3 group, which still matches on the next call.
  EXPECT_EQ(results, (std::vector<int>{0, 1, 0, 0}));  // x=2 has no model group
  EXPECT_EQ(model_rows, (std::vector<int>{2, 0, 1, 1}));
}

}  // namespace
}  // namespace vekhost::data::testing
