#pragma once

// Small meshes built in code for the UV mesh tests.

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "polykit/RawMesh.h"

namespace uvtest {

using orb::geometry::RawMesh;
using orb::math::Vec2f;
using orb::math::Vec3f;
using orb::math::Vec3u;
constexpr unsigned NONE = 0xFFFFFFFFu;

inline std::shared_ptr<RawMesh> makeMesh(const std::vector<Vec3f>& points,
                                         const std::vector<Vec3u>& triangles) {
  auto mesh = std::make_shared<RawMesh>(3);
  for (const Vec3f& p : points) mesh->addPoint(p);
  for (const Vec3u& t : triangles) mesh->addTriangle(t);
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

// Texture coordinates of set s with one coordinate per distinct key; key(triangle, corner) names
// the coordinate of a corner. The coordinate's value is (key, key / 2) so that values differ.
template <class Key>
void setTexCoordsByKey(RawMesh& mesh, unsigned s, Key key) {
  mesh.createTexCoords(s);
  std::map<decltype(key(0u, 0u)), unsigned> ids;
  for (unsigned t = 0; t < mesh.triangleSlots(); ++t) {
    Vec3u corner;
    for (unsigned c = 0; c < 3; ++c) {
      auto k = key(t, c);
      auto it = ids.find(k);
      if (it == ids.end()) {
        float v = float(ids.size());
        it = ids.emplace(k, mesh.addTexCoord(Vec2f(v, v / 2), s)).first;
      }
      corner[c] = it->second;
    }
    mesh.setTexCoordIndices(t, corner, s);
  }
}

// One texture coordinate per mesh point: a layout without seams.
inline void setSeamlessTexCoords(RawMesh& mesh, unsigned s) {
  setTexCoordsByKey(mesh, s, [&](unsigned t, unsigned c) { return mesh.triangle(t)[c]; });
}

// Closed octahedron: 6 points, 8 triangles.
inline std::shared_ptr<RawMesh> octahedron() {
  return makeMesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                  {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

// Two triangles sharing the side 0-2: (0, 1, 2) and (0, 2, 3).
inline std::shared_ptr<RawMesh> quad() {
  return makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

// A fan of n triangles (c, r_i, r_i+1) around centre point 0; closed (n triangles around the centre)
// or open (the last triangle missing). Ring point i is point i + 1.
inline std::shared_ptr<RawMesh> fan(unsigned n, bool closed) {
  std::vector<Vec3f> pts{{0, 0, 0}};
  for (unsigned i = 0; i < n; ++i) {
    float a = 6.2831853f * float(i) / float(n);
    pts.push_back({std::cos(a), std::sin(a), 0});
  }
  std::vector<Vec3u> tris;
  for (unsigned i = 0; i < (closed ? n : n - 1); ++i) tris.push_back({0, 1 + i, 1 + (i + 1) % n});
  return makeMesh(pts, tris);
}

// Texture coordinates of a fan with seams along the given spokes (spoke i joins the centre and
// ring point i; triangle i lies between spokes i and i + 1). A triangle's sector is the last seam
// spoke at or before it (wrapping around); corners key on (point, sector).
inline void setFanSeams(RawMesh& mesh, unsigned s, unsigned n, const std::set<unsigned>& seams) {
  auto sector = [&](unsigned t) -> int {
    int best = -1;
    for (unsigned sp : seams)
      if (sp <= t) best = int(sp);
    if (best < 0 && !seams.empty()) best = int(*seams.rbegin());
    return best;
  };
  setTexCoordsByKey(mesh, s,
                    [&](unsigned t, unsigned c) { return std::make_pair(mesh.triangle(t)[c], sector(t)); });
}

// A regular grid of (n + 1) x (n + 1) points and 2 n^2 triangles in the unit square.
inline std::shared_ptr<RawMesh> grid(unsigned n) {
  std::vector<Vec3f> pts;
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x)
      pts.push_back({float(x) / n, float(y) / n, 0.1f * float((x * 7 + y * 3) % 5)});
  std::vector<Vec3u> tris;
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      unsigned a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
      tris.push_back({a, b, c});
      tris.push_back({a, c, d});
    }
  return makeMesh(pts, tris);
}

inline std::shared_ptr<orb::uv::UVMesh> wrap(const std::shared_ptr<RawMesh>& mesh) {
  return std::make_shared<orb::uv::UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(mesh));
}

}  // namespace uvtest
