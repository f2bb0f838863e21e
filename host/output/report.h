// The program's report: the listing (a stream or a file) and an optional HTML
// file, both fed from the rendered-table model by the output objects of the
// running step. The step title and BY heading are printed before a step's or
// group's first output.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "host/output/html_renderer.h"
#include "host/output/listing_renderer.h"
#include "host/output/object_system.h"

namespace vekhost::output {

struct ReportOptions {
  std::ostream *listing = nullptr;  // when null, listing_path is opened (or created)
  std::string listing_path;
  std::string html_path;            // empty: no HTML report
  std::string html_title = "vek output";
  int page_width = kDefaultPageWidth;
};

class Report {
 public:
  // Becomes the active report, the one the output services use.
  explicit Report(ReportOptions options);
  ~Report();
  Report(const Report &) = delete;
  Report &operator=(const Report &) = delete;

  // False when a file could not be opened; error() names it.
  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  bool writes_html() const { return html_ != nullptr; }

  void begin_step(std::string_view title = {});
  // Called when the BY group changes; the heading is printed before the group's
  // first output.
  void begin_by_group(std::string_view heading);
  // Closes the step's open folders, forgets its output objects and resets the
  // string handles made during the step.
  void end_step();
  // Ends the HTML document and flushes both outputs; later output is dropped.
  void close();

  // A line of text in the listing (and the HTML report) between the tables.
  void put_line(std::string_view line);

  // What the output method that last failed with this status found wrong; empty
  // when the status is not the last failure's.
  std::string status_detail(int32_t status) const;

  // Service 326/27: makes an output root and stores it in the context's first word.
  int32_t init_output_root(void *output_context);

  ObjectSystem &objects() { return *objects_; }

  static Report *active();

 private:
  class Fanout;

  ReportOptions options_;
  std::string error_;
  std::ofstream listing_file_;
  std::ofstream html_file_;
  std::unique_ptr<ListingRenderer> listing_;
  std::unique_ptr<HtmlRenderer> html_;
  std::unique_ptr<Fanout> fanout_;
  std::unique_ptr<ObjectSystem> objects_;
  bool closed_ = false;
};

}  // namespace vekhost::output
