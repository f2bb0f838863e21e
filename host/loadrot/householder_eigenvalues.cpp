// All eigenvalues of a large symmetric matrix: Householder reduction of its lower
// triangle to tridiagonal form (G. H. Golub and C. F. Van Loan, 2013, "Matrix
// Computations", 4th ed., algorithm 8.3.1), each step's product and rank-two update
// split over the row-pass threads, then Eigen's implicit QL on the tridiagonal matrix.
#include "host/loadrot/householder_eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/loadrot/parallel_ranges.h"

namespace vekhost::loadrot {
namespace {

// A block of columns of the trailing matrix covers about this many elements; the
// blocks depend on the size alone, so that the sums do not depend on the threads.
constexpr std::ptrdiff_t ELEMENTS_PER_BLOCK = 1 << 14;
constexpr std::ptrdiff_t MAX_BLOCKS = 64;

// Column boundaries of blocks of about equal area in the lower triangle of an m x m
// matrix (column j holds m - j elements).
void block_bounds(std::ptrdiff_t m, std::vector<std::ptrdiff_t> *bounds) {
  const double area = 0.5 * static_cast<double>(m) * (m + 1);
  const std::ptrdiff_t blocks = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(area / ELEMENTS_PER_BLOCK), 1, MAX_BLOCKS);
  bounds->assign(1, 0);
  std::ptrdiff_t column = 0;
  double covered = 0.0;
  for (std::ptrdiff_t b = 1; b < blocks; ++b) {
    const double target = area * b / blocks;
    while (column < m && covered + (m - column) <= target) covered += m - column++;
    bounds->push_back(column);
  }
  bounds->push_back(m);
}

// One step on the trailing matrix T = A(s:, s:) (lower triangle), with the reflector
// v (v[0] = 1) and tau: p = tau T v, w = p - (tau/2)(p.v) v, T -= v w' + w v'.
void reflect_trailing(Eigen::MatrixXd &a, Eigen::Index s, const Eigen::VectorXd &v, double tau,
                      std::vector<Eigen::VectorXd> *partial, std::vector<std::ptrdiff_t> *bounds) {
  const Eigen::Index m = a.rows() - s;
  block_bounds(m, bounds);
  const std::ptrdiff_t blocks = static_cast<std::ptrdiff_t>(bounds->size()) - 1;
  if (static_cast<std::ptrdiff_t>(partial->size()) < blocks) partial->resize(blocks);
  // Block b adds its columns' share of T v into partial[b]: column j gives element j
  // its dot product with v and the elements below it v_j times the column.
  for_each_range(blocks, 1, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t b = first; b < end; ++b) {
      Eigen::VectorXd &sum = (*partial)[b];
      sum.setZero(m);
      for (std::ptrdiff_t j = (*bounds)[b]; j < (*bounds)[b + 1]; ++j) {
        const Eigen::Index below = m - j - 1;
        const auto column = a.col(s + j).segment(s + j + 1, below);
        sum[j] += a(s + j, s + j) * v[j] + column.dot(v.segment(j + 1, below));
        sum.segment(j + 1, below) += v[j] * column;
      }
    }
  });
  Eigen::VectorXd p = (*partial)[0];
  for (std::ptrdiff_t b = 1; b < blocks; ++b) p += (*partial)[b];
  p *= tau;
  const Eigen::VectorXd w = p - (0.5 * tau * p.dot(v)) * v;
  for_each_range(blocks, 1, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t b = first; b < end; ++b)
      for (std::ptrdiff_t j = (*bounds)[b]; j < (*bounds)[b + 1]; ++j)
        a.col(s + j).segment(s + j, m - j) -= v.segment(j, m - j) * w[j] + w.segment(j, m - j) * v[j];
  });
}

}  // namespace

bool householder_eigenvalues(Eigen::MatrixXd a, Eigen::VectorXd *values) {
  const Eigen::Index n = a.rows();
  if (n == 0) {
    values->resize(0);
    return true;
  }
  Eigen::VectorXd diagonal(n), subdiagonal(std::max<Eigen::Index>(n - 1, 0));
  std::vector<Eigen::VectorXd> partial;
  std::vector<std::ptrdiff_t> bounds;
  for (Eigen::Index i = 0; i + 2 < n; ++i) {
    const Eigen::Index m = n - i - 1;
    Eigen::VectorXd v = a.col(i).tail(m);
    const double alpha = v[0];
    const double rest = v.tail(m - 1).norm();
    diagonal[i] = a(i, i);
    if (rest == 0.0) {  // already tridiagonal in this column
      subdiagonal[i] = alpha;
      continue;
    }
    const double beta = -std::copysign(std::hypot(alpha, rest), alpha);
    const double tau = (beta - alpha) / beta;
    v.tail(m - 1) /= alpha - beta;
    v[0] = 1.0;
    subdiagonal[i] = beta;
    reflect_trailing(a, i + 1, v, tau, &partial, &bounds);
  }
  if (n >= 2) {
    diagonal[n - 2] = a(n - 2, n - 2);
    subdiagonal[n - 2] = a(n - 1, n - 2);
  }
  diagonal[n - 1] = a(n - 1, n - 1);

  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;
  solver.computeFromTridiagonal(diagonal, subdiagonal, Eigen::EigenvaluesOnly);
  if (solver.info() != Eigen::Success) return false;
  *values = solver.eigenvalues().reverse();
  return true;
}

}  // namespace vekhost::loadrot
