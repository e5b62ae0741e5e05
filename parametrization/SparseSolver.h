#pragma once

// The sparse Cholesky solver of both parametrizations, and a factorisation that keeps its symbolic
// analysis while the sparsity pattern repeats. Private to the library.

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <complex>
#include <vector>

namespace orb::uv::detail {

using Complex = std::complex<double>;
using SparseMatrixD = Eigen::SparseMatrix<double>;
using VectorD = Eigen::VectorXd;
using SparseMatrixC = Eigen::SparseMatrix<Complex>;
using VectorC = Eigen::VectorXcd;

// Eigen's simplicial factorisation, in the order of the unknowns: the parametrizations number them
// by nested dissection of the chart (NestedDissection.h), which fills in about as little as
// approximate minimum degree and takes a fraction of its time. (CHOLMOD's supernodal factorisation
// was measured against it on these systems and was not faster with the BLAS that Debian installs by
// default; bench_param keeps the comparison.)
template <class Scalar>
using CholeskySolver =
    Eigen::SimplicialLLT<Eigen::SparseMatrix<Scalar>, Eigen::Lower, Eigen::NaturalOrdering<int>>;

// A Cholesky factorisation of a symmetric (Hermitian) positive definite matrix (its lower triangle is
// read). factorize() runs the symbolic analysis (ordering) only when the matrix's sparsity pattern
// differs from that of the last successful factorisation.
template <class Scalar>
class CachedCholesky {
 public:
  using Matrix = Eigen::SparseMatrix<Scalar>;
  using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;

  // True when the factorisation succeeded.
  bool factorize(const Matrix& m) {
    m_valid = false;
    if (!samePattern(m)) {
      m_hasPattern = false;
      m_solver.analyzePattern(m);
      if (m_solver.info() != Eigen::Success) return false;
      m_outer.assign(m.outerIndexPtr(), m.outerIndexPtr() + m.outerSize() + 1);
      m_inner.assign(m.innerIndexPtr(), m.innerIndexPtr() + m.nonZeros());
      m_rows = m.rows();
      m_hasPattern = true;
    }
    m_solver.factorize(m);
    m_valid = m_solver.info() == Eigen::Success;
    return m_valid;
  }

  // x = M^-1 b; false when there is no valid factorisation or the solve reports a failure.
  bool solve(const Vector& b, Vector& x) {
    if (!m_valid || b.size() != m_rows) return false;
    x = m_solver.solve(b);
    return m_solver.info() == Eigen::Success && x.size() == m_rows;
  }

  // Forgets the factorisation and the pattern.
  void reset() {
    m_valid = false;
    m_hasPattern = false;
    m_outer.clear();
    m_inner.clear();
  }

 private:
  // Compressed matrices only: every matrix built here is compressed.
  bool samePattern(const Matrix& m) const {
    if (!m_hasPattern || !m.isCompressed() || m.rows() != m_rows || m.cols() != m_rows ||
        std::size_t(m.nonZeros()) != m_inner.size())
      return false;
    return std::equal(m_outer.begin(), m_outer.end(), m.outerIndexPtr()) &&
           std::equal(m_inner.begin(), m_inner.end(), m.innerIndexPtr());
  }

  CholeskySolver<Scalar> m_solver;
  std::vector<int> m_outer;
  std::vector<int> m_inner;
  Eigen::Index m_rows = 0;
  bool m_hasPattern = false;
  bool m_valid = false;
};

// The factorisations of the conformal map (complex Hermitian) and of the as-rigid-as-possible
// Laplacian (real).
class CachedCholeskyC : public CachedCholesky<Complex> {};
class CachedCholeskyD : public CachedCholesky<double> {};

}  // namespace orb::uv::detail
