#pragma once

// Closed surfaces with handles built in code (see TestSupport.h): a torus and plates with holes of
// any genus, and the union of two meshes. Each is a RawMesh of kind 3 with neighbour information
// built (degenerate triangles marked) and no texture coordinates.

#include <memory>

#include "common/MeshBuilders.h"

namespace orb::test {

// The torus of major radius R and tube radius r around the z axis: nu x nv points (nu around the
// axis, nv around the tube), 2 * nu * nv triangles facing outwards. Genus 1.
std::shared_ptr<RawMesh> torus(unsigned nu, unsigned nv, float R = 1.0f, float r = 0.35f);

// The surface of a plate with `genus` square through-holes in a row: the solid is a block of
// (2 * genus + 1) x 3 x 1 tiles with the tiles (2i + 1, 1) removed, each tile cells x cells x
// max(1, cells / 2) unit voxels, and the surface is every voxel face between the solid and the
// outside, two triangles per face, facing outwards (about 100 * cells^2 triangles per hole for
// larger genera). Closed, manifold, Euler characteristic 2 - 2 * genus; genus 0 is a box.
std::shared_ptr<RawMesh> holedPlate(unsigned genus, unsigned cells);

// The torus(nu, nv) with a fin and a collapsed triangle added: a third triangle on the edge of
// triangle 0's first two points, reaching to a new point at (0, 0, tipHeight), and the triangle
// (a, a, tip) on that edge's first point. Neighbour information rebuilt.
std::shared_ptr<RawMesh> finnedTorus(unsigned nu, unsigned nv, float tipHeight);

// A new mesh holding the points and triangles of a followed by those of b (b's ids shifted by a's
// point and triangle slots), neighbour information built.
std::shared_ptr<RawMesh> disjointUnion(const RawMesh& a, const RawMesh& b);

}  // namespace orb::test
