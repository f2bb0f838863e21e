// Axis scales of the graphs: round tick values over a data range and their labels.
#pragma once

#include <string>
#include <vector>

namespace vekhost::output {

struct AxisScale {
  double low = 0;   // the axis runs from low to high
  double high = 1;
  std::vector<double> ticks;
  int decimals = 0;  // of the tick labels
};

// Ticks of steps 1, 2 or 5 times a power of ten, about `target` of them. With
// `extend` the axis widens to the ticks that enclose the range; otherwise it
// keeps the range and holds the ticks inside it.
AxisScale nice_axis(double low, double high, int target, bool extend);
// Integer ticks for counts (1, 2, 3 ... or a round step between them).
AxisScale integer_axis(double low, double high, int target);
std::string tick_label(double value, int decimals);

// The largest and smallest finite values of a list; false when there is none.
bool finite_range(const std::vector<double> &values, double *low, double *high);

}  // namespace vekhost::output
