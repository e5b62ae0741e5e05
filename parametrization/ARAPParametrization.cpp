#include "orbuv/parametrization/ARAPParametrization.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/parametrization/SparseAssembly.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "parametrization/NestedDissection.h"
#include "parametrization/SparseSolver.h"
#include "parametrization/TexCoordSharing.h"
#include "tools/ThreadBudget.h"

namespace orb::uv {

namespace {

using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Vec3d = orb::math::Vec3<double>;
using Vec3u = orb::math::Vec3<unsigned>;
using Reporter = UnwrapProgressReporter;
using detail::threadsForStep;

// Edge weights and summed matrix entries at most this large count as zero.
constexpr double kZeroWeight = 1e-12;
// How far the local step opens a UV triangle whose corners coincide.
constexpr double kOpening = 1e-5;
// Directions at most this long count as none (2^-52).
constexpr double kMinDirection = 2.220446049250313e-16;
// The scale is read off the larger of sine and cosine; below this (2^-23) one does not count.
constexpr double kMinSineCosine = 1.1920928955078125e-7;
// Local steps over at least this many triangles run on several threads.
constexpr std::size_t kParallelTriangles = 20000;
constexpr unsigned kMaxThreads = 8;

// Runs body(begin, end) over [0, n) in fixed chunks, on several threads when n is large. Each chunk
// writes only its own elements, so the result does not depend on the number of threads. An
// exception of a chunk is thrown again on the calling thread once all chunks are done (the first
// chunk's first).
template <class Body>
void parallelChunks(std::size_t n, const Body& body) {
  unsigned threads = 1;
  if (n >= kParallelTriangles) threads = std::min(kMaxThreads, threadsForStep(0));
  if (threads <= 1) {
    body(std::size_t(0), n);
    return;
  }
  const std::size_t chunk = (n + threads - 1) / threads;
  std::vector<std::thread> pool;
  pool.reserve(threads);
  std::vector<std::exception_ptr> failures(threads);
  for (unsigned i = 0; i < threads; ++i) {
    const std::size_t begin = std::min(n, i * chunk), end = std::min(n, begin + chunk);
    if (begin < end)
      pool.emplace_back([&body, &failure = failures[i], begin, end] {
        try {
          body(begin, end);
        } catch (...) {
          failure = std::current_exception();
        }
      });
  }
  for (std::thread& t : pool) t.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// The texture coordinate of a corner, read through its UV point when the corner has none.
Vec2d cornerUV(const IUVMesh& mesh, unsigned corner, unsigned unit) {
  const unsigned tc = mesh.edgeStartTexCoordId(corner, unit);
  if (mesh.isValidTexCoord(tc, unit)) return Vec2d(mesh.texCoord(tc, unit));
  return Vec2d(mesh.getUVPointTexCoord(mesh.edgeUVPoint(corner, unit), unit));
}

// Cotangent of the angle between two edge vectors; 0 for a degenerate angle, negative values raised
// to 0.
double cotangent(const Vec3d& e1, const Vec3d& e2) {
  const double cross = e1.cross(e2).length();
  if (!(cross > 0.0)) return 0.0;
  const double c = e1.dot(e2) / cross;
  return c > 0.0 ? c : 0.0;
}

}  // namespace

// Per-chart data of one apply.
struct ARAPParametrization::ChartState {
  // The chart's triangles with valid 2D positions, their positions and the variable of each corner
  // (-1: none).
  std::vector<unsigned> triangles;
  std::vector<std::array<Vec2d, 3>> frames;
  std::vector<std::array<int, 3>> variables;
  // The half-edges of the system, each (position in triangles, corner), in the order of the walk.
  std::vector<std::pair<unsigned, unsigned>> systemEdges;
  std::vector<double> systemWeights;
  // Number of free variables (indices 0 .. F - 1); indices from F on are pinned.
  int numFree = 0;
  // The chart-wide scale, fitted at the first local step.
  double scale = 0.0;
  bool scaleFitted = false;
  std::size_t numChartTriangles = 0;
};

ARAPParametrization::ARAPParametrization() : solver(std::make_unique<detail::CachedCholeskyD>()) {}

ARAPParametrization::ARAPParametrization(const ARAPParametrization& other)
    : ChartParametrizationStrategy(other),
      solver(std::make_unique<detail::CachedCholeskyD>()),
      maximumIterations(other.maximumIterations),
      convergenceEpsilon(other.convergenceEpsilon) {}

ARAPParametrization::~ARAPParametrization() {
  try {
    if (mesh) deleteOwnArrays();
  } catch (...) {
    // Deleting arrays does not throw; nothing is left to undo if it does.
  }
}

std::shared_ptr<ChartParametrizationStrategy> ARAPParametrization::clone() const {
  return std::make_shared<ARAPParametrization>(*this);
}

void ARAPParametrization::createArrays() {
  if (!mesh) return;
  IUVMesh& m = *mesh;
  if (!m.hasTriangle2DPositions() && m.createTriangle2DPositions()) arrayFlags &= ~1u;
  if (!m.hasEdgeWeights() && m.createEdgeWeights()) arrayFlags &= ~2u;
  if (!m.hasTriangle2DRotations() && m.createTriangle2DRotations()) arrayFlags &= ~4u;
  if (!m.hasUVPointMappedIndex() && m.createUVPointMappedIndex()) arrayFlags &= ~8u;
}

void ARAPParametrization::deleteOwnArrays() {
  if (mesh) {
    IUVMesh& m = *mesh;
    if (!(arrayFlags & 1u)) m.deleteTriangle2DPositions();
    if (!(arrayFlags & 2u)) m.deleteEdgeWeights();
    if (!(arrayFlags & 4u)) m.deleteTriangle2DRotations();
    if (!(arrayFlags & 8u)) m.deleteUVPointMappedIndex();
  }
  arrayFlags = 15;
}

void ARAPParametrization::setRawMesh(std::shared_ptr<IUVMesh> m) {
  deleteOwnArrays();
  texCoordsSeparated = false;
  ChartParametrizationStrategy::setRawMesh(std::move(m));
  if (textureUnit != kInvalidId && mesh) createArrays();
}

void ARAPParametrization::setTextureUnit(unsigned unit) {
  deleteOwnArrays();
  texCoordsSeparated = false;
  ChartParametrizationStrategy::setTextureUnit(unit);
  if (mesh) createArrays();
}

void ARAPParametrization::setMaximumIterations(unsigned iterations) { maximumIterations = iterations; }

void ARAPParametrization::setConvergenceEpsilon(double epsilon) { convergenceEpsilon = epsilon; }

std::uint64_t ARAPParametrization::getNumStepsEstimate(std::shared_ptr<IUVMesh>) { return 2; }

unsigned ARAPParametrization::apply(std::shared_ptr<Chart> chart,
                                    std::shared_ptr<UnwrapProgressReporter> reporter) {
  Reporter::setRange(reporter, 2);
  pinnedPoints.clear();
  try {
    return run(chart, reporter);
  } catch (const std::logic_error& e) {
    std::cout << e.what() << std::endl;
  } catch (...) {
    std::cout << "error" << std::endl;
  }
  return kFailed;
}

unsigned ARAPParametrization::run(const std::shared_ptr<Chart>& chart,
                                  const std::shared_ptr<UnwrapProgressReporter>& reporter) {
  // A unit without UV triangles (as after a conformal map that found none) has nothing to improve.
  if (!chart || !mesh || textureUnit >= kNumTextureUnits || !mesh->hasUVTriangles(textureUnit) ||
      !mesh->hasUVPointToPointMap() || !mesh->hasTexCoords(textureUnit))
    return kFailed;
  createArrays();
  IUVMesh& m = *mesh;
  const IUVMesh& cm = m;
  const unsigned unit = textureUnit;
  // Writing a UV point must not move corners of other mesh points (checked over the unit once per
  // mesh and unit given).
  if (!texCoordsSeparated) {
    detail::separateTexCoordsOfPoints(m, unit);
    texCoordsSeparated = true;
  }
  if (!m.hasTriangle2DPositions() || !m.hasEdgeWeights() || !m.hasTriangle2DRotations() ||
      !m.hasUVPointMappedIndex())
    return kFailed;
  const unsigned maxUv = m.maxUVPointId();
  for (unsigned t : chart->triangles)
    if (!m.isValidTriangle(t)) return kFailed;
  for (unsigned uv : chart->uvPoints)
    if (maxUv == kInvalidId || uv > maxUv) return kFailed;
  for (unsigned t : chart->triangles)
    for (unsigned k = 0; k < 3; ++k)
      if (m.edgeUVPoint(3 * t + k, unit) > maxUv) return kFailed;

  // ---- edge weights: the cotangent of the angle opposite each half-edge ----
  for (unsigned t : chart->triangles) {
    const unsigned a = m.edgeUVPoint(3 * t, unit), b = m.edgeUVPoint(3 * t + 1, unit),
                   c = m.edgeUVPoint(3 * t + 2, unit);
    if (a == b || b == c || a == c) continue;  // keeps the weights the array holds (0 unless set)
    const Vec3u& tri = m.triangle(t);
    const Vec3d p[3] = {Vec3d(m.point(tri.x)), Vec3d(m.point(tri.y)), Vec3d(m.point(tri.z))};
    double cot[3];
    for (int k = 0; k < 3; ++k) cot[k] = cotangent(p[(k + 1) % 3] - p[k], p[(k + 2) % 3] - p[k]);
    // Half-edge k runs from corner k to corner k + 1; the angle opposite it is at corner k + 2.
    m.setTriangleEdgeWeights(t, Vec3d(cot[2], cot[0], cot[1]));
  }

  // ---- variable indices of the UV points ----
  const std::vector<unsigned> ids(chart->uvPoints.begin(), chart->uvPoints.end());
  for (unsigned uv : ids) m.setUVPointMappedIndex(uv, -1);
  std::vector<unsigned> pointOfIndex;
  std::vector<unsigned> deferred;
  auto touchesWeight = [&](unsigned uv) {
    for (auto it = cm.uvPointIterator(uv, unit); !it.stop(); ++it) {
      const unsigned h = *it;
      if (std::fabs(m.getEdgeWeight(h)) > kZeroWeight ||
          std::fabs(m.getEdgeWeight(IUVMesh::prevEdge(h))) > kZeroWeight)
        return true;
    }
    return false;
  };
  for (unsigned uv : ids) {
    if (m.getUVPointMappedIndex(uv) != -1) continue;
    if (m.isUVPointPinned(uv, unit)) {
      pinnedPoints.insert(uv);
      continue;
    }
    if (touchesWeight(uv)) {
      m.setUVPointMappedIndex(uv, int(pointOfIndex.size()));
      pointOfIndex.push_back(uv);
      continue;
    }
    // A partner on the same mesh point across a collapsed edge.
    unsigned partner = kInvalidId;
    std::vector<unsigned> corners;
    for (auto it = cm.uvPointIterator(uv, unit); !it.stop(); ++it) corners.push_back(*it);
    for (unsigned h : corners) {
      const unsigned next = m.edgeUVPoint(IUVMesh::nextEdge(h), unit);
      if (next != uv && m.edgeStart(h) == m.edgeEnd(h)) {
        partner = next;
        break;
      }
      const unsigned prevEdge = IUVMesh::prevEdge(h);
      const unsigned prev = m.edgeUVPoint(prevEdge, unit);
      if (prev != uv && m.edgeStart(prevEdge) == m.edgeStart(h)) {
        partner = prev;
        break;
      }
    }
    if (partner != kInvalidId) {
      for (unsigned h : corners) m.setEdgeUVPoint(h, partner, unit, false);
      // The merged point has no corner left: it leaves the chart for good.
      chart->uvPoints.erase(uv);
      chart->pinnedUVPoints.erase(uv);
    } else {
      deferred.push_back(uv);
    }
  }
  // Deferred points that found a variable, with it: they move with the point they share it with.
  std::vector<std::pair<unsigned, int>> followers;
  for (unsigned uv : deferred) {
    if (m.getUVPointMappedIndex(uv) != -1) continue;
    int found = -1;
    for (auto it = cm.uvPointIterator(uv, unit); !it.stop(); ++it) {
      const unsigned h = *it;
      if (!m.isTriangleDegenerated(IUVMesh::triangleFromEdge(h))) continue;
      const int next = m.getUVPointMappedIndex(m.edgeUVPoint(IUVMesh::nextEdge(h), unit));
      const unsigned prevEdge = IUVMesh::prevEdge(h);
      const int prev = m.getUVPointMappedIndex(m.edgeUVPoint(prevEdge, unit));
      if (m.edgeStart(h) != m.edgeEnd(h) && next != -1)
        found = next;
      else if (m.edgeStart(prevEdge) != m.edgeStart(h) && prev != -1)
        found = prev;
    }
    m.setUVPointMappedIndex(uv, found);
    if (found != -1) followers.emplace_back(uv, found);
  }
  // Without any mapped point there is nothing to solve for.
  if (pointOfIndex.empty() && pinnedPoints.empty()) return kFailed;
  const unsigned numMappedFree = unsigned(pointOfIndex.size());
  for (unsigned uv : pinnedPoints)
    if (m.getUVPointMappedIndex(uv) == -1) {
      m.setUVPointMappedIndex(uv, int(pointOfIndex.size()));
      pointOfIndex.push_back(uv);
    }
  mappedCount = unsigned(pointOfIndex.size());
  pinnedCount = mappedCount - numMappedFree;
  if (pinnedCount == 0) {
    pinnedPoints.insert(pointOfIndex.back());
    pinnedCount = 1;
  }
  if (mappedCount <= pinnedCount) return kFailed;

  ChartState s;
  s.numFree = int(mappedCount - pinnedCount);
  s.numChartTriangles = chart->triangles.size();
  const int F = s.numFree;
  // Every index from F on is pinned, also one that a deferred point shares with a pin.
  auto isFree = [F](int index) { return index >= 0 && index < F; };
  followers.erase(std::remove_if(followers.begin(), followers.end(),
                                 [&](const std::pair<unsigned, int>& f) { return !isFree(f.second); }),
                  followers.end());

  for (unsigned t : chart->triangles) {
    if (!m.hasValidTriangle2DPositions(t)) continue;
    s.triangles.push_back(t);
    s.frames.push_back(m.getTriangle2DPositions(t));
    s.variables.push_back({m.getUVPointMappedIndex(m.edgeUVPoint(3 * t, unit)),
                           m.getUVPointMappedIndex(m.edgeUVPoint(3 * t + 1, unit)),
                           m.getUVPointMappedIndex(m.edgeUVPoint(3 * t + 2, unit))});
  }

  // ---- the walk over the half-edges of the system: each point pair once per direction ----
  {
    std::unordered_set<unsigned> marked;
    std::vector<unsigned> listed;
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
      const auto& v = s.variables[i];
      if (v[0] < 0 || v[1] < 0 || v[2] < 0) continue;
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned h = 3 * s.triangles[i] + k;
        if (!marked.empty() && marked.count(h)) continue;
        listed.clear();
        m.findEdges(m.edgeStart(h), m.edgeEnd(h), listed);
        // The half-edge itself is walked once anyway; only others along the same direction need a mark.
        for (unsigned e : listed)
          if (e != h) marked.insert(e);
        s.systemEdges.emplace_back(unsigned(i), k);
        s.systemWeights.push_back(m.getEdgeWeight(h));
      }
    }
  }

