/*
 * Builds small meshes with predictable ids, so that callers can compute point, triangle and
 * texture coordinate ids instead of searching for them. The grid builders share addGrid, whose
 * insertion order fixes the numbering that the texture coordinate code relies on; the hand-written
 * shapes go through makeMesh. The layout helpers then attach coordinates to a mesh that already
 * has its triangles. Seams arise where corners at one mesh point get different coordinate ids.
 */
#include "common/MeshBuilders.h"

#include <cmath>
#include <utility>

#include "polykit/WydUuid.h"

namespace orb::test {

std::shared_ptr<RawMesh> makeMesh(const std::vector<Vec3f>& points, const std::vector<Vec3u>& triangles) {
  auto mesh = std::make_shared<RawMesh>(3);
  for (const Vec3f& p : points) mesh->addPoint(p);
  for (const Vec3u& t : triangles) mesh->addTriangle(t);
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

void addGrid(RawMesh& m, unsigned nx, unsigned ny, const GridPosition& position) {
  m.reservePoints(m.pointSlots() + (nx + 1) * (ny + 1));
  m.reserveTriangles(m.triangleSlots() + 2 * nx * ny);
  // Taken before any point is added, so a grid appended to a filled mesh refers to its own points.
  // With nx = 2 and first = 10, point (1, 1) gets id 10 + 1 * 3 + 1 = 14.
  const unsigned first = m.pointSlots();
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i)
      m.addPoint(position ? position(i, j) : Vec3f(float(i), float(j), 0.0f));
  auto id = [&](unsigned i, unsigned j) { return first + gridPoint(nx, i, j); };
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i) {
      m.addTriangle(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      m.addTriangle(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
}

void makeGrid(RawMesh& m, unsigned n) { addGrid(m, n, n); }

Grid makeGrid(unsigned nx, unsigned ny, float uvScale) {
  Grid g;
  g.nx = nx;
  g.ny = ny;
  g.mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *g.mesh;
  addGrid(m, nx, ny);
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i) m.addTexCoord(Vec2f(float(i) * uvScale, float(j) * uvScale), 0);
  // The coordinates were added in the same order as the points of an initially empty mesh, so a
  // triangle's point ids serve unchanged as its coordinate ids.
  for (unsigned t = 0; t < m.triangleSlots(); ++t) m.setTexCoordIndices(t, m.triangle(t), 0, false);
  m.buildNeighborInfo(true, true);
  return g;
}

std::vector<unsigned> horizontalCut(const Grid& g, unsigned row, unsigned i0, unsigned i1) {
  std::vector<unsigned> cut;
  for (unsigned i = i0; i < i1; ++i) {
    const unsigned a = g.point(i, row), b = g.point(i + 1, row);
    // On an inner row both directions exist. On row 0 or row ny only one side has a triangle, so
    // each step yields a single half-edge. An empty range (i0 >= i1) gives an empty cut.
    for (unsigned e : {g.edge(a, b), g.edge(b, a)})
      if (e != kInvalidId) cut.push_back(e);
  }
  return cut;
}

// block must not be 0, as it divides the cell indices. If nx or ny is no multiple of block, the
// last blocks still get a full lattice, part of which no triangle uses.
ChartGrid makeChartGrid(unsigned nx, unsigned ny, unsigned block, unsigned unit, bool withUVs) {
  ChartGrid g;
  g.nx = nx;
  g.ny = ny;
  g.block = block;
  g.mesh = std::make_shared<RawMesh>(3);
  RawMesh& m = *g.mesh;
  addGrid(m, nx, ny, [](unsigned i, unsigned j) {
    const float x = float(i), y = float(j);
    return Vec3f(x, y, 0.05f * std::sin(0.3f * x) * std::cos(0.2f * y));
  });
  m.buildNeighborInfo(true, true);
  if (!withUVs) return g;

  // Texture coordinates: per block a local (block + 1)^2 lattice, shifted by the block position
  // plus a gap so that neighbouring blocks never share a UV position.
  m.createTexCoords(unit);
  const unsigned side = block + 1;
  const unsigned bx = g.blocksX();
  const unsigned numBlocks = g.numBlocks();
  for (unsigned b = 0; b < numBlocks; ++b) {
    // A block's lattice is block units wide and the step is block + 2, which leaves a gap of 2:
    // with block = 2 the first spans x = 0..2 and the next starts at 4.
    const float ox = float(b % bx) * (float(block) + 2.0f), oy = float(b / bx) * (float(block) + 2.0f);
    for (unsigned lj = 0; lj < side; ++lj)
      for (unsigned li = 0; li < side; ++li) m.addTexCoord(Vec2f(ox + float(li), oy + float(lj)), unit);
  }
  // The block comes from the cell, not from the point, so a point on a block border has one
  // coordinate per adjoining block. With nx = 4 and block = 2, point (2, 0) is coordinate 2 for
  // block 0 (li = 2) and 9 for block 1 (li = 0).
  auto tid = [&](unsigned b, unsigned i, unsigned j) {
    const unsigned li = i - (b % bx) * block, lj = j - (b / bx) * block;
    return b * side * side + lj * side + li;
  };
  for (unsigned j = 0; j < ny; ++j)
    for (unsigned i = 0; i < nx; ++i) {
      const unsigned b = (j / block) * bx + i / block;
      // Matches the order in which addGrid adds two triangles per cell, so the cell loops must
      // stay in step.
      const unsigned t0 = 2 * (j * nx + i);
      m.setTexCoordIndices(t0, Vec3u(tid(b, i, j), tid(b, i + 1, j), tid(b, i + 1, j + 1)), unit);
      m.setTexCoordIndices(t0 + 1, Vec3u(tid(b, i, j), tid(b, i + 1, j + 1), tid(b, i, j + 1)), unit);
    }
  return g;
}

std::shared_ptr<RawMesh> unitSquareGrid(unsigned n) {
  auto mesh = std::make_shared<RawMesh>(3);
  addGrid(*mesh, n, n, [n](unsigned x, unsigned y) {
    // The height runs through five levels from 0 to 0.4. It changes along every grid line, but the
    // two ends of a cell's diagonal are level, since 7 + 3 is a multiple of 5.
    return Vec3f(float(x) / n, float(y) / n, 0.1f * float((x * 7 + y * 3) % 5));
  });
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

std::shared_ptr<RawMesh> octahedron() {
  // Points come in opposite pairs (+x, -x, +y, -y, +z, -z), and every triangle is wound to face
  // outwards.
  return makeMesh({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                  {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}});
}

std::shared_ptr<RawMesh> quad() {
  return makeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

std::shared_ptr<RawMesh> fan(unsigned n, bool closed) {
  std::vector<Vec3f> pts{{0, 0, 0}};
  for (unsigned i = 0; i < n; ++i) {
    float a = 6.2831853f * float(i) / float(n);
    pts.push_back({std::cos(a), std::sin(a), 0});
  }
  std::vector<Vec3u> tris;
  // The modulo matters only for the closing triangle: with n = 4 it is (0, 4, 1). An open fan
  // needs n >= 1, because n - 1 is unsigned.
  for (unsigned i = 0; i < (closed ? n : n - 1); ++i) tris.push_back({0, 1 + i, 1 + (i + 1) % n});
  return makeMesh(pts, tris);
}

void setUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& coords, const std::vector<Vec3u>& corners) {
  m.createTexCoords(unit);
  for (const Vec2f& c : coords) m.addTexCoord(c, unit);
  for (unsigned t = 0; t < corners.size(); ++t) m.setTexCoordIndices(t, corners[t], unit);
}

void setCornerUVs(RawMesh& m, unsigned unit, const std::vector<Vec2f>& perCorner) {
  std::vector<Vec3u> corners;
  // Corner c of triangle t uses coordinate 3 * t + c, so no two corners share one. perCorner must
  // hold a multiple of three entries.
  for (unsigned t = 0; 3 * t < perCorner.size(); ++t) corners.push_back({3 * t, 3 * t + 1, 3 * t + 2});
  setUVs(m, unit, perCorner, corners);
}

unsigned addTurnedChart(RawMesh& m, unsigned unit, unsigned nx, unsigned ny, const Vec3f& origin,
                        double angle, const Vec2f& offset) {
  const unsigned firstPoint = m.pointSlots(), firstTriangle = m.triangleSlots();
  addGrid(m, nx, ny, [&](unsigned i, unsigned j) { return origin + Vec3f(float(i), float(j), 0.0f); });
  // An existing set is kept, so several charts can be added to one unit in turn.
  if (!m.hasTexCoords(unit)) m.createTexCoords(unit);
  const double c = std::cos(angle), s = std::sin(angle);
  // Maps a chart's local point index to its coordinate id; the two numberings can differ when the
  // mesh holds points without coordinates in this unit.
  std::vector<unsigned> texCoordOf(m.pointSlots() - firstPoint);
  for (unsigned j = 0; j <= ny; ++j)
    for (unsigned i = 0; i <= nx; ++i)
      texCoordOf[gridPoint(nx, i, j)] =
          m.addTexCoord(Vec2f(float(c * i - s * j) + offset.x, float(s * i + c * j) + offset.y), unit);
  for (unsigned t = firstTriangle; t < m.triangleSlots(); ++t) {
    const Vec3u& tri = m.triangle(t);
    m.setTexCoordIndices(
        t,
        Vec3u(texCoordOf[tri.x - firstPoint], texCoordOf[tri.y - firstPoint], texCoordOf[tri.z - firstPoint]),
        unit);
  }
  return firstTriangle;
}

void setSeamlessTexCoords(RawMesh& mesh, unsigned s) {
  // Keying on the point id alone gives all corners at a point the same coordinate.
  setTexCoordsByKey(mesh, s, [&](unsigned t, unsigned c) { return mesh.triangle(t)[c]; });
}

void setFanSeams(RawMesh& mesh, unsigned s, unsigned n, const std::set<unsigned>& seams) {
  // The set is ascending, so the last match is the nearest seam at or before t. With seams {2, 5}
  // and n = 6, triangles 2 to 4 get sector 2, triangle 5 gets 5, and 0 and 1 wrap round to 5.
  // Without seams every sector is -1.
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

ArrayContainer::ArrayID makeSplitArray(RawMesh& m, const std::vector<Vec3u>& values) {
  // A new uuid per call keeps several such arrays on one mesh apart although they share a name.
  ArrayContainer::ArrayID id(orb::geometry::WydUuid::createUuid(), QVXString("SplitTest"), 1);
  const unsigned def[3] = {0, 0, 0};
  orb::geometry::RawDataArray* a = m.createArray(ArrayMemBase::UnsignedId, 3, def, id);
  m.connectToTriangles(a);
  for (unsigned t = 0; t < values.size(); ++t)
    for (unsigned c = 0; c < 3; ++c) a->at<unsigned>(t, c) = values[t][c];
  return id;
}

std::shared_ptr<orb::uv::UVMesh> wrap(const std::shared_ptr<RawMesh>& mesh) {
  // The cast selects construction from a shared pointer, so edits through the wrapper reach the
  // caller's mesh.
  return std::make_shared<orb::uv::UVMesh>(std::static_pointer_cast<IRawMesh>(mesh));
}

}  // namespace orb::test
