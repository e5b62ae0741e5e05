#include "orbuv/parametrization/LSCMParametrization.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/parametrization/SparseAssembly.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "parametrization/NestedDissection.h"
#include "parametrization/SparseSolver.h"
#include "parametrization/TexCoordSharing.h"

namespace orb::uv {

namespace {

using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Vec3d = orb::math::Vec3<double>;
using Vec3u = orb::math::Vec3<unsigned>;
using Reporter = UnwrapProgressReporter;

// Bound of the corner cosine, so that the local frame of a sliver stays a triangle.
constexpr double kCosineLimit = 0.99999999;
// A triangle whose doubled area is below this fraction of the sum of its squared edge lengths counts
// as having no area. Relative, so that the outcome does not depend on the model's units.
constexpr double kMinRelativeArea = 1e-8;
// Weight of a triangle without area, times the square root of the sum of its squared edge lengths:
// a tenth of the weight that a triangle at the area limit gets.
constexpr double kFlatTriangleWeight = 1000.0;
// Pins whose UVs are closer than this (squared, 2^-46) count as coincident and are moved apart.
constexpr float kCoincidentPinDistance2 = 1.4210855e-14f;
// Distance from the diagonal u = v below which a UV point counts as on it.
constexpr float kDiagonalTolerance = 1e-5f;
// A chart with more UV points than this can be tested for a layout collapsed onto the diagonal.
constexpr std::size_t kDegeneracyTestMinPoints = 7;
// Regularisation of the normal equations, relative to their mean diagonal: tiny when two pins at
// different places fix the similarity freedom (it must not pull the free UVs toward the first pin),
// larger when fewer pins leave rotation and scale free.
constexpr double kRegularisationTwoPins = 1e-12;
constexpr double kRegularisationFewPins = 1e-8;
// Refinement steps of the regularised solve at most, and the relative size of a correction below
// which the solution counts as converged (far below float precision of the UVs).
constexpr int kMaxRefinements = 10;
constexpr double kRefinementTolerance = 1e-10;

// Twice the area of the triangle against the sum of its squared edge lengths (3D, double).
bool triangleHasArea(const IUVMesh& mesh, unsigned triangle) {
  const Vec3u& t = mesh.triangle(triangle);
  const Vec3d p0(mesh.point(t.x)), p1(mesh.point(t.y)), p2(mesh.point(t.z));
  const Vec3d e1 = p1 - p0, e2 = p2 - p0, e3 = p2 - p1;
  const double twiceArea = e1.cross(e2).length();
  const double edges2 = e1.dot(e1) + e2.dot(e2) + e3.dot(e3);
  return twiceArea > kMinRelativeArea * edges2;  // false for NaN and for a point-like triangle
}

bool anyCornerHasArea(const IUVMesh& mesh, unsigned uv, unsigned unit) {
  for (auto it = mesh.uvPointIterator(uv, unit); !it.stop(); ++it)
    if (triangleHasArea(mesh, IUVMesh::triangleFromEdge(*it))) return true;
  return false;
}

// Writes the UV at every corner's texture coordinate.
void placeUVPoint(IUVMesh& mesh, unsigned uv, const Vec2f& position, unsigned unit) {
  for (auto it = mesh.uvPointIterator(uv, unit); !it.stop(); ++it) {
    const unsigned tc = mesh.edgeStartTexCoordId(*it, unit);
    if (mesh.isValidTexCoord(tc, unit)) mesh.setTexCoord(tc, position, unit);
  }
}

// The chart's triangles and UV points are ids the mesh knows, and every corner's UV point is one of
// the chart's. slots receives, per corner, the position of its UV point in the sorted points.
bool mapChartCorners(const IUVMesh& mesh, const Chart& chart, unsigned unit,
                     const std::vector<unsigned>& points, std::vector<unsigned>& slots) {
  if (!mesh.hasUVPointToPointMap()) return false;
  const unsigned maxUv = mesh.maxUVPointId();
  if (maxUv == kInvalidId || points.back() > maxUv) return false;
  for (unsigned uv : points)
    if (!mesh.isValidPoint(mesh.getPointOfUVPoint(uv))) return false;
  for (unsigned uv : chart.pinnedUVPoints)
    if (uv > maxUv || !mesh.isValidPoint(mesh.getPointOfUVPoint(uv))) return false;
  slots.resize(3 * chart.triangles.size());
  for (std::size_t i = 0; i < chart.triangles.size(); ++i) {
    const unsigned t = chart.triangles[i];
    if (!mesh.isValidTriangle(t)) return false;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = mesh.edgeUVPoint(3 * t + k, unit);
      const auto at = std::lower_bound(points.begin(), points.end(), uv);
      if (at == points.end() || *at != uv) return false;
      slots[3 * i + k] = static_cast<unsigned>(at - points.begin());
    }
  }
  return true;
}

// A unit without texture coordinates gets them: one (0, 0) per UV point, so that UV points of one
// mesh point on different sides of a seam never share a coordinate.
void createTexCoordsPerUVPoint(IUVMesh& mesh, unsigned unit) {
  mesh.createTexCoordIndices(unit);
  const unsigned maxUv = mesh.maxUVPointId();
  std::vector<unsigned> coordOf(maxUv == kInvalidId ? 0 : std::size_t(maxUv) + 1, kInvalidId);
  for (auto it = mesh.triangleStart(); it.valid(); ++it) {
    const unsigned t = *it;
    unsigned ids[3];
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = mesh.edgeUVPoint(3 * t + k, unit);
      if (uv < coordOf.size()) {
        if (coordOf[uv] == kInvalidId) coordOf[uv] = mesh.addTexCoord(Vec2f(0.0f, 0.0f), unit);
        ids[k] = coordOf[uv];
      } else {
        ids[k] = mesh.addTexCoord(Vec2f(0.0f, 0.0f), unit);
      }
    }
    mesh.setTexCoordIndices(t, Vec3u(ids[0], ids[1], ids[2]), unit, false);
  }
}

