// PLOTS= requests as a user writes them, through the vek program: each request
// reaches its graphs in the HTML report (and is named in the listing), NONE and
// a session without graphics draw nothing and say why, and the curves a model
// with two groups or two factors cannot have are named in the log.
#include <cmath>
#include <map>
#include <random>

#include "vek_fixture.h"

namespace {

// The LSAT6 patterns with their frequencies, once for each of two groups.
std::string lsat6_in_two_groups() {
  const char *patterns[] = {"0,0,0,0,0,3", "0,0,0,0,1,6",  "0,0,0,1,0,2",   "0,0,0,1,1,11", "0,0,1,0,0,1",
                            "0,0,1,0,1,1", "0,0,1,1,0,3",  "0,0,1,1,1,4",   "0,1,0,0,0,1",  "0,1,0,0,1,8",
                            "0,1,0,1,1,16", "0,1,1,0,1,3", "0,1,1,1,0,2",   "0,1,1,1,1,15", "1,0,0,0,0,10",
                            "1,0,0,0,1,29", "1,0,0,1,0,14", "1,0,0,1,1,81", "1,0,1,0,0,3",  "1,0,1,0,1,28",
                            "1,0,1,1,0,15", "1,0,1,1,1,80", "1,1,0,0,0,16", "1,1,0,0,1,56", "1,1,0,1,0,21",
                            "1,1,0,1,1,173", "1,1,1,0,0,11", "1,1,1,0,1,61", "1,1,1,1,0,28", "1,1,1,1,1,298"};
  std::string csv = "item1,item2,item3,item4,item5,count,g\n";
  for (const char *group : {"1", "2"})
    for (const char *pattern : patterns) csv += std::string(pattern) + "," + group + "\n";
  return csv;
}

// 400 persons answering six items, the first three on one factor and the rest on another.
std::string two_factor_responses() {
  std::mt19937 random(17);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::string csv = "y1,y2,y3,y4,y5,y6\n";
  for (int n = 0; n < 400; ++n) {
    const double theta[2] = {normal(random), normal(random)};
    for (int j = 0; j < 6; ++j) {
      const double z = 1.8 * theta[j / 3] - 0.4 * (j % 3 - 1);
      csv += std::string(j ? "," : "") + (uniform(random) < 1.0 / (1.0 + std::exp(-z)) ? "1" : "0");
    }
    csv += "\n";
  }
  return csv;
}

// 300 persons answering three graded items of five categories, coded by `codes`.
std::string graded_responses(const std::vector<std::string> &codes) {
  std::mt19937 random(23);
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> uniform;
  std::string csv = "q1,q2,q3\n";
  for (int n = 0; n < 300; ++n) {
    const double theta = normal(random);
    for (int j = 0; j < 3; ++j) {
      // Cumulative logistic categories at the boundaries -1.5, -0.5, 0.5, 1.5.
      int category = 0;
      const double u = uniform(random);
      for (double boundary : {-1.5, -0.5, 0.5, 1.5}) category += u < 1.0 / (1.0 + std::exp(-1.7 * (theta - boundary)));
      csv += (j ? "," : "") + codes[static_cast<size_t>(category)];
    }
    csv += "\n";
  }
  return csv;
}

// The texts of each legend group of the report's drawings, in order.
std::vector<std::vector<std::string>> legend_texts(const std::string &html) {
  std::vector<std::vector<std::string>> legends;
  const std::string mark = "<g class=\"legend\">";
  for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
    const std::string group = html.substr(at, html.find("</g>", at) - at);
    std::vector<std::string> texts;
    for (size_t t = group.find("<text"); t != std::string::npos; t = group.find("<text", t + 1)) {
      const size_t start = group.find('>', t) + 1;
      texts.push_back(group.substr(start, group.find("</text>", start) - start));
    }
    legends.push_back(texts);
  }
  return legends;
}

