// Standard errors, thresholds and pattern fit statistics on hand-made inputs.
#include <gtest/gtest.h>
