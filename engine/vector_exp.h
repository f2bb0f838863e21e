/* exp(x) for x <= 0 in straight-line arithmetic that the compiler vectorizes inside
   loops over quadrature nodes: x = n ln 2 + r with |r| <= ln 2 / 2 (Cody & Waite
   1980, Software Manual for the Elementary Functions, with the split ln 2 of
   fdlibm), e^r by its Taylor polynomial of degree 13 (truncation below 5e-18), and
   2^n put together in the exponent bits. Within two units in the last place of
   std::exp; arguments below the log of the smallest normal double give 0. */
#ifndef VEK_ENGINE_VECTOR_EXP_H
#define VEK_ENGINE_VECTOR_EXP_H

#include <bit>
#include <cstdint>

inline double exp_nonpositive(double x) {
  constexpr double LOG2E = 1.4426950408889634;
  constexpr double LN2_HIGH = 6.93147180369123816490e-01; /* 21 trailing zero bits: n * LN2_HIGH is exact */
  constexpr double LN2_LOW = 1.90821492927058770002e-10;
  constexpr double ROUNDING = 6755399441055744.0;         /* 1.5 * 2^52: adding it rounds to an integer */
  constexpr double UNDERFLOW = -708.3964185;
  const double shifted = x * LOG2E + ROUNDING;
  const double n = shifted - ROUNDING;
  const double r = (x - n * LN2_HIGH) - n * LN2_LOW;
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // The low bits of shifted hold n; moved into the exponent field they make 2^n.
  const int64_t exponent = std::bit_cast<int64_t>(shifted) - std::bit_cast<int64_t>(ROUNDING) + 1023;
  const double scale = std::bit_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(exponent) << 52));
  return x < UNDERFLOW ? 0.0 : p * scale;
}

#endif