class PlotRequests : public VekProgram {
 protected:
  struct Report {
    ProgramRun run;
    std::map<std::string, int> graphs;  // drawn in the HTML report, by graph name
    std::string html;
  };
  Report fit(const std::string &options, const std::string &extra = "", bool html = true) {
    write("lsat6.csv", lsat6_in_two_groups());
    return run_report("proc vek data=ex.lsat6 " + options + ";\n var item1-item5;\n freq count;\n" + extra +
                      " model item1-item5 / resfunc=twop;\nrun;\n",
                      html);
  }
  Report run_report(const std::string &program, bool html = true) {
    const std::string report_path = directory_ + "/report.html";
    Report report;
    report.run = run("--lib EX=" + directory_ + " --work " + directory_ + (html ? " --html " + report_path : "") +
                     " " + write("plots.vek", program));
    if (!html) return report;
    report.html = read(report_path);
    const std::string mark = "<figure class=\"vek-graph\" data-name=\"";
    for (size_t at = report.html.find(mark); at != std::string::npos; at = report.html.find(mark, at + 1)) {
      const size_t start = at + mark.size();
      ++report.graphs[report.html.substr(start, report.html.find('"', start) - start)];
    }
    return report;
  }
};

TEST_F(PlotRequests, EachRequestReachesItsGraphs) {
  using Graphs = std::map<std::string, int>;
  struct Case {
    const char *options;
    Graphs graphs;
    const char *listing_line = nullptr;  // a line the listing must hold
  };
  const Case cases[] = {
      {"plots=icc", {{"ItemCharCurve", 1}}, "Graph ItemCharCurve: Item Characteristic Curves, Panel 1"},
      {"plots=icc(unpack)", {{"ItemCharCurve", 5}}, "Graph ItemCharCurve: Item Characteristic Curves for item3"},
      {"plots(unpack)=(iic tic)", {{"ItemInfoCurve", 5}, {"TestInfoCurve", 1}}},
      {"plots=iic", {{"ItemInfoCurve", 1}}},
      {"plots=scree", {{"ScreePlot", 1}}},
      {"plots=scree(unpack)", {{"ScreePlot", 1}, {"VariancePlot", 1}}},
      {"plots=polychoric(outline=off fuzz=0.2)", {{"PolyCorrHeatMap", 1}}},
      {"plots=all",
       {{"PolyCorrHeatMap", 1}, {"ScreePlot", 1}, {"ItemCharCurve", 1}, {"ItemInfoCurve", 1}, {"TestInfoCurve", 1}}},
      {"plots=none", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    const Report report = fit(c.options);
    EXPECT_LE(report.run.status, 1) << report.run.log;
    EXPECT_EQ(report.graphs, c.graphs);
    for (const auto &[name, n] : c.graphs) EXPECT_EQ(count(report.run.listing, "Graph " + name + ":"), n) << name;
    if (c.listing_line != nullptr) {
      EXPECT_NE(report.run.listing.find(std::string(c.listing_line) + "\n"), std::string::npos) << report.run.listing;
    }
  }
}

// The difficulty lines of the characteristic curves come from the fitted values:
// the published difficulties of the LSAT6 two-parameter fit (Rizopoulos, 2006),
// within the precision the fit stops at; and a curve range reaches the axis.
TEST_F(PlotRequests, CurvesDrawTheFittedModelOverTheirRange) {
  const Report report = fit("plots=(icc tic(xviewmin=-3 xviewmax=3))");
  ASSERT_LE(report.run.status, 1) << report.run.log;
  const double published[5] = {-3.3597, -1.3696, -0.2799, -1.8659, -3.1236};
  const std::string mark = ">Difficulty ";
  size_t at = report.html.find(mark);
  for (double difficulty : published) {
    ASSERT_NE(at, std::string::npos) << report.html;
    EXPECT_NEAR(std::stod(report.html.substr(at + mark.size())), difficulty, 0.005);
    at = report.html.find(mark, at + 1);
  }
  EXPECT_EQ(at, std::string::npos) << "one difficulty per item";
  // The test information's axis runs from -3 to 3 by ones; the default -5 to 5 goes by twos.
  const size_t test_curve = report.html.find("data-name=\"TestInfoCurve\"");
  ASSERT_NE(test_curve, std::string::npos);
  const std::string drawing = report.html.substr(test_curve);
  for (const char *tick : {">-3</text>", ">-1</text>", ">3</text>"}) EXPECT_NE(drawing.find(tick), std::string::npos) << tick;
  EXPECT_EQ(drawing.find(">-4</text>"), std::string::npos);
}

// The legend of the characteristic curves names the categories by their values
// in the data, in the panels and in one graph per item.
TEST_F(PlotRequests, CurveLegendsShowTheCategoryValuesOfTheData) {
  struct Case {
    const char *what;
    std::vector<std::string> codes;
    const char *plots;
    size_t graphs;
    std::vector<std::string> legend;
  };
  const Case cases[] = {
      {"responses 0 to 4 in a panel", {"0", "1", "2", "3", "4"}, "icc", 1, {"Category", "0", "1", "2", "3", "4"}},
      {"responses 1 to 5, one graph per item", {"1", "2", "3", "4", "5"}, "icc(unpack)", 3,
       {"Category", "1", "2", "3", "4", "5"}},
      {"character responses in their sorted order", {"a", "b", "c", "d", "e"}, "icc", 1,
       {"Category", "a", "b", "c", "d", "e"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write("graded.csv", graded_responses(c.codes));
    const Report report = run_report(std::string("proc vek data=ex.graded plots=") + c.plots +
                                     ";\n var q1-q3;\nrun;\n");
    ASSERT_LE(report.run.status, 1) << report.run.log;
    const std::vector<std::vector<std::string>> legends = legend_texts(report.html);
    ASSERT_EQ(legends.size(), c.graphs) << report.html;
    for (const std::vector<std::string> &legend : legends) EXPECT_EQ(legend, c.legend);
  }
}

TEST_F(PlotRequests, NoneAndMissingGraphicsDrawNothingAndSaySo) {
  const Report both = fit("plots=(none icc)");
  EXPECT_TRUE(both.graphs.empty());
  EXPECT_NE(both.run.log.find("PLOTS=NONE is given together with other plot requests"), std::string::npos)
      << both.run.log;
  const Report listing_only = fit("plots=all", "", false);
  EXPECT_NE(listing_only.run.log.find("Graphics are not available"), std::string::npos) << listing_only.run.log;
  EXPECT_EQ(count(listing_only.run.listing, "Graph "), 0);
  EXPECT_NE(listing_only.run.listing.find("Parameter Estimates"), std::string::npos) << "the fit is reported";
}

TEST_F(PlotRequests, CurvesAModelCannotHaveAreNamedAndTheRestIsDrawn) {
  // Two groups: no curves, but a heat map and a scree graph for each group.
  const Report groups = fit("plots=all", " group g;\n");
  EXPECT_LE(groups.run.status, 1) << groups.run.log;
  for (const char *message : {"Item characteristic curves are not drawn for a model with several groups",
                              "Item information curves are not drawn for a model with several groups",
                              "The test information curve is not drawn for a model with several groups"})
    EXPECT_NE(groups.run.log.find(message), std::string::npos) << message << "\n" << groups.run.log;
  EXPECT_EQ(groups.graphs, (std::map<std::string, int>{{"PolyCorrHeatMap", 2}, {"ScreePlot", 2}}));
  EXPECT_NE(groups.html.find("<section class=\"folder\" data-name=\"PolyCorr\">"), std::string::npos);

  // LSAT6 has no second factor to find (its two-factor fit has no finite maximum), so
  // these responses have two.
  write("twof.csv", two_factor_responses());
  const Report factors =
      run_report("proc vek data=ex.twof nfactor=2 plots=(icc tic);\n var y1-y6;\n model y1-y6 / resfunc=twop;\nrun;\n");
  EXPECT_LE(factors.run.status, 1) << factors.run.log;
  EXPECT_NE(factors.run.log.find("Item characteristic curves are not drawn for a model with more than one factor"),
            std::string::npos)
      << factors.run.log;
  EXPECT_NE(factors.run.log.find("The test information curve is not drawn for a model with more than one factor"),
            std::string::npos);
  EXPECT_EQ(factors.run.log.find("Item information curves are not drawn"), std::string::npos);
  EXPECT_TRUE(factors.graphs.empty());
}

}  // namespace
