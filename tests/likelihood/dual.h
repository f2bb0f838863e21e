// Forward-mode dual numbers v + d e with e^2 = 0, nested for second derivatives:
// a function written once as a template gives its value, its exact derivative in
// one direction (Dual<double>) or its exact second derivative in two directions
// (Dual<Dual<double>>), with no step to choose.
#pragma once

#include <cmath>

namespace passtest {

template <typename T>
struct Dual {
  T v{};
  T d{};
  Dual() = default;
  Dual(double value) : v(value), d(0.0) {}  // NOLINT: constants mix freely
  Dual(T value, T derivative) : v(value), d(derivative) {}
};

inline double value_of(double x) { return x; }
template <typename T>
double value_of(const Dual<T> &x) {
  return value_of(x.v);
}

template <typename T>
Dual<T> operator+(const Dual<T> &a, const Dual<T> &b) {
  return {a.v + b.v, a.d + b.d};
}
template <typename T>
Dual<T> operator-(const Dual<T> &a, const Dual<T> &b) {
  return {a.v - b.v, a.d - b.d};
}
template <typename T>
Dual<T> operator-(const Dual<T> &a) {
  return {-a.v, -a.d};
}
template <typename T>
Dual<T> operator*(const Dual<T> &a, const Dual<T> &b) {
  return {a.v * b.v, a.d * b.v + a.v * b.d};
}
template <typename T>
Dual<T> operator/(const Dual<T> &a, const Dual<T> &b) {
  return {a.v / b.v, (a.d * b.v - a.v * b.d) / (b.v * b.v)};
}
template <typename T>
Dual<T> operator+(const Dual<T> &a, double b) {
  return a + Dual<T>(b);
}
template <typename T>
Dual<T> operator+(double a, const Dual<T> &b) {
  return Dual<T>(a) + b;
}
template <typename T>
Dual<T> operator-(const Dual<T> &a, double b) {
  return a - Dual<T>(b);
}
template <typename T>
Dual<T> operator-(double a, const Dual<T> &b) {
  return Dual<T>(a) - b;
}
template <typename T>
Dual<T> operator*(const Dual<T> &a, double b) {
  return a * Dual<T>(b);
}
template <typename T>
Dual<T> operator*(double a, const Dual<T> &b) {
  return Dual<T>(a) * b;
}
template <typename T>
Dual<T> operator/(const Dual<T> &a, double b) {
  return a / Dual<T>(b);
}
template <typename T>
Dual<T> operator/(double a, const Dual<T> &b) {
  return Dual<T>(a) / b;
}
template <typename T>
Dual<T> &operator+=(Dual<T> &a, const Dual<T> &b) {
  return a = a + b;
}
template <typename T>
Dual<T> &operator*=(Dual<T> &a, const Dual<T> &b) {
  return a = a * b;
}

using std::exp;
using std::log;
using std::sqrt;

template <typename T>
Dual<T> exp(const Dual<T> &a) {
  const T e = exp(a.v);
  return {e, e * a.d};
}
template <typename T>
Dual<T> log(const Dual<T> &a) {
  return {log(a.v), a.d / a.v};
}
template <typename T>
Dual<T> sqrt(const Dual<T> &a) {
  const T r = sqrt(a.v);
  return {r, a.d / (2.0 * r)};
}

// The standard normal density and distribution function.
inline double normal_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI); }
template <typename T>
Dual<T> normal_density(const Dual<T> &z) {
  return exp(-0.5 * z * z) / std::sqrt(2.0 * M_PI);
}
inline double normal_distribution(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }
template <typename T>
Dual<T> normal_distribution(const Dual<T> &z) {
  return {normal_distribution(z.v), normal_density(z.v) * z.d};
}

}  // namespace passtest
