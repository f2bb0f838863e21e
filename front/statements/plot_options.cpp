/* Plot requests and curve ranges of the PROC statement (PLOTS= and its
   suboptions), checked against each other and against the graphics the
   output can produce. */
#include "front/host_calls/host_calls.h"
#include "front/statements/option_codes.h"
#include "front/statements/option_reading.h"
#include "front/statements/parse_tree_access.h"
#include "front/statements/statement_messages.h"

namespace {

constexpr int kRangeError = 1;
constexpr double kDefaultViewMin = -5.0;
constexpr double kDefaultViewMax = 5.0;
constexpr double kViewLimit = 20.0;
/* A narrower range draws its curves over (nearly) one point and needs tick labels
   of more decimals than an axis can show. */
constexpr double kMinimumViewWidth = 0.01;

/* Both ends inside [-20, 20] (1433), in order (1434) and far enough apart to be
   drawn and labelled (1437); the messages name the plot whose range is wrong. */
int check_range(const char *plot, int plot_length, double minimum, double maximum) {
  if (!(minimum >= -kViewLimit && maximum <= kViewLimit)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_CURVE_RANGE_BOUNDS, plot_length, plot, minimum, maximum);
    return kRangeError;
  }
  if (!(minimum <= maximum)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_CURVE_RANGE_ORDER, plot_length, plot, minimum, maximum);
    return kRangeError;
  }
  if (!(maximum - minimum >= kMinimumViewWidth)) {
    host_message(PROC_MESSAGE_CATALOGUE, MSG_CURVE_RANGE_NARROW, plot_length, plot, minimum, maximum,
                 kMinimumViewWidth);
    return kRangeError;
  }
  return 0;
}

/* A curve's end is the global one where that was given, else its own or the default. */
double curve_end(const StatementNode *proc, int global_slot, int own_slot, double fallback) {
  if (slot_given(proc, global_slot)) return slot_number(proc, global_slot, fallback);
  return slot_number(proc, own_slot, fallback);
}

struct CurveRange {
  const char *plot;
  int plot_length;
  int min_slot, max_slot, min_index, max_index;
};
const CurveRange kCurves[] = {
    {"ICC", 3, SLOT_ICC_XVIEWMIN, SLOT_ICC_XVIEWMAX, XVIEW_ICC_MIN, XVIEW_ICC_MAX},
    {"IIC", 3, SLOT_IIC_XVIEWMIN, SLOT_IIC_XVIEWMAX, XVIEW_IIC_MIN, XVIEW_IIC_MAX},
    {"TIC", 3, SLOT_TIC_XVIEWMIN, SLOT_TIC_XVIEWMAX, XVIEW_TIC_MIN, XVIEW_TIC_MAX},
};

/* The flags a plot request sets; NONE and missing graphics clear them all. */
const int kPlotRequests[] = {PRINT_ALL, PRINT_ICC, PRINT_SCREE, PRINT_IIC, PRINT_TIC, PRINT_POLYCHORIC_PLOT};

bool any_plot_requested(const uint8_t *flags) {
  for (int flag : kPlotRequests)
    if (flags[flag] != 0) return true;
  return false;
}

void clear_plot_requests(uint8_t *flags) {
  for (int flag : kPlotRequests) flags[flag] = 0;
}

}  // namespace

int read_plot_options(ProcState *state, const StatementNode *proc) {
  ModelBlock &block = state->model_block;
  uint8_t *flags = block.print_flags;
  flags[PRINT_UNPACK] = proc_flag(proc, FLAG_PLOTS_UNPACK);
  flags[PRINT_ALL] = proc_flag(proc, FLAG_PLOTS_ALL);
  flags[PRINT_NONE] = proc_flag(proc, FLAG_PLOTS_NONE);
  flags[PRINT_ICC] = proc_flag(proc, FLAG_ICC);
  flags[PRINT_ICC_UNPACK] = proc_flag(proc, FLAG_ICC_UNPACK);
  flags[PRINT_SCREE] = proc_flag(proc, FLAG_SCREE);
  flags[PRINT_SCREE_UNPACK] = proc_flag(proc, FLAG_SCREE_UNPACK);
  flags[PRINT_IIC] = proc_flag(proc, FLAG_IIC);
  flags[PRINT_IIC_UNPACK] = proc_flag(proc, FLAG_IIC_UNPACK);
  flags[PRINT_TIC] = proc_flag(proc, FLAG_TIC);
  flags[PRINT_POLYCHORIC_PLOT] = proc_flag(proc, FLAG_POLYCHORIC_PLOT);
  flags[PRINT_OUTLINE] = proc_flag(proc, FLAG_OUTLINE_OFF) ? 0 : 1;
  block.fuzz = slot_number(proc, SLOT_FUZZ, 0.0);

  double *view = block.xview;
  view[XVIEW_GLOBAL_MIN] = slot_number(proc, SLOT_XVIEWMIN, kDefaultViewMin);
  view[XVIEW_GLOBAL_MAX] = slot_number(proc, SLOT_XVIEWMAX, kDefaultViewMax);
  if (check_range("PLOTS", 5, view[XVIEW_GLOBAL_MIN], view[XVIEW_GLOBAL_MAX]) != 0) return kRangeError;
  for (const CurveRange &curve : kCurves) {
    view[curve.min_index] = curve_end(proc, SLOT_XVIEWMIN, curve.min_slot, kDefaultViewMin);
    view[curve.max_index] = curve_end(proc, SLOT_XVIEWMAX, curve.max_slot, kDefaultViewMax);
  }
  for (const CurveRange &curve : kCurves)
    if (check_range(curve.plot, curve.plot_length, view[curve.min_index], view[curve.max_index]) != 0)
      return kRangeError;

  if (flags[PRINT_ALL] != 0)
    flags[PRINT_ICC] = flags[PRINT_SCREE] = flags[PRINT_IIC] = flags[PRINT_TIC] = flags[PRINT_POLYCHORIC_PLOT] = 1;

  OptionBlock &options = state->options;
  options.plots_given = proc_flag(proc, FLAG_PLOTS);
  if (options.plots_given) {
    if (flags[PRINT_NONE] == 0 && state->graphics_available == 0) {
      host_message(HOST_PLOT_CATALOGUE, MSG_PLOTS_GRAPHICS_UNAVAILABLE);
      flags[PRINT_NONE] = 1;
      /* NONE alone would leave the requests standing for the output to act on. */
      clear_plot_requests(flags);
    } else if (flags[PRINT_NONE] != 0 && any_plot_requested(flags)) {
      host_message(HOST_PLOT_CATALOGUE, MSG_PLOTS_NONE_WITH_REQUESTS);
      clear_plot_requests(flags);
    }
  }
  options.plots_all = flags[PRINT_ALL];
  options.scree = flags[PRINT_SCREE];
  options.polychoric_plot = flags[PRINT_POLYCHORIC_PLOT];
  options.outline = flags[PRINT_OUTLINE];
  return 0;
}
