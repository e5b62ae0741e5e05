/*
 * Builds test surfaces by index arithmetic, each as a new mesh handed to the caller. The torus is
 * a grid of quads wrapped in both directions, the finned variant adds irregular triangles to one,
 * the plate is the boundary of a voxel solid, and the union copies two meshes slot by slot. Points
 * are added before the triangles that name them, and neighbour information is built last, once the
 * triangles are final.
 */
#include "common/HandleShapes.h"

#include <cmath>
#include <vector>

namespace orb::test {

std::shared_ptr<RawMesh> torus(unsigned nu, unsigned nv, float R, float r) {
  auto m = std::make_shared<RawMesh>(3);
  m->reservePoints(nu * nv);
  m->reserveTriangles(2 * nu * nv);
  const double twoPi = 6.283185307179586;
  for (unsigned i = 0; i < nu; ++i)
    for (unsigned j = 0; j < nv; ++j) {
      const double u = twoPi * i / nu, v = twoPi * j / nv;
      const double rho = R + r * std::cos(v);
      m->addPoint(Vec3f(float(rho * std::cos(u)), float(rho * std::sin(u)), float(r * std::sin(v))));
    }
  // Wrapping both indices joins the last row and column to the first without duplicate points:
  // with nu = 4 and nv = 3, id(4, 2) = id(0, 2) = 2.
  auto id = [&](unsigned i, unsigned j) { return (i % nu) * nv + (j % nv); };
  for (unsigned i = 0; i < nu; ++i)
    for (unsigned j = 0; j < nv; ++j) {
      m->addTriangle(id(i, j), id(i + 1, j), id(i + 1, j + 1));
      m->addTriangle(id(i, j), id(i + 1, j + 1), id(i, j + 1));
    }
  m->buildNeighborInfo(true, true);
  return m;
}

std::shared_ptr<RawMesh> finnedTorus(unsigned nu, unsigned nv, float tipHeight) {
  auto m = torus(nu, nv);
  // Triangle 0 is (id(0, 0), id(1, 0), id(1, 1)), so a = 0 and b = nv. The torus already has a
  // triangle on each side of this edge, so the fin makes it non-manifold.
  const unsigned a = m->triangle(0).x, b = m->triangle(0).y;
  const unsigned tip = m->addPoint(Vec3f(0.0f, 0.0f, tipHeight));
  m->addTriangle(a, b, tip);
  m->addTriangle(a, a, tip);
  // torus() built its neighbour information before the two extra triangles existed.
  m->buildNeighborInfo(true, true);
  return m;
}

std::shared_ptr<RawMesh> holedPlate(unsigned genus, unsigned cells) {
  const unsigned c = cells == 0 ? 1 : cells;
  const unsigned X = (2 * genus + 1) * c, Y = 3 * c, Z = c / 2 == 0 ? 1 : c / 2;
  // Coordinates are signed so that the neighbour at -1 of a border voxel tests as outside. With
  // genus = 1 and cells = 2 the block is 6 x 6 x 1, and voxels with x and y both in 2..3 fall in
  // tile (1, 1), the hole.
  auto solid = [&](long x, long y, long z) {
    if (x < 0 || y < 0 || z < 0 || x >= long(X) || y >= long(Y) || z >= long(Z)) return false;
    const long tx = x / c, ty = y / c;
    return !(ty == 1 && tx % 2 == 1);
  };
  auto m = std::make_shared<RawMesh>(3);
  // One slot per lattice corner, filled on first use: faces that meet share a point, and corners
  // inside the solid never become points.
  std::vector<unsigned> id(std::size_t(X + 1) * (Y + 1) * (Z + 1), kInvalidId);
  auto point = [&](unsigned x, unsigned y, unsigned z) {
    unsigned& slot = id[(std::size_t(z) * (Y + 1) + y) * (X + 1) + x];
    if (slot == kInvalidId) slot = m->addPoint(Vec3f(float(x), float(y), float(z)));
    return slot;
  };
  // Per axis a and side s: the face of voxel (x, y, z) towards its neighbour along a, as four
  // lattice corners in counter-clockwise order seen from outside.
  for (unsigned z = 0; z < Z; ++z)
    for (unsigned y = 0; y < Y; ++y)
      for (unsigned x = 0; x < X; ++x) {
        if (!solid(x, y, z)) continue;
        for (int axis = 0; axis < 3; ++axis)
          for (int side = 0; side < 2; ++side) {
            long n[3] = {long(x), long(y), long(z)};
            n[axis] += side ? 1 : -1;
            if (solid(n[0], n[1], n[2])) continue;
            // Corners of the face: the plane at offset `side` along axis, spanned by the other two
            // axes b and c (b, c chosen so that b x c points along +axis).
            const int b = (axis + 1) % 3, cc = (axis + 2) % 3;
            unsigned q[4][3];
            const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
              unsigned p[3] = {x, y, z};
              p[axis] += unsigned(side);
              p[b] += unsigned(du[k]);
              p[cc] += unsigned(dv[k]);
              q[k][0] = p[0];
              q[k][1] = p[1];
              q[k][2] = p[2];
            }
            unsigned v[4];
            for (int k = 0; k < 4; ++k) v[k] = point(q[k][0], q[k][1], q[k][2]);
            // The corner order turns counter-clockwise about +axis, which is outwards for side 1
            // only; side 0 swaps two corners of each triangle to face the other way.
            if (side) {
              m->addTriangle(v[0], v[1], v[2]);
              m->addTriangle(v[0], v[2], v[3]);
            } else {
              m->addTriangle(v[0], v[2], v[1]);
              m->addTriangle(v[0], v[3], v[2]);
            }
          }
      }
  m->buildNeighborInfo(true, true);
  return m;
}

std::shared_ptr<RawMesh> disjointUnion(const RawMesh& a, const RawMesh& b) {
  auto m = std::make_shared<RawMesh>(3);
  for (const RawMesh* part : {&a, &b}) {
    const unsigned first = m->pointSlots();
    for (unsigned p = 0; p < part->pointSlots(); ++p) m->addPoint(part->point(p));
    // Invalid slots are added and then removed, not skipped, so that an id p of the part stays
    // first + p here.
    for (unsigned p = 0; p < part->pointSlots(); ++p)
      if (!part->isValidPoint(p)) m->removePoint(first + p);
    for (unsigned t = 0; t < part->triangleSlots(); ++t) {
      const Vec3u& tr = part->triangle(t);
      const unsigned nt = m->addTriangle(first + tr.x, first + tr.y, first + tr.z);
      if (!part->isValidTriangle(t)) m->removeTriangle(nt);
    }
  }
  m->buildNeighborInfo(true, true);
  return m;
}

}  // namespace orb::test
