#pragma once

// Small mesh builders shared by the chart tool tests and benchmarks.

#include <cmath>
#include <memory>
#include <vector>

#include "polykit/ArrayContainer.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace charts_test {

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::IRawMesh;
using orb::geometry::RawMesh;
using orb::math::Vec2;
using orb::math::Vec3;
using Vec2f = Vec2<float>;
using Vec3f = Vec3<float>;
using Vec3u = Vec3<unsigned>;

inline std::shared_ptr<RawMesh> makeMesh(const std::vector<Vec3f>& points,
                                         const std::vector<Vec3u>& triangles) {
  auto m = std::make_shared<RawMesh>(3);
  for (const Vec3f& p : points) m->addPoint(p);
  for (const Vec3u& t : triangles) m->addTriangle(t);
  m->buildNeighborInfo(true, true);
  return m;
}

// Texture coordinates of a unit: coords by id, three ids per triangle.
inline void setUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& coords,
                   const std::vector<Vec3u>& corners) {
  m.createTexCoords(unit);
  for (const Vec2f& c : coords) m.addTexCoord(c, unit);
  for (unsigned t = 0; t < corners.size(); ++t) m.setTexCoordIndices(t, corners[t], unit);
}

// One texture coordinate per corner, at the given positions.
inline void setCornerUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& perCorner) {
  std::vector<Vec3u> corners;
  for (unsigned t = 0; 3 * t < perCorner.size(); ++t) corners.push_back({3 * t, 3 * t + 1, 3 * t + 2});
  setUVs(m, unit, perCorner, corners);
}

// A per-triangle array of three unsigned values under a fresh identity, filled from values.
inline ArrayContainer::ArrayID makeSplitArray(RawMesh& m, const std::vector<Vec3u>& values) {
  ArrayContainer::ArrayID id(orb::geometry::WydUuid::createUuid(), QVXString("SplitTest"), 1);
  const unsigned def[3] = {0, 0, 0};
  orb::geometry::RawDataArray* a = m.createArray(ArrayMemBase::UnsignedId, 3, def, id);
  m.connectToTriangles(a);
  for (unsigned t = 0; t < values.size(); ++t)
    for (unsigned c = 0; c < 3; ++c) a->at<unsigned>(t, c) = values[t][c];
  return id;
}

// A grid of nx x ny quads (two triangles each) on a gently curved sheet. Charts are blocks of
// block x block quads: every block has texture coordinates of its own, laid out apart from the
// other blocks, so each block is one UV chart. With withUVs false the unit gets no coordinates.
struct Grid {
  std::shared_ptr<RawMesh> mesh;
  unsigned nx = 0, ny = 0, block = 1;
  unsigned blocksX() const { return (nx + block - 1) / block; }
  unsigned numBlocks() const { return blocksX() * ((ny + block - 1) / block); }
  unsigned blockOfTriangle(unsigned t) const {
    const unsigned q = t / 2, i = q % nx, j = q / nx;
    return (j / block) * blocksX() + i / block;
  }
};

inline Grid makeGrid(unsigned nx, unsigned ny, unsigned block, unsigned unit = 0, bool withUVs = true) {
  Grid g;
  g.nx = nx;
  g.ny = ny;
  g.block = block;
  g.mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *g.mesh;
  m.reservePoints((nx + 1) * (ny + 1));
  m.reserveTriangles(2 * nx * ny);
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i) {
      const float x = float(i), y = float(j);
      m.addPoint(Vec3f(x, y, 0.05f * std::sin(0.3f * x) * std::cos(0.2f * y)));
    }
  auto pid = [nx](unsigned i, unsigned j) { return j * (nx + 1) + i; };
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i) {
      m.addTriangle(pid(i, j), pid(i + 1, j), pid(i + 1, j + 1));
      m.addTriangle(pid(i, j), pid(i + 1, j + 1), pid(i, j + 1));
    }
  m.buildNeighborInfo(true, true);
  if (!withUVs) return g;

  // Texture coordinates: per block a local (block + 1)^2 lattice, shifted by the block position
  // plus a gap so that neighbouring blocks never share a UV position.
  m.createTexCoords(unit);
  const unsigned side = block + 1;
  const unsigned bx = g.blocksX();
  const unsigned numBlocks = g.numBlocks();
  for (unsigned b = 0; b < numBlocks; ++b) {
    const float ox = float(b % bx) * (float(block) + 2.0f), oy = float(b / bx) * (float(block) + 2.0f);
    for (unsigned lj = 0; lj < side; ++lj)
      for (unsigned li = 0; li < side; ++li) m.addTexCoord(Vec2f(ox + float(li), oy + float(lj)), unit);
  }
  auto tid = [&](unsigned b, unsigned i, unsigned j) {
    const unsigned li = i - (b % bx) * block, lj = j - (b / bx) * block;
    return b * side * side + lj * side + li;
  };
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i) {
      const unsigned b = (j / block) * bx + i / block;
      const unsigned t0 = 2 * (j * nx + i);
      m.setTexCoordIndices(t0, Vec3u(tid(b, i, j), tid(b, i + 1, j), tid(b, i + 1, j + 1)), unit);
      m.setTexCoordIndices(t0 + 1, Vec3u(tid(b, i, j), tid(b, i + 1, j + 1), tid(b, i, j + 1)), unit);
    }
  return g;
}

}  // namespace charts_test
