/*
 * Finds mesh files under the configured folder and reads them through the OBJ reader. Names
 * relative to that folder are resolved in meshPath, and the loaders all pass through loadMesh, so
 * a missing file is reported as a failed load rather than an exception from the file checks.
 */
#include "common/RealMeshes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "obj/ObjIO.h"

namespace fs = std::filesystem;

namespace orb::test {

std::string meshDir() { return ORBUV_MESH_DIR; }

std::string meshPath(const std::string& relative) { return (fs::path(meshDir()) / relative).string(); }

bool meshExists(const std::string& relative) {
  std::error_code ec;
  return fs::is_regular_file(meshPath(relative), ec);
}

std::vector<std::string> objFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a folder that can't be opened ends the loop at once and gives an empty
  // list. The extension test is case-sensitive.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".obj" && it->is_regular_file(ec)) names.push_back(p.filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listMeshes() {
  std::vector<std::string> out = objFilesIn(meshDir());
  for (const std::string& name : objFilesIn(meshPath("faulty"))) out.push_back("faulty/" + name);
  return out;
}

bool loadMesh(const std::string& relative, RawMesh& mesh, std::string* err) {
  // Checked before the reader runs, so the message names the full path and mesh stays untouched.
  if (!meshExists(relative)) {
    if (err) *err = "no mesh file " + meshPath(relative);
    return false;
  }
  return orb::obj::readObj(meshPath(relative), mesh, err);
}

std::shared_ptr<RawMesh> loadRawMesh(const std::string& relative, int kind, bool neighbors) {
  auto mesh = std::make_shared<RawMesh>(kind);
  if (!loadMesh(relative, *mesh)) return nullptr;
  if (neighbors) mesh->buildNeighborInfo(true, true);
  return mesh;
}

std::shared_ptr<orb::uv::UVMesh> loadUVMesh(const std::string& relative) {
  // raw ends with this call, so the result is built from the mesh object, not from a shared
  // pointer as in wrap.
  RawMesh raw(0);
  if (!loadMesh(relative, raw)) return nullptr;
  return std::make_shared<orb::uv::UVMesh>(raw);
}

bool meshesRequired() {
#ifdef ORBUV_REQUIRE_TEST_MESHES
  return true;
#else
  return false;
#endif
}

}  // namespace orb::test