  // ---- factorisation: the cotangent Laplacian of the free variables (the same for u and v) ----
  {
    // A fill-reducing numbering of the free variables.
    std::vector<int> cornerVariables;
    cornerVariables.reserve(3 * s.triangles.size());
    for (const auto& v : s.variables)
      for (int k = 0; k < 3; ++k)
        cornerVariables.push_back(isFree(v[std::size_t(k)]) ? v[std::size_t(k)] : -1);
    std::vector<std::array<double, 3>> positions(static_cast<std::size_t>(F));
    for (int i = 0; i < F; ++i) {
      const auto& p = m.getPointPositionOfUVPoint(pointOfIndex[std::size_t(i)]);
      positions[std::size_t(i)] = {double(p.x), double(p.y), double(p.z)};
    }
    const std::vector<int> rank = detail::eliminationRanks(cornerVariables, std::move(positions));
    for (auto& v : s.variables)
      for (int& x : v)
        if (isFree(x)) x = rank[std::size_t(x)];
    for (auto& f : followers) f.second = rank[std::size_t(f.second)];
    std::vector<unsigned> reordered(pointOfIndex);
    for (int i = 0; i < F; ++i) reordered[std::size_t(rank[std::size_t(i)])] = pointOfIndex[std::size_t(i)];
    pointOfIndex.swap(reordered);
  }
  std::vector<Triplet> triplets;
  triplets.reserve(7 * std::size_t(F));
  TripletIndex index;
  index.reserve(7 * std::size_t(F));
  for (std::size_t e = 0; e < s.systemEdges.size(); ++e) {
    const auto& [i, k] = s.systemEdges[e];
    const double w = s.systemWeights[e];
    const int a = s.variables[i][k], c = s.variables[i][(k + 1) % 3];
    if (isFree(a)) addTriplet(triplets, index, a, a, w);
    if (isFree(c)) addTriplet(triplets, index, c, c, w);
    if (isFree(a) && isFree(c)) {
      addTriplet(triplets, index, a, c, -w);
      addTriplet(triplets, index, c, a, -w);
    }
  }
  index = TripletIndex();
  triplets.erase(std::remove_if(triplets.begin(), triplets.end(),
                                [](const Triplet& t) { return !(std::fabs(t.v) > kZeroWeight); }),
                 triplets.end());
  {
    detail::SparseMatrixD L(F, F);
    L.setFromTriplets(triplets.begin(), triplets.end());
    std::vector<Triplet>().swap(triplets);
    L.makeCompressed();
    if (!solver->factorize(L)) return kFailed;
  }
  if (!Reporter::incProgress(reporter, 1)) return kCancelled;

