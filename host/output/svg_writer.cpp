// SVG writer: elements appended to one string; coordinates rounded to hundredths
// of a unit, far below a pixel, to keep the document small.
#include "host/output/svg_writer.h"

#include <cmath>
#include <cstdio>

#include "host/output/markup_escape.h"

namespace vekhost::output {

// Builds an SVG document as text, in painting order: what is appended later covers what came
// before. The constructor opens the root element and paints the background, the shape methods
// append one element each, and finish() closes the root and gives the string away. Coordinates and
// sizes go through svg_number(), and displayed text goes through xml_escape(). Groups are not
// tracked, so the caller must pair begin_group() with end_group() before finishing.
std::string svg_number(double value) {
  // "nan" and "inf" are not valid SVG numbers, so such values become 0.
  if (!std::isfinite(value)) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  // The zeros are stripped before the point: 100 gives "100.00", then "100.", then "100", and the
  // point protects the zeros of the whole part.
  if (!text.empty() && text.back() == '.') text.pop_back();
  // Small negative values round to minus zero: -0.001 gives "-0.00", which is stripped to "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string xml_escape(std::string_view text) { return markup_escape(text, true); }

// The viewBox has the same size as the document, so one user unit is one pixel at natural size.
SvgWriter::SvgWriter(double width, double height, std::string_view accessible_name) {
  out_ = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(width) + "\" height=\"" +
         svg_number(height) + "\" viewBox=\"0 0 " + svg_number(width) + " " + svg_number(height) +
         "\" role=\"img\" aria-label=\"" + xml_escape(accessible_name) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n<title>" + xml_escape(accessible_name) + "</title>\n";
  rect(0, 0, width, height, "#ffffff");
}

// Fill, stroke and class are written as given, so they must already be valid attribute text.
void SvgWriter::rect(double x, double y, double width, double height, std::string_view fill, std::string_view stroke,
                     double stroke_width, std::string_view css_class) {
  out_ += "<rect";
  if (!css_class.empty()) out_ += " class=\"" + std::string(css_class) + "\"";
  out_ += " x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" + svg_number(width) + "\" height=\"" +
          svg_number(height) + "\" fill=\"" + std::string(fill) + "\"";
  // SVG draws no outline by default, so both stroke attributes can be left out for "none".
  if (stroke != "none") out_ += " stroke=\"" + std::string(stroke) + "\" stroke-width=\"" + svg_number(stroke_width) + "\"";
  out_ += "/>\n";
}

void SvgWriter::line(double x1, double y1, double x2, double y2, std::string_view stroke, double width,
                     std::string_view dash) {
  out_ += "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" + svg_number(x2) + "\" y2=\"" +
          svg_number(y2) + "\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"" + svg_number(width) + "\"";
  if (!dash.empty()) out_ += " stroke-dasharray=\"" + std::string(dash) + "\"";
  out_ += "/>\n";
}

void SvgWriter::polyline(const std::vector<SvgPoint> &points, std::string_view stroke, double width,
                         std::string_view dash) {
  // An empty list writes nothing, which lets callers flush a run of points without checking it
  // first.
  if (points.empty()) return;
  // Without fill="none" SVG would fill the area enclosed by the curve with black.
  out_ += "<polyline fill=\"none\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"" + svg_number(width) +
          "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"";
  if (!dash.empty()) out_ += " stroke-dasharray=\"" + std::string(dash) + "\"";
  out_ += " points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out_ += ' ';
    out_ += svg_number(points[i].x) + "," + svg_number(points[i].y);
  }
  out_ += "\"/>\n";
}

void SvgWriter::circle(double cx, double cy, double r, std::string_view fill, std::string_view stroke) {
  out_ += "<circle cx=\"" + svg_number(cx) + "\" cy=\"" + svg_number(cy) + "\" r=\"" + svg_number(r) + "\" fill=\"" +
          std::string(fill) + "\"";
  if (stroke != "none") out_ += " stroke=\"" + std::string(stroke) + "\"";
  out_ += "/>\n";
}

void SvgWriter::text(double x, double y, std::string_view content, const TextStyle &style) {
  // Indexed by the value of TextAnchor, so the order must match the enumeration.
  static constexpr std::string_view kAnchors[] = {"start", "middle", "end"};
  out_ += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" font-size=\"" + svg_number(style.size) +
          "\" fill=\"" + std::string(style.fill) + "\"";
  if (style.anchor != TextAnchor::Start)
    out_ += " text-anchor=\"" + std::string(kAnchors[static_cast<int>(style.anchor)]) + "\"";
  if (style.bold) out_ += " font-weight=\"bold\"";
  // The position is repeated as the centre of rotation; without it the text would turn about the
  // document's origin and land elsewhere.
  if (style.rotate != 0)
    out_ += " transform=\"rotate(" + svg_number(style.rotate) + " " + svg_number(x) + " " + svg_number(y) + ")\"";
  out_ += ">" + xml_escape(content) + "</text>\n";
}

void SvgWriter::begin_group(std::string_view css_class) { out_ += "<g class=\"" + xml_escape(css_class) + "\">\n"; }

void SvgWriter::end_group() { out_ += "</g>\n"; }

// The text is moved out, so this is called once and last.
std::string SvgWriter::finish() {
  out_ += "</svg>\n";
  return std::move(out_);
}

}  // namespace vekhost::output
