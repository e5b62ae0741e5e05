#pragma once

// The shared real meshes (Wavefront OBJ files in the folder the build names as ORBUV_MESH_DIR),
// found and read on std::filesystem; see TestSupport.h.

#include <memory>
#include <string>
#include <vector>

#include "orbuv/mesh/UVMesh.h"
#include "polykit/RawMesh.h"

namespace orb::test {

using orb::geometry::RawMesh;

// The meshes at the top of the mesh folder (faulty/ holds the meshes with known defects).
inline const char* const kRealMeshes[] = {
    "spot.obj", "stanford-bunny.obj", "fandisk.obj", "teapot.obj", "suzanne.obj", "cow.obj", "woody.obj"};

// The mesh folder, as configured (ORBUV_MESH_DIR).
std::string meshDir();

// Path of a mesh given relative to the mesh folder ("spot.obj", "faulty/cube.obj").
std::string meshPath(const std::string& relative);

// True when that mesh file exists.
bool meshExists(const std::string& relative);

// Every .obj file at the top of the mesh folder and in faulty/ ("faulty/<name>"), relative to the
// mesh folder, sorted by name within each; empty when the folder is missing.
std::vector<std::string> listMeshes();

// The .obj file names (no folder) directly in folder, sorted; empty when the folder is missing.
std::vector<std::string> objFilesIn(const std::string& folder);

// Reads a mesh (relative to the mesh folder) into mesh, replacing its content. False, with the
// reason in *err, when the file is missing or cannot be read; mesh is then unchanged.
bool loadMesh(const std::string& relative, RawMesh& mesh, std::string* err = nullptr);

// The mesh read into a new RawMesh of the given kind; null when it is missing or cannot be read.
// With neighbors true, neighbour information is built (degenerate triangles marked).
std::shared_ptr<RawMesh> loadRawMesh(const std::string& relative, int kind = 0, bool neighbors = false);

// The mesh read as a UVMesh of its own; null when it is missing or cannot be read.
std::shared_ptr<orb::uv::UVMesh> loadUVMesh(const std::string& relative);

// True when a missing real mesh must fail its test instead of skipping it (the build option
// ORBUV_REQUIRE_TEST_MESHES).
bool meshesRequired();

}  // namespace orb::test

// Ends the current test because a real mesh it needs is missing: skips it, or fails it when the
// build requires the meshes (meshesRequired()). message is streamed like a gtest message:
//   if (!mesh) ORBUV_MESH_MISSING("spot.obj");
// Only in a test body (it returns from it); the test file includes gtest.
#define ORBUV_MESH_MISSING(message)                                                  \
  do {                                                                               \
    if (::orb::test::meshesRequired()) {                                             \
      GTEST_FAIL() << "missing mesh (ORBUV_REQUIRE_TEST_MESHES is on): " << message; \
    } else {                                                                         \
      GTEST_SKIP() << "missing mesh: " << message;                                   \
    }                                                                                \
  } while (0)