  // ---- iterations ----
  const std::shared_ptr<const IUVMesh> constMesh = mesh;
  auto energy = [&]() {
    double weighted = 0.0, area = 0.0;
    for (std::size_t i = 0; i < s.triangles.size(); ++i) {
      const auto& x = s.frames[i];
      const double A = 0.5 * ((x[1] - x[0]).cross(x[2] - x[0]));
      const double D = utils::computeTriangleDistortionPair(constMesh, unit, s.triangles[i], 1.0f).y;
      weighted += A * (D + 2.0);
      area += A;
    }
    return weighted / area;
  };

  std::vector<double> fittedScale(s.triangles.size(), 0.0);
  auto localStep = [&]() {
    parallelChunks(s.triangles.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        const unsigned t = s.triangles[i];
        Vec2d u[3] = {cornerUV(cm, 3 * t, unit), cornerUV(cm, 3 * t + 1, unit),
                      cornerUV(cm, 3 * t + 2, unit)};
        // A collapsed copy is opened a little so that it still has a rotation.
        auto perpendicular = [](const Vec2d& d) {
          const double l = d.length();
          return l > kMinDirection ? Vec2d(d.y, -d.x) / l : Vec2d(0.0, 0.0);
        };
        if (u[0] == u[1] && u[1] == u[2]) {
          u[1].x += kOpening;
          u[2].y += kOpening;
        } else if (u[0] == u[1]) {
          u[1] += perpendicular(u[2] - u[0]) * kOpening;
        } else if (u[1] == u[2]) {
          u[2] += perpendicular(u[0] - u[1]) * kOpening;
        } else if (u[0] == u[2]) {
          u[2] += perpendicular(u[1] - u[0]) * -kOpening;
        }
        const auto& x = s.frames[i];
        double C = 0.0, S = 0.0, Q = 0.0;
        for (unsigned k = 0; k < 3; ++k) {
          const Vec2d e = x[(k + 1) % 3] - x[k], f = u[(k + 1) % 3] - u[k];
          const double w = cm.getEdgeWeight(3 * t + k);
          C += w * e.dot(f);
          S += w * (f.x * e.y - e.x * f.y);
          Q += w * e.dot(e);
        }
        const double r = std::sqrt(C * C + S * S);
        const Vec2d rotation = r > 0.0 ? Vec2d(C / r, S / r) : Vec2d(0.0, 0.0);
        const double cq = Q != 0.0 ? C / Q : 0.0, sq = Q != 0.0 ? S / Q : 0.0;
        double scale = 0.0;
        if (std::fabs(rotation.y) > kMinSineCosine)
          scale = sq / rotation.y;
        else if (std::fabs(rotation.x) > kMinSineCosine)
          scale = cq / rotation.x;
        fittedScale[i] = scale;
        m.setTriangle2DRotation(t, rotation);
      }
    });
    // One scale for the whole chart, fitted once: the mean of the first fit over all the chart's
    // triangles (also those left out). Refitting it every iteration would shrink curved charts.
    if (!s.scaleFitted) {
      double sum = 0.0;
      for (double v : fittedScale) sum += v;
      s.scale = s.numChartTriangles ? sum / double(s.numChartTriangles) : 0.0;
      s.scaleFitted = true;
    }
    for (unsigned t : s.triangles) m.setTriangle2DRotation(t, m.getTriangle2DRotation(t) * s.scale);
  };

  detail::VectorD bu(F), bv(F), xu, xv;
  std::vector<Vec2f> result(static_cast<std::size_t>(F));
  auto globalStep = [&]() {
    bu.setZero();
    bv.setZero();
    for (std::size_t e = 0; e < s.systemEdges.size(); ++e) {
      const auto& [i, k] = s.systemEdges[e];
      const unsigned t = s.triangles[i];
      const double w = s.systemWeights[e];
      const auto& x = s.frames[i];
      const Vec2d d = x[k] - x[(k + 1) % 3];
      const Vec2d R = cm.getTriangle2DRotation(t);
      const double ru = w * (R.x * d.x + R.y * d.y), rv = w * (R.x * d.y - R.y * d.x);
      const int a = s.variables[i][k], c = s.variables[i][(k + 1) % 3];
      if (isFree(a)) {
        bu[a] += ru;
        bv[a] += rv;
      } else if (isFree(c)) {
        const Vec2d pin = cornerUV(cm, 3 * t + k, unit);
        bu[c] += w * pin.x;
        bv[c] += w * pin.y;
      }
      if (isFree(c)) {
        bu[c] -= ru;
        bv[c] -= rv;
      } else if (isFree(a)) {
        const Vec2d pin = cornerUV(cm, 3 * t + (k + 1) % 3, unit);
        bu[a] += w * pin.x;
        bv[a] += w * pin.y;
      }
    }
    try {
      if (!solver->solve(bu, xu) || !solver->solve(bv, xv)) return false;
    } catch (...) {
      return false;
    }
    for (int i = 0; i < F; ++i) {
      result[std::size_t(i)] = Vec2f(float(xu[i]), float(xv[i]));
      if (!std::isfinite(result[std::size_t(i)].x) || !std::isfinite(result[std::size_t(i)].y)) return false;
    }
    // Free points and the points that share their variables; pins and points without a variable
    // keep their UVs.
    for (int i = 0; i < F; ++i)
      m.setUVPointTexCoord(pointOfIndex[std::size_t(i)], result[std::size_t(i)], unit);
    for (const auto& f : followers) m.setUVPointTexCoord(f.first, result[std::size_t(f.second)], unit);
    return true;
  };

  double E = energy();
  for (unsigned iteration = 0; iteration < maximumIterations; ++iteration) {
    localStep();
    if (!globalStep()) break;
    const double next = energy();
    if (E > next && E - next < convergenceEpsilon) break;
    E = next;
  }
  return Reporter::incProgress(reporter, 1) ? 0u : kCancelled;
}

}  // namespace orb::uv
