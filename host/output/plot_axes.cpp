// Tick choice by "nice numbers" (Heckbert, 1990, "Nice numbers for graph labels",
// Graphics Gems): the step is the 1-2-5 number nearest range / (target - 1), the
// range itself first rounded up to a 1-2-5 number when the axis may widen.
#include "host/output/plot_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vekhost::output {
namespace {

double nice_number(double value, bool round) {
  const double exponent = std::floor(std::log10(value));
  const double fraction = value / std::pow(10.0, exponent);
  double nice;
  if (round)
    nice = fraction < 1.5 ? 1 : fraction < 3 ? 2 : fraction < 7 ? 5 : 10;
  else
    nice = fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10;
  return nice * std::pow(10.0, exponent);
}

// Ticks from the first multiple of step at or above low; a tick within a small
// fraction of a step of the end counts as on it, so 1.0000000001 does not drop 1.
std::vector<double> ticks_between(double low, double high, double step) {
  std::vector<double> ticks;
  const double slack = step * 1e-9;
  for (double k = std::ceil((low - slack) / step);; k += 1) {
    const double tick = k * step;
    if (tick > high + slack) break;
    ticks.push_back(std::fabs(tick) < slack ? 0.0 : tick);
    if (ticks.size() > 1000) break;
  }
  return ticks;
}

}  // namespace

AxisScale nice_axis(double low, double high, int target, bool extend) {
  AxisScale scale;
  if (!(std::isfinite(low) && std::isfinite(high))) low = 0, high = 1;
  if (high < low) std::swap(low, high);
  if (high - low < 1e-12 * std::fmax(1.0, std::fabs(high))) {
    // A flat range is drawn around its value.
    const double pad = low == 0 ? 1.0 : std::fabs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  // An axis that keeps its range (a trait range the user gave) takes the step
  // nearest its own span, so that -3 to 3 is marked by ones.
  const double range = extend ? nice_number(high - low, false) : high - low;
  const double step = nice_number(range / (target > 1 ? target - 1 : 1), true);
  if (extend) {
    low = std::floor(low / step + 1e-9) * step;
    high = std::ceil(high / step - 1e-9) * step;
  }
  scale.low = low;
  scale.high = high;
  scale.ticks = ticks_between(low, high, step);
  scale.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  return scale;
}

AxisScale integer_axis(double low, double high, int target) {
  AxisScale scale;
  if (!(std::isfinite(low) && std::isfinite(high))) low = high = 1;
  if (high < low) std::swap(low, high);
  const double span = (high - low) / (target > 1 ? target - 1 : 1);
  const double step = span > 0 ? std::max(1.0, std::round(nice_number(span, true))) : 1.0;
  scale.ticks = ticks_between(low, high, step);
  if (scale.ticks.empty()) scale.ticks.push_back(std::round(low));
  scale.decimals = 0;
  // Half a unit of room at both ends keeps the first and last markers off the frame.
  scale.low = low - 0.5;
  scale.high = high + 0.5;
  return scale;
}

std::string tick_label(double value, int decimals) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // A tick that rounds to zero is written without a sign.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

bool finite_range(const std::vector<double> &values, double *low, double *high) {
  bool any = false;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    if (!any || v < *low) *low = v;
    if (!any || v > *high) *high = v;
    any = true;
  }
  return any;
}

}  // namespace vekhost::output
