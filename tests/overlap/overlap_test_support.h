#pragma once

// Fixtures and oracles of the overlap tests: UV triangle soups as meshes, an interior-overlap test in
// double precision written apart from the library's, and a brute-force pair search.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/UVMesh.h"

namespace orb::test::overlap {

using Tri = std::array<Vec2f, 3>;
using Pairs = std::set<std::pair<unsigned, unsigned>>;

inline const float kNaNf = std::numeric_limits<float>::quiet_NaN();

// A mesh of separate triangles, one per entry, with one texture coordinate per corner in the unit
// (the 3D points are the UVs lifted to z = 0, or spread along x where a UV is not finite).
inline std::shared_ptr<orb::uv::UVMesh> soupMesh(const std::vector<Tri>& tris, unsigned unit = 0) {
  std::vector<Vec3f> pts;
  std::vector<Vec3u> faces;
  std::vector<Vec2f> uvs;
  for (unsigned i = 0; i < tris.size(); ++i) {
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f& p = tris[i][k];
      const bool ok = std::isfinite(p.x) && std::isfinite(p.y);
      pts.push_back(ok ? Vec3f(p.x, p.y, 0.0f) : Vec3f(float(3 * i + k), 1.0f, 1.0f));
      uvs.push_back(p);
    }
    faces.push_back(Vec3u(3 * i, 3 * i + 1, 3 * i + 2));
  }
  auto raw = makeMesh(pts, faces);
  setCornerUVs(*raw, unit, uvs);
  return wrap(raw);
}

// Twice the signed area, in long double: the coordinate differences and their products are exact
// for float input of similar magnitudes, so the sign is exact for points on a common line.
inline long double orientD(const Vec2f& a, const Vec2f& b, const Vec2f& c) {
  using L = long double;
  return (L(b.x) - L(a.x)) * (L(c.y) - L(a.y)) - (L(b.y) - L(a.y)) * (L(c.x) - L(a.x));
}

inline bool degenerateD(const Tri& t) { return orientD(t[0], t[1], t[2]) == 0; }

// Whether the interiors of two non-degenerate triangles meet: no side of either has the other
// triangle wholly on its outer closed half-plane (the separating axis test of two convex polygons,
// touching counts as apart). Degenerate triangles overlap nothing.
inline bool interiorsOverlap(const Tri& a, const Tri& b) {
  if (degenerateD(a) || degenerateD(b)) return false;
  for (const Tri* s : {&a, &b}) {
    const Tri& other = s == &a ? b : a;
    const bool ccw = orientD((*s)[0], (*s)[1], (*s)[2]) > 0;
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f& p = (*s)[k];
      const Vec2f& q = (*s)[(k + 1) % 3];
      bool outside = true;
      for (const Vec2f& v : other) {
        const long double o = orientD(p, q, v);
        if (ccw ? o > 0 : o < 0) outside = false;
      }
      if (outside) return false;
    }
  }
  return true;
}

inline bool finiteTri(const Tri& t) {
  for (const Vec2f& p : t)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

// The UV triangle of mesh triangle t in the unit.
inline Tri uvTriangle(const orb::uv::IUVMesh& m, unsigned t, unsigned unit) {
  return {m.edgeStartTexCoord(3 * t, unit), m.edgeStartTexCoord(3 * t + 1, unit),
          m.edgeStartTexCoord(3 * t + 2, unit)};
}

// Calls f(i, j) for every overlapping pair of positions i < j in the list of UV triangles (a sweep
// over x with a box filter, then the double oracle). Triangles that are not finite are left out.
template <class F>
void forOverlappingPairs(const std::vector<Tri>& tris, F f) {
  struct Item {
    std::size_t i;
    float minX, maxX, minY, maxY;
  };
  std::vector<Item> items;
  for (std::size_t i = 0; i < tris.size(); ++i) {
    const Tri& t = tris[i];
    if (!finiteTri(t)) continue;
    items.push_back({i, std::min({t[0].x, t[1].x, t[2].x}), std::max({t[0].x, t[1].x, t[2].x}),
                     std::min({t[0].y, t[1].y, t[2].y}), std::max({t[0].y, t[1].y, t[2].y})});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.minX < b.minX; });
  for (std::size_t a = 0; a < items.size(); ++a)
    for (std::size_t b = a + 1; b < items.size() && items[b].minX < items[a].maxX; ++b)
      if (items[b].minY < items[a].maxY && items[a].minY < items[b].maxY &&
          interiorsOverlap(tris[items[a].i], tris[items[b].i]))
        f(std::min(items[a].i, items[b].i), std::max(items[a].i, items[b].i));
}

// Every overlapping pair (smaller id, larger id) among the listed triangles, by the double oracle.
inline Pairs bruteForcePairs(const orb::uv::IUVMesh& m, const std::vector<unsigned>& triangles,
                             unsigned unit) {
  std::vector<Tri> tris;
  for (unsigned t : triangles) tris.push_back(uvTriangle(m, t, unit));
  Pairs out;
  forOverlappingPairs(tris, [&](std::size_t i, std::size_t j) {
    out.insert({std::min(triangles[i], triangles[j]), std::max(triangles[i], triangles[j])});
  });
  return out;
}

// Number of overlapping pairs among the listed triangles.
inline std::size_t countOverlaps(const orb::uv::IUVMesh& m, const std::vector<unsigned>& triangles,
                                 unsigned unit) {
  std::vector<Tri> tris;
  for (unsigned t : triangles) tris.push_back(uvTriangle(m, t, unit));
  std::size_t count = 0;
  forOverlappingPairs(tris, [&](std::size_t, std::size_t) { ++count; });
  return count;
}

}  // namespace orb::test::overlap
