#pragma once

// Test support shared by every test program and benchmark (the orbuv_test_support library; include
// "common/TestSupport.h" or one of its headers). Use these instead of writing another builder or
// loader next to a test:
//
// - MeshBuilders.h (namespace orb::test): makeMesh (points + triangles, neighbour information built),
//   addGrid / makeGrid / makeChartGrid / unitSquareGrid (the one grid topology with flat, per-point
//   or per-block texture coordinates), octahedron, quad, fan, texture coordinate setters (setUVs,
//   setCornerUVs, setTexCoordsByKey, setSeamlessTexCoords, setFanSeams), makeSplitArray, wrap
//   (a raw mesh as a UVMesh).
// - Shapes.h (namespace orb::test): subdividedCube, octahedronSphere, cappedCylinder and creaseSheet
//   (a sheet folded along one chain of sharp edges).
// - HandleShapes.h (namespace orb::test): torus, holedPlate (closed, of any genus) and disjointUnion.
// - TopologyChecks.h (namespace orb::test): cutTopology and uvTopology, the pieces and the Euler
//   characteristic of triangles cut open along half-edges or as laid out in a unit.
// - RealMeshes.h (namespace orb::test): the shared real meshes (meshDir, meshPath, meshExists,
//   listMeshes, loadMesh, loadUVMesh, the kRealMeshes list) on std::filesystem, and
//   ORBUV_MESH_MISSING(message), which skips a case whose mesh is missing, or fails it when the build
//   was configured with ORBUV_REQUIRE_TEST_MESHES=ON (as scripts/test.sh does).
// - ProcessMemory.h (namespace orb::test): peakRssMB, the peak resident memory for benchmarks.
// - ToolSettings.h (namespace orb::test): toolDefaultSettings, the example tool's default run.
// - The shared constants are the library's own: orb::geometry::kInvalidId ("no id"),
//   orb::geometry::kNumTextureUnits and orb::uv::kPinnedUVPoint, visible here as orb::test::kInvalidId,
//   orb::test::kNumTextureUnits and orb::test::kPinnedUVPoint.

#include "common/HandleShapes.h"
#include "common/MeshBuilders.h"
#include "common/ProcessMemory.h"
#include "common/RealMeshes.h"
#include "common/Shapes.h"
#include "common/ToolSettings.h"
#include "common/TopologyChecks.h"
