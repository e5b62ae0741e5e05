#include "polykit/UVChartAlignmentOperator.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "polykit/Ids.h"
#include "polykit/RawMesh.h"

namespace orb::geometry {

namespace {

using Vec3d = Eigen::Vector3d;
using Vec2d = Eigen::Vector2d;

// The two largest eigenvalues of the covariance closer than this (relative to the largest) give no
// principal direction: the surface spreads alike in every direction of a plane.
constexpr double kIsotropy = 1e-3;
// Below these fractions of the chart's UV scale the UV image of a direction counts as vanished:
// for the chart's own direction, and for a direction common to several charts.
constexpr double kMinOwnImage = 1e-6;
constexpr double kMinCommonImage = 0.05;

Vec3d position(const RawMesh& mesh, unsigned p) {
  const Vec3f& v = mesh.point(p);
  return {v.x, v.y, v.z};
}

// The valid triangles of a list, each once, ascending.
std::vector<unsigned> validTriangles(const RawMesh& mesh, const std::vector<unsigned>& triangles) {
  std::vector<unsigned> out;
  out.reserve(triangles.size());
  for (unsigned t : triangles)
    if (t < mesh.triangleSlots() && mesh.isValidTriangle(t)) out.push_back(t);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Area-weighted first and second moments of a surface, about its first point (so that far-off
// coordinates lose no precision).
class SurfaceMoments {
 public:
  void add(const RawMesh& mesh, unsigned t) {
    const Vec3u& tri = mesh.triangle(t);
    Vec3d a = position(mesh, tri.x), b = position(mesh, tri.y), c = position(mesh, tri.z);
    if (!a.allFinite() || !b.allFinite() || !c.allFinite()) {
      m_finite = false;
      return;
    }
    if (!m_haveOrigin) {
      m_origin = a;
      m_haveOrigin = true;
    }
    a -= m_origin;
    b -= m_origin;
    c -= m_origin;
    const double area = 0.5 * (b - a).cross(c - a).norm();
    if (!(area > 0.0)) return;
    const Vec3d s = a + b + c;
    m_area += area;
    m_first += (area / 3.0) * s;
    // The integral of x x^T over a triangle: area / 12 (a a^T + b b^T + c c^T + s s^T).
    m_second +=
        (area / 12.0) * (a * a.transpose() + b * b.transpose() + c * c.transpose() + s * s.transpose());
  }

  // The unit eigenvector of the largest eigenvalue of the covariance; zero when the surface has no
  // area or no single direction of largest spread. False when an input or the solve was not finite.
  bool principalDirection(Vec3d& direction) const {
    direction.setZero();
    if (!m_finite) return false;
    if (!(m_area > 0.0) || !std::isfinite(m_area)) return std::isfinite(m_area);
    const Vec3d mean = m_first / m_area;
    const Eigen::Matrix3d covariance = m_second / m_area - mean * mean.transpose();
    if (!covariance.allFinite()) return false;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    if (solver.info() != Eigen::Success) return false;
    const Vec3d& values = solver.eigenvalues();  // ascending
    if (!(values(2) > 0.0) || values(2) - values(1) <= kIsotropy * values(2)) return true;
    direction = solver.eigenvectors().col(2).normalized();
    if (direction.allFinite()) return true;
    direction.setZero();
    return false;
  }

 private:
  bool m_finite = true;
  bool m_haveOrigin = false;
  Vec3d m_origin = Vec3d::Zero();
  double m_area = 0.0;
  Vec3d m_first = Vec3d::Zero();
  Eigen::Matrix3d m_second = Eigen::Matrix3d::Zero();
};

// The UV image of a 3D direction over triangles (3D-area-weighted sum of each triangle's Jacobian
// applied to it), with the 3D and UV areas and the UV-area-weighted centroid sum. Triangles without
// texture coordinates or degenerate in 3D are passed over.
struct UVImage {
  Vec2d image = Vec2d::Zero();
  double area3D = 0.0;
  double areaUV = 0.0;
  Vec2d centroidSum = Vec2d::Zero();
  bool finite = true;

  void add(const RawMesh& mesh, unsigned t, unsigned unit, const Vec3d& direction) {
    const Vec3u& ids = mesh.texCoordTriIndices(t, unit);
    Vec2d uv[3];
    for (unsigned k = 0; k < 3; ++k) {
      if (!mesh.isValidTexCoord(ids[k], unit)) return;
      const Vec2f& q = mesh.texCoord(ids[k], unit);
      uv[k] = Vec2d(q.x, q.y);
    }
    const Vec3u& tri = mesh.triangle(t);
    const Vec3d a = position(mesh, tri.x);
    const Vec3d e1 = position(mesh, tri.y) - a, e2 = position(mesh, tri.z) - a;
    const Vec2d f1 = uv[1] - uv[0], f2 = uv[2] - uv[0];
    if (!e1.allFinite() || !e2.allFinite() || !f1.allFinite() || !f2.allFinite() || !uv[0].allFinite()) {
      finite = false;
      return;
    }
    // The direction's part in the triangle's plane as alpha e1 + beta e2, mapped to alpha f1 + beta f2.
    const double g11 = e1.dot(e1), g12 = e1.dot(e2), g22 = e2.dot(e2);
    const double det = g11 * g22 - g12 * g12;
    if (!(det > 0.0)) return;
    const double r1 = e1.dot(direction), r2 = e2.dot(direction);
    const double alpha = (g22 * r1 - g12 * r2) / det, beta = (g11 * r2 - g12 * r1) / det;
    const double area = 0.5 * std::sqrt(det);
    image += area * (alpha * f1 + beta * f2);
    area3D += area;
    const double uvArea = 0.5 * std::abs(f1.x() * f2.y() - f1.y() * f2.x());
    areaUV += uvArea;
    centroidSum += (uvArea / 3.0) * (uv[0] + uv[1] + uv[2]);
  }
};

// Gives the direction the sense that callers share: its component of largest magnitude positive.
void makeCanonical(Vec3d& direction) {
  Eigen::Index largest = 0;
  direction.cwiseAbs().maxCoeff(&largest);
  if (direction(largest) < 0.0) direction = -direction;
}

// Gives the direction the sense whose UV image over the triangles points into v >= 0 (first by v,
// then by u); the canonical sense when the unit has no texture coordinates.
template <class ForEachTriangle>
void orientByUV(const RawMesh& mesh, unsigned unit, Vec3d& direction, ForEachTriangle forEach) {
  makeCanonical(direction);
  if (!mesh.hasTexCoords(unit) || direction.isZero(0.0)) return;
  UVImage image;
  forEach([&](unsigned t) { image.add(mesh, t, unit, direction); });
  if (!image.finite) return;
  const Vec2d& w = image.image;
  if (w.y() < 0.0 || (w.y() == 0.0 && w.x() < 0.0)) direction = -direction;
}

orb::math::Vec3<float> toFloat(const Vec3d& v) { return {float(v.x()), float(v.y()), float(v.z())}; }

// The principal direction of the triangles that forEach visits, in the sense asked for; the zero
// vector on failure (false).
template <class ForEachTriangle>
bool principalDirectionOf(const RawMesh& mesh, unsigned unit, bool canonicalSense, ForEachTriangle forEach,
                          orb::math::Vec3<float>& out) {
  SurfaceMoments moments;
  forEach([&](unsigned t) { moments.add(mesh, t); });
  Vec3d direction;
  const bool ok = moments.principalDirection(direction);
  if (ok && canonicalSense)
    makeCanonical(direction);
  else if (ok)
    orientByUV(mesh, unit, direction, forEach);
  out = toFloat(direction);
  return ok;
}

}  // namespace

bool UVChartAlignmentOperator::computeChartPrincipleDirection(
    RawMesh& mesh, std::map<unsigned, orb::math::Vec3<float>>& directions, BitField fixedCharts,
    unsigned unit, bool canonicalSense) {
  directions[0] = orb::math::Vec3<float>(0.0f, 0.0f, 0.0f);
  if (unit >= kNumTextureUnits) return false;
  const bool byChart = mesh.hasChartIdxArray(unit);
  auto forEachCounted = [&](auto&& visit) {
    for (unsigned t : mesh.triangles())
      if (!byChart || !fixedCharts.test(mesh.getChartIdx(t, unit))) visit(t);
  };
  return principalDirectionOf(mesh, unit, canonicalSense, forEachCounted, directions[0]);
}

bool UVChartAlignmentOperator::computeChartPrincipleDirection(RawMesh& mesh, std::vector<unsigned>& triangles,
                                                              orb::math::Vec3<float>& direction,
                                                              unsigned unit, bool canonicalSense) {
  direction = orb::math::Vec3<float>(0.0f, 0.0f, 0.0f);
  if (unit >= kNumTextureUnits) return false;
  const std::vector<unsigned> listed = validTriangles(mesh, triangles);
  auto forEachListed = [&](auto&& visit) {
    for (unsigned t : listed) visit(t);
  };
  return principalDirectionOf(mesh, unit, canonicalSense, forEachListed, direction);
}

bool UVChartAlignmentOperator::alignUVChartsToPrincipleDirections(RawMesh& mesh,
                                                                  std::vector<unsigned>& triangles,
                                                                  orb::math::Vec3<float> direction,
                                                                  unsigned unit, bool commonDirection) {
  if (unit >= kNumTextureUnits || !mesh.hasTexCoords(unit)) return false;
  const Vec3d d(direction.x, direction.y, direction.z);
  if (!d.allFinite()) return false;
  const double length = d.norm();
  if (!(length > 0.0)) return true;

  UVImage image;
  const std::vector<unsigned> listed = validTriangles(mesh, triangles);
  for (unsigned t : listed) image.add(mesh, t, unit, d);
  if (!image.finite) return false;
  if (!(image.areaUV > 0.0) || !(image.area3D > 0.0)) return true;
  const double scale = std::sqrt(image.areaUV / image.area3D);
  const Vec2d w = image.image / image.area3D;
  const double minImage = (commonDirection ? kMinCommonImage : kMinOwnImage) * scale * length;
  const double wLength = w.norm();
  if (!std::isfinite(wLength) || !(wLength > minImage)) return true;

  // The rotation that takes the image's unit vector u to (0, 1): [[u.y, -u.x], [u.x, u.y]].
  const Vec2d u = w / wLength;
  const Vec2d centre = image.centroidSum / image.areaUV;

  // Every texture coordinate of the chart once, whatever number of corners share it.
  std::vector<unsigned> ids;
  ids.reserve(3 * listed.size());
  for (unsigned t : listed) {
    const Vec3u& corner = mesh.texCoordTriIndices(t, unit);
    for (unsigned k = 0; k < 3; ++k)
      if (mesh.isValidTexCoord(corner[k], unit)) ids.push_back(corner[k]);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (unsigned id : ids) {
    Vec2f& q = mesh.texCoord(id, unit);
    const Vec2d p = Vec2d(q.x, q.y) - centre;
    q = Vec2f(float(centre.x() + u.y() * p.x() - u.x() * p.y()),
              float(centre.y() + u.x() * p.x() + u.y() * p.y()));
  }
  return true;
}

}  // namespace orb::geometry
