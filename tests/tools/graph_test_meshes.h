#pragma once

// Meshes for the graph algorithm tests beyond the shared builders (a closed box, random open meshes,
// fans in any corner order), an independent shortest-path reference and a recording reporter.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "polykit/ArrayContainer.h"
#include "polykit/RawMesh.h"
#include "polykit/WydUuid.h"

namespace graph_test {

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

using orb::test::gridPoint;
using orb::test::makeMesh;

// A flat grid of nx x ny cells of the given size (the shared grid topology), neighbour information
// built, no texture coordinates.
inline std::shared_ptr<RawMesh> grid(unsigned nx, unsigned ny, float cell = 1.0f) {
  auto m = std::make_shared<RawMesh>(3);
  orb::test::addGrid(
      *m, nx, ny, [cell](unsigned i, unsigned j) { return Vec3f(cell * float(i), cell * float(j), 0.0f); });
  m->buildNeighborInfo(true, true);
  return m;
}
inline unsigned gridId(unsigned nx, unsigned i, unsigned j) { return gridPoint(nx, i, j); }

// A closed box surface: the six faces of an n x n x n cube grid, consistently oriented outwards.
inline std::shared_ptr<RawMesh> closedBox(unsigned n, float size = 1.0f) {
  std::vector<Vec3f> pts;
  std::vector<Vec3u> tris;
  auto key = [n](unsigned x, unsigned y, unsigned z) { return (z * (n + 1) + y) * (n + 1) + x; };
  std::vector<unsigned> id((n + 1) * (n + 1) * (n + 1), kInvalidId);
  auto point = [&](unsigned x, unsigned y, unsigned z) {
    unsigned& slot = id[key(x, y, z)];
    if (slot == kInvalidId) {
      slot = unsigned(pts.size());
      pts.emplace_back(size * float(x) / float(n), size * float(y) / float(n), size * float(z) / float(n));
    }
    return slot;
  };
  // Each face: a map from (u, v) in [0, n]^2 to lattice coordinates, oriented so that (du x dv)
  // points outwards.
  using Map = std::function<Vec3u(unsigned, unsigned)>;
  const std::vector<Map> faces = {
      [](unsigned u, unsigned v) { return Vec3u(v, u, 0); },   // z = 0, normal -z
      [n](unsigned u, unsigned v) { return Vec3u(u, v, n); },  // z = n, normal +z
      [](unsigned u, unsigned v) { return Vec3u(u, 0, v); },   // y = 0, normal -y
      [n](unsigned u, unsigned v) { return Vec3u(v, n, u); },  // y = n, normal +y
      [](unsigned u, unsigned v) { return Vec3u(0, v, u); },   // x = 0, normal -x
      [n](unsigned u, unsigned v) { return Vec3u(n, u, v); },  // x = n, normal +x
  };
  for (const Map& f : faces)
    for (unsigned v = 0; v < n; ++v)
      for (unsigned u = 0; u < n; ++u) {
        auto p = [&](unsigned a, unsigned b) {
          const Vec3u c = f(a, b);
          return point(c.x, c.y, c.z);
        };
        const unsigned a = p(u, v), b = p(u + 1, v), c = p(u + 1, v + 1), d = p(u, v + 1);
        tris.push_back({a, b, c});
        tris.push_back({a, c, d});
      }
  return makeMesh(pts, tris);
}

// A jittered grid with some triangles left out (holes, open borders, sometimes loose pieces), its
// triangles in random order, all coordinates times scale.
inline std::shared_ptr<RawMesh> randomOpenMesh(std::mt19937& rng, unsigned nx, unsigned ny, float scale,
                                               float dropShare) {
  std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  RawMesh full(3);
  orb::test::addGrid(full, nx, ny, [&](unsigned i, unsigned j) {
    const float x = float(i) + jitter(rng), y = float(j) + jitter(rng), z = jitter(rng);
    return Vec3f(x * scale, y * scale, z * scale);
  });
  std::vector<Vec3f> pts;
  for (unsigned p = 0; p < full.pointSlots(); ++p) pts.push_back(full.point(p));
  std::vector<Vec3u> tris;
  for (unsigned t = 0; t < full.triangleSlots(); ++t)
    if (unit(rng) >= dropShare) tris.push_back(full.triangle(t));
  std::shuffle(tris.begin(), tris.end(), rng);
  return makeMesh(pts, tris);
}

// Adjacency lists with float costs, and a plain Dijkstra over them from the given sources.
using Adjacency = std::vector<std::vector<std::pair<unsigned, float>>>;
inline std::vector<float> dijkstra(const Adjacency& adjacent, const std::vector<unsigned>& sources) {
  std::vector<float> d(adjacent.size(), FLT_MAX);
  using Entry = std::pair<float, unsigned>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (unsigned s : sources) {
    d[s] = 0.0f;
    queue.emplace(0.0f, s);
  }
  while (!queue.empty()) {
    const auto [dv, v] = queue.top();
    queue.pop();
    if (dv > d[v]) continue;
    for (const auto& [u, w] : adjacent[v]) {
      const float candidate = dv + w;
      if (candidate < d[u]) {
        d[u] = candidate;
        queue.emplace(candidate, u);
      }
    }
  }
  return d;
}

// Undirected edge graph of the valid triangles with float lengths (or the given half-edge costs).
struct EdgeGraph {
  Adjacency adjacent;
  explicit EdgeGraph(const IRawMesh& m, const std::function<float(unsigned)>& cost = {})
      : adjacent(m.pointSlots()) {
    for (unsigned t = 0; t < m.triangleSlots(); ++t) {
      if (!m.isValidTriangle(t)) continue;
      for (unsigned c = 0; c < 3; ++c) {
        const unsigned h = 3 * t + c;
        const unsigned a = m.edgeStart(h), b = m.edgeEnd(h);
        const float w = cost ? cost(h) : (m.point(b) - m.point(a)).length();
        adjacent[a].emplace_back(b, w);
        adjacent[b].emplace_back(a, w);
      }
    }
  }
  std::vector<float> distances(unsigned source) const { return dijkstra(adjacent, {source}); }
};

// A named array on the mesh under a fresh identity.
inline ArrayContainer::ArrayID makePointArray(RawMesh& m, ArrayMemBase::ComponentType type) {
  ArrayContainer::ArrayID id(orb::geometry::WydUuid::createUuid(), QVXString("GraphTestPoints"), 0);
  auto* a = m.createArray(type, 1, nullptr, id);
  m.connectToPoints(a);
  return id;
}
inline float pointFloat(const RawMesh& m, const ArrayContainer::ArrayID& id, unsigned p) {
  return m.getRawDataArray(id)->at<float>(p);
}
inline unsigned pointId(const RawMesh& m, const ArrayContainer::ArrayID& id, unsigned p) {
  return m.getRawDataArray(id)->at<unsigned>(p);
}
inline void setPointId(RawMesh& m, const ArrayContainer::ArrayID& id, unsigned p, unsigned v) {
  m.getRawDataArray(id)->at<unsigned>(p) = v;
}

inline BitField allEdges(const IRawMesh& m) { return BitField(m.triangleSlots() * 3, true); }

// The points a half-edge path passes, in order, checking that it is connected.
inline bool pathIsConnected(const IRawMesh& m, const std::vector<unsigned>& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    const unsigned a0 = m.edgeStart(path[i - 1]), a1 = m.edgeEnd(path[i - 1]);
    const unsigned b0 = m.edgeStart(path[i]), b1 = m.edgeEnd(path[i]);
    if (a0 != b0 && a0 != b1 && a1 != b0 && a1 != b1) return false;
  }
  return true;
}

}  // namespace graph_test

