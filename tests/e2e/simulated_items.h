// Simulated item responses for the end-to-end tests, as a CSV data set.
#pragma once

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

// Two forms (BY form) of 300 examinees each in two groups (grp A and B) on eight
// items, two of them with three categories, drawn from a two-factor model with a
// fixed generator, so every run sees the same data.
inline std::string simulated_items(int forms = 2) {
  uint64_t state = 20240601;
  auto uniform = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
  auto normal = [&]() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  const double a1[8] = {1.2, 1.0, 0.8, 1.1, 0.2, 0.1, 0.3, 0.2};
  const double a2[8] = {0.1, 0.2, 0.1, 0.3, 1.2, 1.0, 0.9, 1.1};
  const double d[8] = {-0.5, 0, 0.5, 1, -1, 0.3, 0, 0.6};
  std::ostringstream out;
  out << "form,grp,x1,x2,x3,x4,x5,x6,x7,x8\n";
  for (int form = 1; form <= forms; ++form)
    for (int n = 0; n < 300; ++n) {
      const bool b = n % 2 == 1;
      const double t1 = normal() + (b ? 0.3 : 0.0);
      const double t2 = 0.5 * t1 + std::sqrt(0.75) * normal();
      out << form << "," << (b ? "B" : "A");
      for (int j = 0; j < 8; ++j) {
        const double z = a1[j] * t1 + a2[j] * t2 + d[j];
        const double u = uniform();
        int x = 0;
        if (j == 3 || j == 7)
          x = u < 1 / (1 + std::exp(-(z - 1))) ? 2 : u < 1 / (1 + std::exp(-(z + 1))) ? 1 : 0;
        else
          x = u < 1 / (1 + std::exp(-z)) ? 1 : 0;
        out << "," << x;
      }
      out << "\n";
    }
  return out.str();
}