// Gives every corner of the chart's UV points a texture coordinate that no other UV point of the same
// mesh point uses: a corner without a valid coordinate, or with one shared across a seam, moves to a
// new coordinate of its UV point (at the UV point's current position).
void ensureOwnTexCoords(IUVMesh& mesh, const std::vector<unsigned>& points, unsigned unit) {
  std::vector<unsigned> others;
  for (unsigned uv : points) {
    const unsigned p = mesh.getPointOfUVPoint(uv);
    others.clear();
    bool suspect = false;
    for (unsigned k : mesh.backRefs(p)) {
      const unsigned tc = mesh.edgeStartTexCoordId(k, unit);
      if (mesh.edgeUVPoint(k, unit) != uv)
        others.push_back(tc);
      else if (!mesh.isValidTexCoord(tc, unit))
        suspect = true;
    }
    if (!suspect && others.empty()) continue;
    auto shared = [&](unsigned tc) {
      return !mesh.isValidTexCoord(tc, unit) || std::find(others.begin(), others.end(), tc) != others.end();
    };
    // The UV point's position: its first corner with a coordinate of its own, else any valid one.
    Vec2f position(0.0f, 0.0f);
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass)
      for (unsigned k : mesh.backRefs(p)) {
        const unsigned tc = mesh.edgeStartTexCoordId(k, unit);
        if (mesh.edgeUVPoint(k, unit) != uv || !mesh.isValidTexCoord(tc, unit)) continue;
        if (pass == 0 && shared(tc)) continue;
        position = mesh.texCoord(tc, unit);
        found = true;
        break;
      }
    unsigned own = kInvalidId;
    for (unsigned k : mesh.backRefs(p)) {
      if (mesh.edgeUVPoint(k, unit) != uv || !shared(mesh.edgeStartTexCoordId(k, unit))) continue;
      if (own == kInvalidId) own = mesh.addTexCoord(position, unit);
      Vec3u ids = mesh.texCoordTriIndices(k / 3, unit);
      ids[k % 3] = own;
      mesh.setTexCoordIndices(k / 3, ids, unit, false);
    }
  }
}