#include "orbuv/unwrap/UnwrapProgressReporter.h"

namespace graph_test {

// Records what a run reports; cancels at the given count of step calls (0: never).
class RecordingReporter : public orb::uv::UnwrapProgressReporter {
 public:
  explicit RecordingReporter(unsigned cancelAfter = 0) : m_cancelAfter(cancelAfter) {
    cancelCallback = [this] { return m_cancelAfter != 0 && steps >= m_cancelAfter; };
  }
  void beginReport(const QVXString& title) override {
    titles.push_back(title.toStdString());
    ++begun;
  }
  void endReport() override {
    ++ended;
    orb::uv::UnwrapProgressReporter::endReport();
  }
  void setRange(unsigned n) override {
    ranges.push_back(n);
    orb::uv::UnwrapProgressReporter::setRange(n);
  }
  void incSteps(unsigned n) override {
    steps += n;
    orb::uv::UnwrapProgressReporter::incSteps(n);
  }
  std::vector<std::string> titles;
  std::vector<unsigned> ranges;
  unsigned begun = 0, ended = 0, steps = 0;

 private:
  unsigned m_cancelAfter;
};

}  // namespace graph_test

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"

namespace graph_test {

// Unit 0 of a raw mesh as a UV mesh: texture coordinates at the points' (x, y) (one per point, so
// no seams) unless the mesh has some already, UV triangles, geodesic distances, UV point features
// and a chart index array (all 1); chart 1 holds every triangle and UV point.
struct UVFixture {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<orb::uv::UVMesh> mesh;
  std::shared_ptr<orb::uv::Chart> chart;
};
inline void planarTexCoords(RawMesh& m, unsigned unit) {
  std::vector<orb::math::Vec2<float>> coords;
  for (unsigned p = 0; p < m.pointSlots(); ++p) coords.emplace_back(m.point(p).x, m.point(p).y);
  std::vector<Vec3u> corners;
  for (unsigned t = 0; t < m.triangleSlots(); ++t) corners.push_back(m.triangle(t));
  orb::test::setUVs(m, unit, coords, corners);
}
inline UVFixture uvFixture(std::shared_ptr<RawMesh> raw) {
  UVFixture f;
  f.raw = raw;
  if (!raw->hasTexCoords(0)) planarTexCoords(*raw, 0);
  raw->createChartIdxArray(0);
  for (unsigned t = 0; t < raw->triangleSlots(); ++t) raw->setChartIdx(t, 0, 1);
  f.mesh = orb::test::wrap(raw);
  f.mesh->createUVTriangles(0);
  f.mesh->createGeodesicDistances(0);
  f.mesh->createUVPointFeatures(0);
  f.chart = std::make_shared<orb::uv::Chart>(1, f.mesh, 0);
  for (unsigned t = 0; t < raw->triangleSlots(); ++t) {
    f.chart->triangles.push_back(t);
    for (unsigned c = 0; c < 3; ++c) f.chart->uvPoints.insert(f.mesh->edgeUVPoint(3 * t + c, 0));
  }
  return f;
}

}  // namespace graph_test
