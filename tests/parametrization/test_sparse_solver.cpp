// The parametrizations' sparse Cholesky solve: on the kinds of systems they build (a real weighted
// Laplacian and a complex Hermitian normal matrix over a triangle grid, numbered in shuffled order),
// the solution agrees with a dense factorisation within rounding, and a factorisation that reuses the
// kept analysis gives exactly what a fresh solver gives.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <complex>
#include <numeric>
#include <random>
#include <vector>

#include "parametrization/SparseSolver.h"

namespace {

using orb::uv::detail::CachedCholesky;
using Complex = std::complex<double>;

// Corners of the triangles of an n x n point grid, the points numbered in a shuffled order.
std::vector<int> shuffledGridTriangles(int n, std::mt19937& rng) {
  std::vector<int> id(std::size_t(n) * std::size_t(n));
  std::iota(id.begin(), id.end(), 0);
  std::shuffle(id.begin(), id.end(), rng);
  std::vector<int> corners;
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      const int a = id[std::size_t(y * n + x)], b = id[std::size_t(y * n + x + 1)];
      const int c = id[std::size_t((y + 1) * n + x)], d = id[std::size_t((y + 1) * n + x + 1)];
      corners.insert(corners.end(), {a, b, d, a, d, c});
    }
  return corners;
}

// A^H A + shift I for a random A with one row per triangle over its three corners.
template <class Scalar>
Eigen::SparseMatrix<Scalar> normalMatrix(const std::vector<int>& corners, int size, double shift,
                                         std::mt19937& rng) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Eigen::Triplet<Scalar>> entries;
  for (std::size_t t = 0; t < corners.size() / 3; ++t)
    for (int k = 0; k < 3; ++k) {
      Scalar v;
      if constexpr (std::is_same_v<Scalar, Complex>)
        v = Complex(value(rng), value(rng));
      else
        v = value(rng);
      entries.emplace_back(int(t), corners[3 * t + std::size_t(k)], v);
    }
  Eigen::SparseMatrix<Scalar> A(int(corners.size() / 3), size);
  A.setFromTriplets(entries.begin(), entries.end());
  Eigen::SparseMatrix<Scalar> M = A.adjoint() * A;
  for (int i = 0; i < size; ++i) M.coeffRef(i, i) += shift;
  M.makeCompressed();
  return M;
}

template <class Scalar>
void checkAgainstDense(std::uint32_t seed) {
  using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;
  using Dense = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
  std::mt19937 rng(seed);
  const int n = 18, size = n * n;
  const std::vector<int> corners = shuffledGridTriangles(n, rng);
  CachedCholesky<Scalar> solver;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Rounds 0 and 1 share a pattern (the second reuses the analysis); round 2 has one more entry.
    Eigen::SparseMatrix<Scalar> M = normalMatrix<Scalar>(corners, size, 1e-3, rng);
    if (round == 2) {
      M.coeffRef(0, size - 1) += Scalar(1e-3);
      M.coeffRef(size - 1, 0) += Scalar(1e-3);
      M.makeCompressed();
    }
    Vector b = Vector::Random(size);
    Vector x;
    ASSERT_TRUE(solver.factorize(M));
    ASSERT_TRUE(solver.solve(b, x));
    const Dense D(M);
    const Vector expected = D.llt().solve(b);
    EXPECT_LE((x - expected).norm(), 1e-9 * expected.norm());

    CachedCholesky<Scalar> fresh;
    Vector y;
    ASSERT_TRUE(fresh.factorize(M));
    ASSERT_TRUE(fresh.solve(b, y));
    EXPECT_TRUE(x == y);  // the kept analysis changes nothing
  }
}

}  // namespace

TEST(SparseSolver, RealLaplacianMatchesADenseSolve) { checkAgainstDense<double>(5); }

TEST(SparseSolver, ComplexNormalMatrixMatchesADenseSolve) { checkAgainstDense<Complex>(9); }

TEST(SparseSolver, FailuresAreReported) {
  CachedCholesky<double> solver;
  Eigen::SparseMatrix<double> M(2, 2);
  M.insert(0, 0) = 1.0;
  M.insert(1, 1) = -1.0;  // not positive definite
  M.makeCompressed();
  EXPECT_FALSE(solver.factorize(M));
  Eigen::VectorXd x;
  EXPECT_FALSE(solver.solve(Eigen::VectorXd::Ones(2), x));
  M.coeffRef(1, 1) = 2.0;
  ASSERT_TRUE(solver.factorize(M));
  EXPECT_FALSE(solver.solve(Eigen::VectorXd::Ones(3), x));  // wrong size
  ASSERT_TRUE(solver.solve(Eigen::VectorXd::Ones(2), x));
  EXPECT_DOUBLE_EQ(x[1], 0.5);
}