// Two pins at different 3D places fix the similarity freedom of the system.
bool pinsFixSimilarity(const IUVMesh& mesh, const std::set<unsigned>& pins) {
  if (pins.size() < 2) return false;
  const orb::math::Vec3<float>& first = mesh.getPointPositionOfUVPoint(*pins.begin());
  for (unsigned pin : pins)
    if (!(mesh.getPointPositionOfUVPoint(pin) == first)) return true;
  return false;
}

}  // namespace

LSCMParametrization::LSCMParametrization() : solver(std::make_unique<detail::CachedCholeskyC>()) {}

LSCMParametrization::LSCMParametrization(const LSCMParametrization& other)
    : ChartParametrizationStrategy(other),
      pinAtOriginalPosition(other.pinAtOriginalPosition),
      solver(std::make_unique<detail::CachedCholeskyC>()) {}

LSCMParametrization::~LSCMParametrization() {
  try {
    releaseGeodesicDistances();
  } catch (...) {
    // Deleting an array does not throw; nothing is left to undo if it does.
  }
}

std::shared_ptr<ChartParametrizationStrategy> LSCMParametrization::clone() const {
  return std::make_shared<LSCMParametrization>(*this);
}

void LSCMParametrization::releaseGeodesicDistances() {
  if (ownsGeodesicDistances && mesh) mesh->deleteGeodesicDistances(textureUnit);
  ownsGeodesicDistances = false;
}

void LSCMParametrization::acquireGeodesicDistances() {
  if (mesh && textureUnit < kNumTextureUnits && !mesh->hasGeodesicDistances(textureUnit))
    ownsGeodesicDistances = mesh->createGeodesicDistances(textureUnit);
}

void LSCMParametrization::setRawMesh(std::shared_ptr<IUVMesh> m) {
  releaseGeodesicDistances();
  texCoordsSeparated = false;
  ChartParametrizationStrategy::setRawMesh(std::move(m));
  acquireGeodesicDistances();
}

void LSCMParametrization::setTextureUnit(unsigned unit) {
  releaseGeodesicDistances();
  texCoordsSeparated = false;
  ChartParametrizationStrategy::setTextureUnit(unit);
  acquireGeodesicDistances();
}

void LSCMParametrization::setPinAtOriginalPosition(bool on) { pinAtOriginalPosition = on; }

std::uint64_t LSCMParametrization::getNumStepsEstimate(std::shared_ptr<IUVMesh>) { return 3; }

void LSCMParametrization::ensurePinOnValidTriangle(unsigned pin, std::set<unsigned>& pins) {
  pins.insert(pin);
  if (!mesh || textureUnit >= kNumTextureUnits || !mesh->hasUVTriangles(textureUnit)) return;
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  if (anyCornerHasArea(m, pin, unit)) return;
  for (auto it = m.uvPointIterator(pin, unit); !it.stop(); ++it) {
    const unsigned d = m.edgeUVPoint(IUVMesh::nextEdge(*it), unit);
    if (d == kInvalidId || pins.count(d) || !anyCornerHasArea(m, d, unit)) continue;
    pins.insert(d);
    if (!m.hasPinnedUVPoints(unit) && m.hasTexCoords(unit)) {
      const unsigned from = m.edgeStartTexCoordId(*it, unit);
      if (m.isValidTexCoord(from, unit)) placeUVPoint(m, d, m.texCoord(from, unit), unit);
    }
    return;
  }
}

