/* exp(x) for x <= 0 in straight-line arithmetic that the compiler vectorizes inside
   loops over quadrature nodes: x = n ln 2 + r with |r| <= ln 2 / 2 (Cody & Waite
   1980, Software Manual for the Elementary Functions, with the split ln 2 of
   fdlibm), e^r by the Remez rational form of fdlibm's e_exp.c (Sun Microsystems
   1993: e^r = 1 + 2r / (R(r^2) - r) with R of degree 5 in r^2, error below 2^-59),
   and 2^n put together in the exponent bits. Within one unit in the last place of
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
  constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                   P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                   P5 = 4.13813679705723846039e-08;
  const double shifted = x * LOG2E + ROUNDING;
  const double n = shifted - ROUNDING;
  const double high = x - n * LN2_HIGH, low = n * LN2_LOW;
  const double r = high - low;
  const double t = r * r;
  const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  const double p = 1.0 - ((low - (r * c) / (2.0 - c)) - high);
  // The low bits of shifted hold n; moved into the exponent field they make 2^n.
  const int64_t exponent = std::bit_cast<int64_t>(shifted) - std::bit_cast<int64_t>(ROUNDING) + 1023;
  const double scale = std::bit_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(exponent) << 52));
  return x < UNDERFLOW ? 0.0 : p * scale;
}

#endif
