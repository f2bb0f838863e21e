// Leading eigenpairs by Eigen's symmetric QR for small matrices and by Spectra's
// implicitly restarted Lanczos method (Y. Qiu, Spectra; D. Calvetti, L. Reichel and
// D. C. Sorensen, 1994, "An implicitly restarted Lanczos method for large symmetric
// eigenvalue problems", ETNA 2, 1-21) otherwise.
#include "host/loadrot/leading_eigenpairs.h"

#include <Spectra/SymEigsSolver.h>

#include <algorithm>

#include "host/loadrot/parallel_ranges.h"

namespace vekhost::loadrot {
namespace {

// Each thread's share of a product is at least this many columns.
constexpr std::ptrdiff_t COLUMNS_PER_RANGE = 64;
// Lanczos vectors beyond the wanted count; a start near the answer needs few.
constexpr int EXTRA_LANCZOS_VECTORS = 1;
constexpr int MIN_LANCZOS_VECTORS = 6;
constexpr int MAX_RESTARTS = 1000;
// Residual norm relative to the eigenvalue: far below the extraction's own tolerance.
constexpr double LANCZOS_TOLERANCE = 1e-12;

class SymmetricProduct {
 public:
  using Scalar = double;
  explicit SymmetricProduct(const Eigen::MatrixXd &m) : m_(m) {}
  Eigen::Index rows() const { return m_.rows(); }
  Eigen::Index cols() const { return m_.cols(); }
  void perform_op(const double *x, double *y) const { symmetric_product(m_, x, y); }

 private:
  const Eigen::MatrixXd &m_;
};

bool full_decomposition(const Eigen::MatrixXd &m, int k, LeadingEigenpairs *out) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(m);
  if (solver.info() != Eigen::Success) return false;
  // Eigen orders ascending: the k leading pairs are the last k columns.
  const Eigen::Index n = m.rows();
  out->values.resize(k);
  out->vectors.resize(n, k);
  for (int f = 0; f < k; ++f) {
    out->values[f] = solver.eigenvalues()[n - 1 - f];
    out->vectors.col(f) = solver.eigenvectors().col(n - 1 - f);
  }
  return true;
}

bool lanczos(const Eigen::MatrixXd &m, int k, const Eigen::MatrixXd *start, LeadingEigenpairs *out) {
  const Eigen::Index n = m.rows();
  const int vectors = static_cast<int>(std::min<Eigen::Index>(n, std::max(2 * k + EXTRA_LANCZOS_VECTORS, MIN_LANCZOS_VECTORS)));
  SymmetricProduct product(m);
  Spectra::SymEigsSolver<SymmetricProduct> solver(product, k, vectors);
  if (start != nullptr && start->rows() == n && start->cols() == k) {
    // The sum has a part along every vector it is made of.
    const Eigen::VectorXd residual = start->rowwise().sum();
    solver.init(residual.data());
  } else {
    solver.init();  // a pseudo-random vector of fixed seed
  }
  solver.compute(Spectra::SortRule::LargestAlge, MAX_RESTARTS, LANCZOS_TOLERANCE, Spectra::SortRule::LargestAlge);
  if (solver.info() != Spectra::CompInfo::Successful) return false;
  out->values = solver.eigenvalues();
  out->vectors = solver.eigenvectors();
  return out->values.size() == k;
}

}  // namespace

void symmetric_product(const Eigen::MatrixXd &m, const double *x, double *y) {
  const Eigen::Map<const Eigen::VectorXd> in(x, m.rows());
  for_each_range(m.cols(), COLUMNS_PER_RANGE, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
    for (std::ptrdiff_t i = first; i < end; ++i) y[i] = m.col(i).dot(in);
  });
}

EigenMethod resolved_method(Eigen::Index n, int k, EigenMethod method) {
  if (method != EigenMethod::Automatic) return method;
  return n <= FULL_DECOMPOSITION_LIMIT || k >= n ? EigenMethod::Full : EigenMethod::Partial;
}

bool leading_eigenpairs(const Eigen::MatrixXd &m, int k, const Eigen::MatrixXd *start, EigenMethod method,
                        LeadingEigenpairs *out) {
  const Eigen::Index n = m.rows();
  if (k < 1 || k > n) return false;
  method = resolved_method(n, k, method);
  if (method == EigenMethod::Full) return full_decomposition(m, k, out);
  return k < n && lanczos(m, k, start, out);
}

}  // namespace vekhost::loadrot
