#pragma once

// Small meshes built in code, shared by the tests and the benchmarks (see TestSupport.h).

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "polykit/ArrayContainer.h"
#include "polykit/Ids.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace orb::test {

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;
using orb::geometry::RawMesh;
using orb::uv::kPinnedUVPoint;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// A mesh (kind 3) of the given points and triangles, with neighbour information built (degenerate
// triangles marked).
std::shared_ptr<RawMesh> makeMesh(const std::vector<Vec3f>& points, const std::vector<Vec3u>& triangles);

// ---- grids: one topology ------------------------------------------------------------------------
// nx x ny cells; point (i, j) has id gridPoint(nx, i, j) = j * (nx + 1) + i; cell (i, j) holds the
// triangles (p00, p10, p11) and (p00, p11, p01), counter-clockwise seen from +z, with ids
// 2 * (j * nx + i) and 2 * (j * nx + i) + 1 (when the mesh starts empty).

// Where grid point (i, j) lies.
using GridPosition = std::function<Vec3f(unsigned i, unsigned j)>;

inline unsigned gridPoint(unsigned nx, unsigned i, unsigned j) { return j * (nx + 1) + i; }

// Adds the points and triangles of the grid to m; position defaults to (i, j, 0). Builds no
// neighbour information and no texture coordinates.
void addGrid(RawMesh& m, unsigned nx, unsigned ny, const GridPosition& position = {});

// An n x n grid of unit cells in the plane z = 0 added to m (no neighbour information).
void makeGrid(RawMesh& m, unsigned n);

// A flat grid of unit cells in z = 0 whose unit 0 has one texture coordinate per point at
// (i, j) * uvScale (texture coordinate id = point id). Neighbour information is built.
struct Grid {
  unsigned nx = 0, ny = 0;
  std::shared_ptr<RawMesh> mesh;

  unsigned point(unsigned i, unsigned j) const { return gridPoint(nx, i, j); }
  // The half-edge from point a to point b (kInvalidId when there is none).
  unsigned edge(unsigned a, unsigned b) const { return mesh->findEdge(a, b); }
  // Centroid of a triangle.
  Vec3f centroid(unsigned t) const {
    const Vec3u& tr = mesh->triangle(t);
    return (mesh->point(tr.x) + mesh->point(tr.y) + mesh->point(tr.z)) / 3.0f;
  }
};
Grid makeGrid(unsigned nx, unsigned ny, float uvScale = 1.0f);

// Both half-edges of every edge of the horizontal grid line y = row from x = i0 to x = i1.
std::vector<unsigned> horizontalCut(const Grid& g, unsigned row, unsigned i0, unsigned i1);

// A grid of nx x ny unit cells on a gently curved sheet, cut into UV charts of block x block cells:
// every block has texture coordinates of its own in the unit, laid out apart from the other blocks,
// so each block is one UV chart. With withUVs false the unit gets no coordinates. Neighbour
// information is built.
struct ChartGrid {
  std::shared_ptr<RawMesh> mesh;
  unsigned nx = 0, ny = 0, block = 1;
  unsigned blocksX() const { return (nx + block - 1) / block; }
  unsigned numBlocks() const { return blocksX() * ((ny + block - 1) / block); }
  unsigned blockOfTriangle(unsigned t) const {
    const unsigned q = t / 2, i = q % nx, j = q / nx;
    return (j / block) * blocksX() + i / block;
  }
};
ChartGrid makeChartGrid(unsigned nx, unsigned ny, unsigned block, unsigned unit = 0, bool withUVs = true);

// A regular n x n grid in the unit square (points (i / n, j / n) lifted by a small bump pattern in
// z), with neighbour information and no texture coordinates.
std::shared_ptr<RawMesh> unitSquareGrid(unsigned n);

// ---- other small meshes ---------------------------------------------------------------------------

// Closed octahedron: 6 points, 8 triangles.
std::shared_ptr<RawMesh> octahedron();

// Two triangles sharing the side 0-2: (0, 1, 2) and (0, 2, 3).
std::shared_ptr<RawMesh> quad();

// A fan of n triangles (c, r_i, r_i+1) around centre point 0; closed (n triangles around the centre)
// or open (the last triangle missing). Ring point i is point i + 1.
std::shared_ptr<RawMesh> fan(unsigned n, bool closed);

// ---- texture coordinates and arrays ---------------------------------------------------------------

// Texture coordinates of a unit: coords by id, three ids per triangle.
void setUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& coords, const std::vector<Vec3u>& corners);

// One texture coordinate per corner, at the given positions (three per triangle, in order).
void setCornerUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& perCorner);

// Texture coordinates of unit s with one coordinate per distinct key; key(triangle, corner) names
// the coordinate of a corner. The coordinate's value is (k, k / 2) for the k-th distinct key, so
// that values differ.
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
void setSeamlessTexCoords(RawMesh& mesh, unsigned s);

// Texture coordinates of a fan (see fan) with seams along the given spokes (spoke i joins the
// centre and ring point i; triangle i lies between spokes i and i + 1). A triangle's sector is the
// last seam spoke at or before it (wrapping around); corners key on (point, sector).
void setFanSeams(RawMesh& mesh, unsigned s, unsigned n, const std::set<unsigned>& seams);

// A per-triangle array of three unsigned values under a fresh identity, filled from values.
ArrayContainer::ArrayID makeSplitArray(RawMesh& m, const std::vector<Vec3u>& values);

// A flat chart of nx x ny unit cells added to m: grid point (i, j) at origin + (i, j, 0), with one
// texture coordinate per point in `unit` (the set is created when missing) at (i, j) turned by
// `angle` radians about (0, 0) and moved by `offset`, so the UV image of the 3D x axis has the angle
// `angle`. Returns the id of its first triangle; builds no neighbour information.
unsigned addTurnedChart(RawMesh& m, unsigned unit, unsigned nx, unsigned ny, const Vec3f& origin,
                        double angle, const Vec2f& offset);

// The raw mesh as a UVMesh that shares it.
std::shared_ptr<orb::uv::UVMesh> wrap(const std::shared_ptr<RawMesh>& mesh);

}  // namespace orb::test
