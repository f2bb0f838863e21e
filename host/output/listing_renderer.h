// The plain-text listing: titles centred over their table, wrapped column headers,
// numbers right-aligned and texts left-aligned, wide tables split into column
// panels of the page width, BY headings as ruled lines, graphs as one-line notes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "host/output/rendered.h"

namespace vekhost::output {

inline constexpr int kDefaultPageWidth = 100;

class ListingRenderer final : public RenderSink {
 public:
  explicit ListingRenderer(std::ostream &out, int page_width = kDefaultPageWidth);

  void begin_step(const std::string &title) override;
  void by_heading(const std::string &text) override;
  void begin_folder(const std::string &, const std::string &) override {}
  void end_folder() override {}
  void table(const RenderedTable &table) override;
  void graph(const RenderedGraph &graph) override;
  void text_line(const std::string &text) override { line(text); }
  void end_step() override {}
  void flush() override { out_.flush(); }
  void finish() override { out_.flush(); }

 private:
  void line(std::string_view text);
  void centred(std::string_view text, int width);

  std::ostream &out_;
  int page_width_;
};

}  // namespace vekhost::output
