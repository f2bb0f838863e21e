// Report: owns the renderers and the output-object system, and sends every output
// event to both renderers, inserting the pending step title and BY heading first.
#include "host/output/report.h"

#include <iostream>
#include <optional>

#include "host/messages/messages.h"
#include "host/output/output_status.h"
#include "host/output/string_handles.h"

namespace vekhost::output {
namespace {
// Holds back the step title and BY heading until something is printed, so a step or group without
// output leaves neither behind. Report hands titles and headings to Fanout, which stores them;
// when output arrives, ready() emits what is stored and then lets the item through to the
// renderers. end_step() clears that state and has to run between two steps, because a title is
// emitted only while no step has started. After close(), new output is refused. The active_report
// pointer is shared by all reports and follows the one constructed or begun last, until that one
// is destroyed.
Report *active_report = nullptr;
}

class Report::Fanout final : public RenderSink {
 public:
  Fanout(ListingRenderer *listing, HtmlRenderer *html) : listing_(listing), html_(html) {}

  // Only stores the title. A second call before any output replaces the first title, which is then
  // never printed.
  void start_step(std::string title) {
    pending_title_ = std::move(title);
    step_pending_ = true;
  }
  void set_by_heading(std::string heading) { pending_heading_ = std::move(heading); }
  void close() { closed_ = true; }

  void begin_step(const std::string &title) override { each([&](RenderSink &s) { s.begin_step(title); }); }
  void by_heading(const std::string &text) override { each([&](RenderSink &s) { s.by_heading(text); }); }
  void begin_folder(const std::string &name, const std::string &label) override {
    if (!ready()) return;
    // Counts only folders that were really forwarded, so the end_folder() of a refused
    // begin_folder() finds no count and is ignored.
    ++open_folders_;
    each([&](RenderSink &s) { s.begin_folder(name, label); });
  }
  void end_folder() override {
    // A folder opened before the report was closed is still balanced in the HTML.
    if (open_folders_ == 0) return;
    --open_folders_;
    each([](RenderSink &s) { s.end_folder(); });
  }
  void table(const RenderedTable &table) override {
    if (ready()) each([&](RenderSink &s) { s.table(table); });
  }
  void graph(const RenderedGraph &graph) override {
    if (ready()) each([&](RenderSink &s) { s.graph(graph); });
  }
  void text_line(const std::string &line) override {
    if (ready()) each([&](RenderSink &s) { s.text_line(line); });
  }
  void end_step() override {
    // A step that printed nothing was never begun in the renderers, so it must not be ended there
    // either.
    if (step_started_) each([](RenderSink &s) { s.end_step(); });
    step_started_ = false;
    step_pending_ = false;
    open_folders_ = 0;
    // A heading whose group printed nothing is dropped here; otherwise it would appear above the
    // next step's first output.
    pending_heading_.reset();
  }
  void flush() override { each([](RenderSink &s) { s.flush(); }); }
  void finish() override { each([](RenderSink &s) { s.finish(); }); }

 private:
  template <class F>
  void each(F f) {
    // Either renderer may be null; html_ is null when no HTML report is written.
    if (listing_ != nullptr) f(*listing_);
    if (html_ != nullptr) f(*html_);
  }
  // Emits what is pending before the first output of a step or group.
  bool ready() {
    if (closed_) return false;
    if (!step_started_) {
      // Output may arrive with no step announced. The flag then selects an empty title, because
      // pending_title_ can still hold the text of an earlier step.
      begin_step(step_pending_ ? pending_title_ : std::string());
      step_started_ = true;
    }
    if (pending_heading_) {
      // The heading follows the title, and it is cleared only after both renderers have read it.
      by_heading(*pending_heading_);
      pending_heading_.reset();
    }
    return true;
  }

