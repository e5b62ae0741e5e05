#pragma once

// The sparse Cholesky solver of both parametrizations, and a factorisation that keeps its symbolic
// analysis while the sparsity pattern repeats. Private to the library.

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <Eigen/SparseCore>
#include <vector>

#if defined(ORBUV_WITH_CHOLMOD)
#include <Eigen/CholmodSupport>
#endif

namespace orb::uv::detail {

using SparseMatrixD = Eigen::SparseMatrix<double>;
using VectorD = Eigen::VectorXd;

#if defined(ORBUV_WITH_CHOLMOD)
using CholeskySolver = Eigen::CholmodSupernodalLLT<SparseMatrixD, Eigen::Lower>;
#else
using CholeskySolver = Eigen::SimplicialLLT<SparseMatrixD, Eigen::Lower, Eigen::AMDOrdering<int>>;
#endif

// A Cholesky factorisation of a symmetric positive definite matrix (its lower triangle is read).
// factorize() runs the symbolic analysis (ordering) only when the matrix's sparsity pattern differs
// from that of the last successful factorisation.
class CachedCholesky {
 public:
  // True when the factorisation succeeded.
  bool factorize(const SparseMatrixD& m) {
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
  bool solve(const VectorD& b, VectorD& x) {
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
  bool samePattern(const SparseMatrixD& m) const {
    if (!m_hasPattern || !m.isCompressed() || m.rows() != m_rows || m.cols() != m_rows ||
        std::size_t(m.nonZeros()) != m_inner.size())
      return false;
    return std::equal(m_outer.begin(), m_outer.end(), m.outerIndexPtr()) &&
           std::equal(m_inner.begin(), m_inner.end(), m.innerIndexPtr());
  }

  CholeskySolver m_solver;
  std::vector<int> m_outer;
  std::vector<int> m_inner;
  Eigen::Index m_rows = 0;
  bool m_hasPattern = false;
  bool m_valid = false;
};

}  // namespace orb::uv::detail
