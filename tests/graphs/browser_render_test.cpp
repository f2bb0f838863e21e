// The HTML report of a real fit as a person sees it: vek writes the report of a
// two-parameter model with every plot requested, headless Chromium lays it out
// (a probe script reports where each graph and plot area landed and whether
// anything is wider than the page) and draws it to a PNG, and every plot area
// must hold drawn curves or cells in colour, not an empty frame. Each SVG of the
// report is also parsed as XML. Without Chromium the test is skipped, saying
// so, unless it runs under CI, where it fails.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "vek_fixture.h"
#include "xml_elements.h"

namespace {

constexpr int kPageWidth = 1280;
// A pixel counts as drawn ink when its channels differ this much: the curves and
// heat-map cells are coloured, the frames, grid lines and texts grey or black.
constexpr int kInkSaturation = 60;
constexpr int kLeastInk = 40;

const char *kLsat6 =
    "item1,item2,item3,item4,item5,count\n"
    "0,0,0,0,0,3\n0,0,0,0,1,6\n0,0,0,1,0,2\n0,0,0,1,1,11\n0,0,1,0,0,1\n0,0,1,0,1,1\n0,0,1,1,0,3\n0,0,1,1,1,4\n"
    "0,1,0,0,0,1\n0,1,0,0,1,8\n0,1,0,1,1,16\n0,1,1,0,1,3\n0,1,1,1,0,2\n0,1,1,1,1,15\n1,0,0,0,0,10\n1,0,0,0,1,29\n"
    "1,0,0,1,0,14\n1,0,0,1,1,81\n1,0,1,0,0,3\n1,0,1,0,1,28\n1,0,1,1,0,15\n1,0,1,1,1,80\n1,1,0,0,0,16\n"
    "1,1,0,0,1,56\n1,1,0,1,0,21\n1,1,0,1,1,173\n1,1,1,0,0,11\n1,1,1,0,1,61\n1,1,1,1,0,28\n1,1,1,1,1,298\n";

// Reports the layout as lines the test reads: the page's widths, then each graph
// and each plot area with its name and box in page coordinates.
const char *kProbe = R"(<pre id="vek-layout"></pre><script>
(function () {
  var out = [];
  var root = document.documentElement;
  out.push('page ' + root.scrollWidth + ' ' + root.clientWidth + ' ' + root.scrollHeight);
  document.querySelectorAll('figure.vek-graph').forEach(function (figure, n) {
    var svg = figure.querySelector('svg');
    var f = figure.getBoundingClientRect(), s = svg.getBoundingClientRect();
    out.push('graph ' + n + ' ' + figure.dataset.name + ' ' + [f.right, s.left, s.top + scrollY, s.right, s.bottom + scrollY,
             svg.width.baseVal.value].join(' '));
    svg.querySelectorAll('rect.plot-area').forEach(function (area) {
      var a = area.getBoundingClientRect();
      out.push('area ' + n + ' ' + [a.left, a.top + scrollY, a.right, a.bottom + scrollY].join(' '));
    });
  });
  document.getElementById('vek-layout').textContent = out.join('\n');
})();
</script>)";

std::string find_on_path(const std::string &program) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool under_ci() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "0" && std::string(ci) != "false";
}

struct Box {
  double left, top, right, bottom;
};

struct Layout {
  double scroll_width = 0, client_width = 0, height = 0;
  struct Graph {
    std::string name;
    double figure_right;
    Box svg;
    double drawn_width;  // the SVG's own width
    std::vector<Box> areas;
  };
  std::vector<Graph> graphs;
};

Layout read_layout(const std::string &dom) {
  Layout layout;
  const size_t start = dom.find("<pre id=\"vek-layout\">");
  const size_t end = dom.find("</pre>", start);
  if (start == std::string::npos || end == std::string::npos) return layout;
  std::istringstream lines(dom.substr(start, end - start).substr(std::string("<pre id=\"vek-layout\">").size()));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "page") {
      in >> layout.scroll_width >> layout.client_width >> layout.height;
    } else if (kind == "graph") {
      Layout::Graph g;
      int n;
      in >> n >> g.name >> g.figure_right >> g.svg.left >> g.svg.top >> g.svg.right >> g.svg.bottom >> g.drawn_width;
      layout.graphs.push_back(g);
    } else if (kind == "area") {
      int n;
      Box a;
      in >> n >> a.left >> a.top >> a.right >> a.bottom;
      if (n >= 0 && static_cast<size_t>(n) < layout.graphs.size()) layout.graphs[static_cast<size_t>(n)].areas.push_back(a);
    }
  }
  return layout;
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  int ink(const Box &box) const {
    int count = 0;
    // Two pixels in from the frame, so its antialiased edge is not counted.
    for (int y = static_cast<int>(box.top) + 2; y < static_cast<int>(box.bottom) - 2 && y < height; ++y)
      for (int x = static_cast<int>(box.left) + 2; x < static_cast<int>(box.right) - 2 && x < width; ++x) {
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        count += high - low >= kInkSaturation;
      }
    return count;
  }
};

