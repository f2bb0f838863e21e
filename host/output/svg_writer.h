// A small writer of standalone SVG documents: shapes, lines and texts in user
// units, with every text escaped and numbers written briefly, so the drawing can
// be embedded in the HTML report and parsed as XML on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vekhost::output {

struct SvgPoint {
  double x;
  double y;
};

enum class TextAnchor { Start, Middle, End };

struct TextStyle {
  double size = 12;
  TextAnchor anchor = TextAnchor::Start;
  bool bold = false;
  std::string_view fill = "#222";
  double rotate = 0;  // degrees about the text's position
};

class SvgWriter {
 public:
  // The document's accessible name becomes its <title>.
  SvgWriter(double width, double height, std::string_view accessible_name);

  void rect(double x, double y, double width, double height, std::string_view fill, std::string_view stroke = "none",
            double stroke_width = 1, std::string_view css_class = {});
  void line(double x1, double y1, double x2, double y2, std::string_view stroke, double width = 1,
            std::string_view dash = {});
  void polyline(const std::vector<SvgPoint> &points, std::string_view stroke, double width,
                std::string_view dash = {});
  void circle(double cx, double cy, double r, std::string_view fill, std::string_view stroke = "none");
  void text(double x, double y, std::string_view content, const TextStyle &style = {});
  void begin_group(std::string_view css_class);
  void end_group();

  // The finished document; the writer is done with.
  std::string finish();

 private:
  std::string out_;
};

// A number as SVG coordinates need it: at most two decimals, no trailing zeros.
std::string svg_number(double value);
std::string xml_escape(std::string_view text);

}  // namespace vekhost::output
