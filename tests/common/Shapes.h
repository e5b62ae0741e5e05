#pragma once

// Closed and folded shapes built in code (see TestSupport.h): a subdivided cube, a sphere, a capped
// cylinder and a folded sheet. Each is a RawMesh of kind 3 with neighbour information built and no
// texture coordinates.

#include <memory>

#include "common/MeshBuilders.h"

namespace orb::test {

// The surface of the cube [-1, 1]^3 with n x n cells per face (points shared along the creases),
// triangles facing outwards.
std::shared_ptr<RawMesh> subdividedCube(unsigned n);

// The unit sphere from an octahedron whose faces are split into n x n triangles.
std::shared_ptr<RawMesh> octahedronSphere(unsigned n);

// A closed cylinder of the radius around the z axis from z = 0 to the height: `segments` points per
// ring, `rings` + 1 rings, and each cap a fan around its centre point.
std::shared_ptr<RawMesh> cappedCylinder(unsigned segments, unsigned rings, float radius, float height);

// A sheet of n x m unit cells folded by 90 degrees along the grid line y = m / 2 (the rows above it
// stand up in the plane y = m / 2), so that the n edges of that line form one sharp chain. The cells
// at the chain's two ends are triangulated so that the chain's end points meet only border edges
// besides the chain. Point (i, j) = j * (n + 1) + i.
std::shared_ptr<RawMesh> creaseSheet(unsigned n, unsigned m);

// A flat cone (apex up, height 0.2, radius 1) over a flat annulus (inner radius 0.4): `segments`
// points per ring and `rings` rings on each part. The rim where they meet is one closed loop of
// `segments` sharp edges (about 169 degrees); all other edges are nearly flat (below 5 degrees for
// 16 segments). The inner ring of the annulus is the mesh border.
std::shared_ptr<RawMesh> creaseLoop(unsigned segments, unsigned rings);

}  // namespace orb::test