  ListingRenderer *listing_;
  HtmlRenderer *html_;
  std::string pending_title_;
  std::optional<std::string> pending_heading_;
  bool step_pending_ = false;
  bool step_started_ = false;
  bool closed_ = false;
  int open_folders_ = 0;
};

bool Report::open_channel(Channel &channel, const char *option, const std::string &path, std::streambuf *target) {
  if (!path.empty()) {
    channel.file = std::make_unique<ReportFile>(option, path);
    std::string why;
    if (!channel.file->open(&why)) {
      channel.file.reset();
      channel.stream = std::make_unique<std::ostream>(nullptr);
      if (error_.empty()) error_ = std::string("cannot open the ") + option + " file " + path + ": " + why;
      return false;
    }
    channel.file_buffer = std::make_unique<FileWriteBuffer>(channel.file->stream());
    target = channel.file_buffer.get();
  }
  channel.clean = std::make_unique<CleanTextBuffer>(target);
  channel.stream = std::make_unique<std::ostream>(channel.clean.get());
  return true;
}

Report::Report(ReportOptions options) : options_(std::move(options)) {
  std::ostream *listing = options_.listing;
  if (listing == nullptr && options_.listing_path.empty()) listing = &std::cout;
  if (listing != nullptr)
    open_channel(listing_channel_, "--listing", std::string(), listing->rdbuf());
  else
    open_channel(listing_channel_, "--listing", options_.listing_path, nullptr);
  listing_ = std::make_unique<ListingRenderer>(*listing_channel_.stream, options_.page_width);
  if (!options_.html_path.empty() && open_channel(html_channel_, "--html", options_.html_path, nullptr))
    html_ = std::make_unique<HtmlRenderer>(*html_channel_.stream, options_.html_title);
  fanout_ = std::make_unique<Fanout>(listing_.get(), html_.get());
  objects_ = std::make_unique<ObjectSystem>(*fanout_);
  // Graphs are drawn in the HTML report; without one the procedure is told there
  // are none and says so for its plot requests.
  objects_->set_graphs_available(html_ != nullptr);
  active_report = this;
}

Report::~Report() {
  close();
  if (active_report == this) active_report = nullptr;
}

Report *Report::active() { return active_report; }

void Report::begin_step(std::string_view title) {
  active_report = this;
  fanout_->start_step(std::string(title));
}

void Report::begin_by_group(std::string_view heading) { fanout_->set_by_heading(std::string(heading)); }

void Report::end_step() {
  // The object system goes first, while the fanout still counts the open folders; the fanout then
  // resets its count. String handles are released last.
  objects_->end_step();
  fanout_->end_step();
  fanout_->flush();
  string_arena().reset();
}

bool Report::close_channel(Channel &channel, std::FILE *fallback) {
  if (channel.stream != nullptr) channel.stream->flush();
  if (channel.clean != nullptr) channel.clean->finish();
  if (channel.file == nullptr) return true;
  std::string why;
  const bool kept = channel.file->target_kept();
  const bool written = channel.file->finish(fallback, &why);
  const std::string option = channel.file->option(), target = channel.file->target().string();
  channel.file.reset();
  if (!written) {
    log_message(kReportFileCatalogue, MSG_REPORT_FILE_NOT_WRITTEN, option.c_str(), target.c_str(), why.c_str());
    return false;
  }
  if (kept && fallback != nullptr)
    log_message(kReportFileCatalogue, MSG_REPORT_FILE_REDIRECTED, option.c_str(), target.c_str(), "output");
  else if (kept)
    log_message(kReportFileCatalogue, MSG_REPORT_FILE_DROPPED, option.c_str(), target.c_str());
  return true;
}

bool Report::close() {
  if (closed_) return files_written_;
  end_step();
  fanout_->finish();
  fanout_->close();
  closed_ = true;
  const bool listing_written = close_channel(listing_channel_, stdout);
  const bool html_written = close_channel(html_channel_, nullptr);
  files_written_ = listing_written && html_written;
  return files_written_;
}

void Report::put_line(std::string_view line) { fanout_->text_line(std::string(line)); }

std::string Report::status_detail(int32_t status) const {
  return status == objects_->last_status() ? objects_->last_error() : std::string();
}

int32_t Report::init_output_root(void *output_context) {
  if (output_context == nullptr) return objects_->fail(OUTPUT_BAD_ARGUMENT, "output root: no context to store it in");
  *static_cast<HostObject **>(output_context) = objects_->create_root();
  return OUTPUT_OK;
}

}  // namespace vekhost::output
