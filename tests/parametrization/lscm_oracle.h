#pragma once

// A conformal-map system written apart from the library's: per triangle the complex equation
// sum_k (q_{k+2} - q_{k+1}) z_k = 0 over the triangle's isometric 2D frame q, divided by the square
// root of its doubled area, with the given pins fixed; assembled straight into the normal equations
// (Eigen sums duplicates). Used to check the library's result against other solvers and to time the
// solvers on the library's kind of matrix.

#include <Eigen/SparseCore>
#include <cmath>
#include <complex>
#include <map>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"

namespace paramtest {

struct ConformalSystem {
  Eigen::SparseMatrix<double> normal;  // 2F x 2F, lower and upper parts
  Eigen::VectorXd rhs;                 // 2F
  std::vector<unsigned> freePoints;    // UV point of each free variable, ascending
};

// pins: UV point -> its fixed UV.
inline ConformalSystem conformalSystem(const orb::uv::UVMesh& mesh, const orb::uv::Chart& chart,
                                       unsigned unit,
                                       const std::map<unsigned, orb::math::Vec2<double>>& pins) {
  using C = std::complex<double>;
  ConformalSystem s;
  std::map<unsigned, int> number;
  for (unsigned uv : chart.uvPoints)
    if (!pins.count(uv)) {
      number[uv] = int(s.freePoints.size());
      s.freePoints.push_back(uv);
    }
  const int F = int(s.freePoints.size());
  std::vector<Eigen::Triplet<double>> entries;
  s.rhs = Eigen::VectorXd::Zero(2 * F);
  for (unsigned t : chart.triangles) {
    // Isometric frame of the 3D triangle: corner 0 at 0, corner 1 on the real axis.
    const auto& a = mesh.point(mesh.triangle(t).x);
    const auto& b = mesh.point(mesh.triangle(t).y);
    const auto& c = mesh.point(mesh.triangle(t).z);
    const double e1x = double(b.x) - a.x, e1y = double(b.y) - a.y, e1z = double(b.z) - a.z;
    const double e2x = double(c.x) - a.x, e2y = double(c.y) - a.y, e2z = double(c.z) - a.z;
    const double l1 = std::sqrt(e1x * e1x + e1y * e1y + e1z * e1z);
    const double along = (e1x * e2x + e1y * e2y + e1z * e2z) / l1;
    const double cx = e1y * e2z - e1z * e2y, cy = e1z * e2x - e1x * e2z, cz = e1x * e2y - e1y * e2x;
    const double twiceArea = std::sqrt(cx * cx + cy * cy + cz * cz);
    const C q[3] = {C(0, 0), C(l1, 0), C(along, twiceArea / l1)};
    const double w = 1.0 / std::sqrt(twiceArea);
    // Row r of the complex equation: sum_k W_k z_k = 0 with W_k = (q_{k+2} - q_{k+1}) w.
    C W[3];
    int col[3];
    C fixed(0, 0);
    for (int k = 0; k < 3; ++k) {
      W[k] = (q[(k + 2) % 3] - q[(k + 1) % 3]) * w;
      const unsigned uv = mesh.edgeUVPoint(3 * t + unsigned(k), unit);
      auto pin = pins.find(uv);
      if (pin != pins.end()) {
        col[k] = -1;
        fixed += W[k] * C(pin->second.x, pin->second.y);
      } else {
        col[k] = number.at(uv);
      }
    }
    // Real unknowns (u_c, v_c): W z = (Wr u - Wi v) + i (Wi u + Wr v). Rows: real part, imaginary part.
    // Normal equations: for each pair of free corners (j, k) add J_j^T J_k, and -J_j^T fixed to rhs.
    for (int j = 0; j < 3; ++j) {
      if (col[j] < 0) continue;
      const double aj[2][2] = {{W[j].real(), -W[j].imag()}, {W[j].imag(), W[j].real()}};  // rows x (u, v)
      for (int k = 0; k < 3; ++k) {
        if (col[k] < 0) continue;
        const double ak[2][2] = {{W[k].real(), -W[k].imag()}, {W[k].imag(), W[k].real()}};
        for (int r = 0; r < 2; ++r)
          for (int cc = 0; cc < 2; ++cc) {
            const double v = aj[0][r] * ak[0][cc] + aj[1][r] * ak[1][cc];
            if (v != 0.0) entries.emplace_back(col[j] + r * F, col[k] + cc * F, v);
          }
      }
      s.rhs[col[j]] -= aj[0][0] * fixed.real() + aj[1][0] * fixed.imag();
      s.rhs[col[j] + F] -= aj[0][1] * fixed.real() + aj[1][1] * fixed.imag();
    }
  }
  s.normal.resize(2 * F, 2 * F);
  s.normal.setFromTriplets(entries.begin(), entries.end());
  return s;
}

}  // namespace paramtest
