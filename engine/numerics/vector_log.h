/* log(x) for normal x > 0 in straight-line arithmetic that the compiler vectorizes
   inside loops over quadrature nodes: x = 2^k m with sqrt(2)/2 <= m < sqrt(2) taken
   from the bits, log m = 2s + s R(s^2) with s = (m - 1) / (m + 1) and R the Remez
   polynomial of fdlibm's e_log.c (Sun Microsystems 1993, error below 2^-58.45), and
   k ln 2 in two parts. Within one unit in the last place of std::log. */
#ifndef VEK_ENGINE_VECTOR_LOG_H
#define VEK_ENGINE_VECTOR_LOG_H

#include <bit>
#include <cstdint>

inline double log_positive(double x) {
  constexpr double LN2_HIGH = 6.93147180369123816490e-01, LN2_LOW = 1.90821492927058770002e-10;
  constexpr double LG1 = 6.666666666666735130e-01, LG2 = 3.999999999940941908e-01, LG3 = 2.857142874366239149e-01,
                   LG4 = 2.222219843214978396e-01, LG5 = 1.818357216161805012e-01, LG6 = 1.531383769920937332e-01,
                   LG7 = 1.479819860511658591e-01;
  // The high word moved so that its exponent field gives k for m in [sqrt(2)/2, sqrt(2)).
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  uint64_t high = (bits >> 32) + (0x3ff00000 - 0x3fe6a09e);
  const int64_t k = static_cast<int64_t>(high >> 20) - 0x3ff;
  high = (high & 0x000fffff) + 0x3fe6a09e;
  const double m = std::bit_cast<double>((high << 32) | (bits & 0xffffffffull));
  const double f = m - 1.0;
  const double half_square = 0.5 * f * f;
  const double s = f / (2.0 + f);
  const double z = s * s, w = z * z;
  const double R = z * (LG1 + w * (LG3 + w * (LG5 + w * LG7))) + w * (LG2 + w * (LG4 + w * LG6));
  // k as a double: its bits added to those of 2^52 + 2^31, which is then taken off.
  const double dk =
      std::bit_cast<double>(static_cast<uint64_t>(k + 0x80000000ll) + 0x4330000000000000ull) - 4503601774854144.0;
  return s * (half_square + R) + dk * LN2_LOW - half_square + f + dk * LN2_HIGH;
}

#endif
