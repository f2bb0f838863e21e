// The HTML report: one self-contained file with the listing's tables as HTML
// tables with captions, folders as nested sections headed by their labels, BY
// headings as headings; every text escaped.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "host/output/rendered.h"

namespace vekhost::output {

std::string html_escape(std::string_view text);

class HtmlRenderer final : public RenderSink {
 public:
  // Writes the document head at once; finish() writes its end.
  HtmlRenderer(std::ostream &out, const std::string &document_title);

  void begin_step(const std::string &title) override;
  void by_heading(const std::string &text) override;
  void begin_folder(const std::string &name, const std::string &label) override;
  void end_folder() override;
  void table(const RenderedTable &table) override;
  void graph(const RenderedGraph &graph) override;
  void text_line(const std::string &line) override;
  void end_step() override;
  void flush() override { out_.flush(); }
  void finish() override;

 private:
  std::ostream &out_;
  int folder_depth_ = 0;
  bool in_step_ = false;
  bool finished_ = false;
};

}  // namespace vekhost::output