unsigned LSCMParametrization::apply(std::shared_ptr<Chart> chart,
                                    std::shared_ptr<UnwrapProgressReporter> reporter) {
  resultFlags = 0;
  Reporter::setRange(reporter, static_cast<unsigned>(getNumStepsEstimate(mesh)));
  if (!chart || chart->triangles.empty() || chart->uvPoints.empty()) {
    Reporter::endProgress(reporter);
    return 0;
  }
  if (!mesh || textureUnit >= kNumTextureUnits || !mesh->hasUVTriangles(textureUnit)) {
    Reporter::endProgress(reporter);
    return kNoUVTriangles;
  }
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;

  // The chart's UV points in ascending id, and per corner the position of its UV point among them.
  const std::vector<unsigned> points(chart->uvPoints.begin(), chart->uvPoints.end());
  std::vector<unsigned> cornerSlots;
  if (!mapChartCorners(m, *chart, unit, points, cornerSlots)) {
    Reporter::endProgress(reporter);
    return kFailedSolve;
  }

  // Texture coordinates that each UV point owns: none shared with another mesh point (checked over
  // the unit once per mesh and unit given), then none shared with another UV point of its own.
  if (!m.hasTexCoords(unit)) {
    createTexCoordsPerUVPoint(m, unit);
    texCoordsSeparated = true;
  } else if (!texCoordsSeparated) {
    detail::separateTexCoordsOfPoints(m, unit);
    texCoordsSeparated = true;
  }
  ensureOwnTexCoords(m, points, unit);

  // Pins.
  std::set<unsigned> pins(chart->pinnedUVPoints);
  if (chart->pinnedUVPoints.size() < 2) {
    unsigned pin1 = points.front();
    unsigned pin2 = kInvalidId;
    if (!m.hasGeodesicDistances(unit) && m.createGeodesicDistances(unit)) ownsGeodesicDistances = true;
    if (m.hasGeodesicDistances(unit)) {
      findPinVertices(mesh, chart, pin1, pin2, unit);
    } else {
      pin2 = points.back();
    }
    // A search that named no UV point of the chart falls back to the chart's first and last ones.
    if (!chart->uvPoints.count(pin1)) pin1 = points.front();
    if (!chart->uvPoints.count(pin2)) pin2 = pin1 == points.front() ? points.back() : points.front();
    pins.insert(pin1);
    pins.insert(pin2);
    if (!pinAtOriginalPosition) {
      const Vec2f d = m.getUVPointTexCoord(pin1, unit) - m.getUVPointTexCoord(pin2, unit);
      const float distance2 = d.x * d.x + d.y * d.y;
      if (!m.hasPinnedUVPoints(unit) || distance2 <= kCoincidentPinDistance2) {
        placeUVPoint(m, pin1, Vec2f(0.0f, 0.0f), unit);
        placeUVPoint(m, pin2, Vec2f(1.0f, 1.0f), unit);
      }
    }
    ensurePinOnValidTriangle(pin1, pins);
    ensurePinOnValidTriangle(pin2, pins);
  }
  if (!Reporter::incProgress(reporter, 1)) return kCancelled;

  // Free UV points, numbered in ascending id; -1 marks a pin.
  std::vector<int> number(points.size(), -1);
  int numFree = 0;
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!pins.count(points[i])) number[i] = numFree++;
  if (numFree == 0) {
    if (chart->pinnedUVPoints.empty())
      for (unsigned uv : points) m.setUVPointTexCoord(uv, Vec2f(0.0f, 0.0f), unit);
    Reporter::endProgress(reporter);
    return kNoFreePoint;
  }
  // The unknowns are renumbered into a fill-reducing elimination order (the solution does not
  // depend on the numbering).
  {
    std::vector<int> cornerUnknowns(cornerSlots.size());
    for (std::size_t k = 0; k < cornerSlots.size(); ++k) cornerUnknowns[k] = number[cornerSlots[k]];
    std::vector<std::array<double, 3>> positions(static_cast<std::size_t>(numFree));
    for (std::size_t i = 0; i < points.size(); ++i)
      if (number[i] >= 0) {
        const auto& p = m.getPointPositionOfUVPoint(points[i]);
        positions[std::size_t(number[i])] = {double(p.x), double(p.y), double(p.z)};
      }
    const std::vector<int> rank = detail::eliminationRanks(cornerUnknowns, std::move(positions));
    for (int& c : number)
      if (c >= 0) c = rank[std::size_t(c)];
  }

  const std::size_t numTriangles = chart->triangles.size();
  const int T = static_cast<int>(numTriangles);
  const int F = numFree;
  // The system solves for offsets from the first pin's UV, so that the regularisation pulls toward
  // that pin rather than toward the origin of the UV plane.
  const Vec2f originF = m.getUVPointTexCoord(*pins.begin(), unit);
  const double ou = originF.x, ov = originF.y;

  std::vector<float> solved;
  try {
    // Assembly of the real system: row t is the real part, row T + t the imaginary part of triangle
    // t's equation; column c the u, column F + c the v offset of free point c. Its matrix has the form
    // [[N, -Q], [Q, N]], the real form of the complex matrix N + iQ, so only the two blocks of the
    // first column are gathered, and the system is solved in complex form: the same solution with a
    // factorisation of half the size.
    std::vector<Triplet> triplets;
    triplets.reserve(6 * numTriangles);
    TripletIndex index;
    index.reserve(12);
    detail::VectorC b = detail::VectorC::Zero(Eigen::Index(T));
    for (int t = 0; t < T; ++t) {
      const Vec3u& tri = m.triangle(chart->triangles[std::size_t(t)]);
      const Vec3d p0(m.point(tri.x)), p1(m.point(tri.y)), p2(m.point(tri.z));
      const double l1 = (p0 - p1).length(), l2 = (p0 - p2).length();
      double ca = (p0 - p2).dot(p0 - p1) / (l1 * l2);
      // A zero-length edge gives 0/0: such a corner counts as fully open.
      if (std::isnan(ca)) ca = -kCosineLimit;
      ca = std::clamp(ca, -kCosineLimit, kCosineLimit);
      const double theta = std::acos(ca);
      const Vec2d q[3] = {Vec2d(0.0, 0.0), Vec2d(l1, 0.0), Vec2d(l2 * std::cos(theta), l2 * std::sin(theta))};
      const double twiceArea = q[0].x * q[1].y - q[1].x * q[0].y + q[1].x * q[2].y - q[2].x * q[1].y +
                               q[2].x * q[0].y - q[0].x * q[2].y;
      const Vec2d e3 = q[2] - q[1];
      const double edges2 = l1 * l1 + l2 * l2 + e3.dot(e3);
      double w = 0.0;  // a triangle shrunk to a point adds nothing
      if (twiceArea > 0.0 && twiceArea >= kMinRelativeArea * edges2)
        w = 1.0 / std::sqrt(twiceArea);
      else if (edges2 > 0.0)
        w = kFlatTriangleWeight / std::sqrt(edges2);

      for (int k = 0; k < 3; ++k) {
        const Vec2d& a = q[(k + 1) % 3];
        const Vec2d& c = q[(k + 2) % 3];
        const double N = (c.x - a.x) * w;
        const double Q = (c.y - a.y) * w;
        const unsigned slot = cornerSlots[3 * std::size_t(t) + std::size_t(k)];
        const int n = number[slot];
        if (n >= 0) {
          addTriplet(triplets, index, t, n, N);      // (t, c) and (T + t, F + c)
          addTriplet(triplets, index, T + t, n, Q);  // (T + t, c) and, negated, (t, F + c)
        } else {
          const Vec2f& uvPin = m.getUVPointTexCoord(points[slot], unit);
          const double u = double(uvPin.x) - ou, v = double(uvPin.y) - ov;
          b[t] += detail::Complex(v * Q - u * N, -Q * u - v * N);
        }
      }
      // Rows of different triangles never meet, so duplicates are only looked for within one.
      index.clear();
    }
    if (!Reporter::incProgress(reporter, 1)) return kCancelled;

    std::vector<Eigen::Triplet<detail::Complex>> entries;
    entries.reserve(triplets.size());
    for (const Triplet& e : triplets)
      entries.emplace_back(e.r < T ? e.r : e.r - T, e.c,
                           e.r < T ? detail::Complex(e.v, 0.0) : detail::Complex(0.0, e.v));
    std::vector<Triplet>().swap(triplets);
    detail::SparseMatrixC A(static_cast<Eigen::Index>(T), static_cast<Eigen::Index>(F));
    A.setFromTriplets(entries.begin(), entries.end());
    std::vector<Eigen::Triplet<detail::Complex>>().swap(entries);
    const detail::SparseMatrixC Ah = A.adjoint();
    detail::SparseMatrixC M = Ah * A;
    const detail::VectorC rhs = Ah * b;
    A = detail::SparseMatrixC();

    // The regularisation on the diagonal (its u and v entries in real form).
    const Eigen::Index n = M.rows();
    double meanDiagonal = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) meanDiagonal += M.coeff(i, i).real();
    meanDiagonal /= double(n);
    if (!(meanDiagonal > 0.0) || !std::isfinite(meanDiagonal)) meanDiagonal = 1.0;
    const double epsilon =
        (pinsFixSimilarity(m, pins) ? kRegularisationTwoPins : kRegularisationFewPins) * meanDiagonal;
    for (Eigen::Index i = 0; i < n; ++i) M.coeffRef(i, i) += epsilon;
    M.makeCompressed();

    detail::VectorC x;
    bool ok = solver->factorize(M) && solver->solve(rhs, x);
    // Iterative refinement against the system without the regularisation: it removes what epsilon
    // took from the well-determined but soft directions (which large charts have), while the
    // directions that the pins leave free get no residual and stay where epsilon put them.
    for (int step = 0; ok && step < kMaxRefinements; ++step) {
      const detail::VectorC residual = rhs - M * x + epsilon * x;
      detail::VectorC dx;
      ok = solver->solve(residual, dx);
      if (!ok) break;
      x += dx;
      const double size = std::max(1.0, x.cwiseAbs().maxCoeff());
      if (!(dx.cwiseAbs().maxCoeff() > kRefinementTolerance * size)) break;
    }
    if (ok) {
      solved.resize(std::size_t(2) * std::size_t(F));
      for (int c = 0; c < F && ok; ++c) {
        const float u = static_cast<float>(x[c].real() + ou);
        const float v = static_cast<float>(x[c].imag() + ov);
        ok = std::isfinite(u) && std::isfinite(v);
        solved[2 * std::size_t(c)] = u;
        solved[2 * std::size_t(c) + 1] = v;
      }
    }
    if (!ok) {
      Reporter::endProgress(reporter);
      resultFlags |= kFailedSolve;
      return resultFlags;
    }
  } catch (...) {
    Reporter::endProgress(reporter);
    resultFlags |= kFailedSolve;
    return resultFlags;
  }
  if (!Reporter::incProgress(reporter, 1)) return kCancelled;

  for (std::size_t i = 0; i < points.size(); ++i) {
    const int c = number[i];
    if (c >= 0)
      m.setUVPointTexCoord(points[i], Vec2f(solved[2 * std::size_t(c)], solved[2 * std::size_t(c) + 1]),
                           unit);
  }

  // A layout collapsed onto the diagonal u = v (only tested where the pins were chosen here).
  if (chart->pinnedUVPoints.empty() && pins.size() + std::size_t(F) > kDegeneracyTestMinPoints) {
    bool onDiagonal = true;
    for (unsigned uv : points) {
      const Vec2f& p = m.getUVPointTexCoord(uv, unit);
      if (!(std::fabs(p.x - p.y) < kDiagonalTolerance)) {
        onDiagonal = false;
        break;
      }
    }
    if (onDiagonal) resultFlags |= kDegenerate;
  }

  Reporter::endProgress(reporter);
  return resultFlags;
}

}  // namespace orb::uv