bool read_png(const std::string &path, Image *image, std::string *error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
    *error = png.message;
    return false;
  }
  return true;
}

class BrowserRender : public VekProgram {
 protected:
  // Runs chromium on the page with its flags; its standard output when dumping.
  std::string chromium(const std::string &chromium_path, const std::string &page, const std::string &mode,
                       int height, int *status) {
    const std::string profile = directory_ + "/profile-" + std::to_string(profiles_++);
    std::filesystem::create_directory(profile);
    std::string command = "timeout 60 " + chromium_path +
                          " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --hide-scrollbars --user-data-dir=" +
                          profile + " --window-size=" + std::to_string(kPageWidth) + "," + std::to_string(height);
    if (geteuid() == 0) command += " --no-sandbox";
    command += " " + mode + " file://" + page + " 2>" + directory_ + "/chromium.log";
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      *status = -1;
      return output;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
  }
  int profiles_ = 0;
};

TEST_F(BrowserRender, EveryGraphOfTheReportShowsDrawnCurvesAndThePageFitsItsWidth) {
  const std::string chromium_path = find_on_path("chromium");
  if (chromium_path.empty()) {
    if (under_ci()) FAIL() << "chromium is not on PATH; setup.sh --test installs Debian's chromium package";
    GTEST_SKIP() << "chromium is not on PATH (setup.sh --test installs it): the report is not drawn in a browser";
  }
  write("lsat6.csv", kLsat6);
  const std::string report = directory_ + "/report.html";
  const ProgramRun run = this->run("--lib EX=" + directory_ + " --work " + directory_ + " --html " + report + " " +
                                   write("plots.vek",
                                         "proc vek data=ex.lsat6 plots=all;\n var item1-item5;\n freq count;\n"
                                         " model item1-item5 / resfunc=twop;\nrun;\n"));
  ASSERT_LE(run.status, 1) << run.log;
  std::string html = read(report);
  ASSERT_FALSE(html.empty());

  // Every drawing parses as XML on its own.
  int drawings = 0;
  for (size_t at = html.find("<svg "); at != std::string::npos; at = html.find("<svg ", at + 1)) {
    const size_t end = html.find("</svg>", at);
    ASSERT_NE(end, std::string::npos);
    const vekhost::output::testing::XmlDocument doc =
        vekhost::output::testing::parse_xml(html.substr(at, end + 6 - at));
    EXPECT_EQ(doc.error, "") << "drawing " << drawings;
    ++drawings;
  }
  // Heat map, scree with variance, characteristic, information and test information curves.
  EXPECT_EQ(drawings, 5);

  const size_t body_end = html.rfind("</body>");
  ASSERT_NE(body_end, std::string::npos);
  const std::string probe = directory_ + "/probe.html";
  write("probe.html", html.substr(0, body_end) + kProbe + html.substr(body_end));
  int status = 0;
  const Layout layout = read_layout(chromium(chromium_path, probe, "--dump-dom", 900, &status));
  ASSERT_EQ(status, 0) << read(directory_ + "/chromium.log");
  ASSERT_EQ(layout.graphs.size(), 5u) << "the probe found the graphs";
  EXPECT_LE(layout.scroll_width, layout.client_width) << "the page is wider than the window";

  const int height = static_cast<int>(std::min(layout.height + 20, 16000.0));
  const std::string shot = directory_ + "/report.png";
  chromium(chromium_path, probe, "--screenshot=" + shot, height, &status);
  ASSERT_EQ(status, 0) << read(directory_ + "/chromium.log");
  Image image;
  std::string error;
  ASSERT_TRUE(read_png(shot, &image, &error)) << error;
  ASSERT_EQ(image.width, kPageWidth);

  for (const Layout::Graph &g : layout.graphs) {
    SCOPED_TRACE(g.name);
    EXPECT_LE(g.svg.right, layout.client_width) << "the graph runs off the page";
    EXPECT_LE(g.svg.right, g.figure_right + 0.5) << "the graph is wider than its place";
    EXPECT_NEAR(g.svg.right - g.svg.left, g.drawn_width, 1.0) << "the graph is drawn at its own size";
    ASSERT_FALSE(g.areas.empty());
    for (const Box &area : g.areas) {
      ASSERT_LT(area.bottom, image.height);
      EXPECT_GE(image.ink(area), kLeastInk) << "plot area at (" << area.left << ", " << area.top << ") is blank";
    }
  }
}

}  // namespace
