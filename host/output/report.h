// The program's report: the listing (a stream or a file) and an optional HTML
// file, both fed from the rendered-table model by the output objects of the
// running step. The step title and BY heading are printed before a step's or
// group's first output.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "host/kernel/run_files.h"
#include "host/output/clean_text_buffer.h"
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
  // Ends the HTML document, flushes both outputs and puts the report files in place
  // of their targets; later output is dropped. False (after the message) when a
  // file could not be written.
  bool close();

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

  // One output of the report: the file it writes, if any, the buffers under the
  // stream (text cleaned, then written) and the stream its renderer writes.
  struct Channel {
    std::unique_ptr<ReportFile> file;
    std::unique_ptr<FileWriteBuffer> file_buffer;
    std::unique_ptr<CleanTextBuffer> clean;
    std::unique_ptr<std::ostream> stream;
  };
  // Opens the channel's file (when path is given) or writes to target; false when
  // the file cannot be opened.
  bool open_channel(Channel &channel, const char *option, const std::string &path, std::streambuf *target);
  bool close_channel(Channel &channel, std::FILE *fallback);

  ReportOptions options_;
  std::string error_;
  Channel listing_channel_;
  Channel html_channel_;
  std::unique_ptr<ListingRenderer> listing_;
  std::unique_ptr<HtmlRenderer> html_;
  std::unique_ptr<Fanout> fanout_;
  std::unique_ptr<ObjectSystem> objects_;
  bool closed_ = false;
  bool files_written_ = true;
};

}  // namespace vekhost::output
