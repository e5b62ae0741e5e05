#pragma once

// Small meshes for the edge splitting, per-chart mesh and restriction tests.

#include <memory>
#include <vector>

#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace splittest {

using orb::geometry::RawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// A grid of nx x ny unit cells in the plane z = 0, points (i, j) with id j * (nx + 1) + i. Cell
// (i, j) holds the triangles (p00, p10, p11) and (p00, p11, p01), counter-clockwise, with ids
// 2 * (j * nx + i) and 2 * (j * nx + i) + 1. Unit 0 gets one texture coordinate per point at
// (i, j) * uvScale (texture coordinate id = point id). Neighbour information is built.
struct Grid {
  unsigned nx = 0, ny = 0;
  std::shared_ptr<RawMesh> mesh;

  unsigned point(unsigned i, unsigned j) const { return j * (nx + 1) + i; }
  // The half-edge from point a to point b (none when there is none).
  unsigned edge(unsigned a, unsigned b) const { return mesh->findEdge(a, b); }
  // Centroid of a triangle.
  Vec3f centroid(unsigned t) const {
    const Vec3u& tr = mesh->triangle(t);
    return (mesh->point(tr.x) + mesh->point(tr.y) + mesh->point(tr.z)) / 3.0f;
  }
};

inline Grid makeGrid(unsigned nx, unsigned ny, float uvScale = 1.0f) {
  Grid g;
  g.nx = nx;
  g.ny = ny;
  g.mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *g.mesh;
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i) {
      m.addPoint(Vec3f(float(i), float(j), 0.0f));
      m.addTexCoord(Vec2f(float(i) * uvScale, float(j) * uvScale), 0);
    }
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i) {
      const unsigned p00 = g.point(i, j), p10 = g.point(i + 1, j), p11 = g.point(i + 1, j + 1),
                     p01 = g.point(i, j + 1);
      const unsigned t0 = m.addTriangle(p00, p10, p11);
      const unsigned t1 = m.addTriangle(p00, p11, p01);
      m.setTexCoordIndices(t0, Vec3u(p00, p10, p11), 0, false);
      m.setTexCoordIndices(t1, Vec3u(p00, p11, p01), 0, false);
    }
  m.buildNeighborInfo(true, true);
  return g;
}

// Both half-edges of every edge of the horizontal grid line y = row from x = i0 to x = i1.
inline std::vector<unsigned> horizontalCut(const Grid& g, unsigned row, unsigned i0, unsigned i1) {
  std::vector<unsigned> cut;
  for (unsigned i = i0; i < i1; ++i) {
    const unsigned a = g.point(i, row), b = g.point(i + 1, row);
    for (unsigned e : {g.edge(a, b), g.edge(b, a)})
      if (e != 0xFFFFFFFFu) cut.push_back(e);
  }
  return cut;
}

}  // namespace splittest
