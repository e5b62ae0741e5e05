#pragma once

#include <polykit/RawMesh.h>

#include <string>

namespace orb::obj {

// Reads points, triangulated faces (polygons become fans around their first corner) and texture
// coordinates (unit 0, with per-corner indices; corners without one get none) into mesh, replacing
// its content. Returns false with a message in *err when the file cannot be opened or parsed, holds
// no vertex, or a face names a vertex or texture coordinate that does not exist; mesh is then left
// unchanged. Never throws.
bool readObj(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err = nullptr);

// Writes the valid points, the valid triangles and the texture coordinates of texUnit (per-corner
// indices; a triangle with a corner without a valid coordinate is written without them). Ids are
// renumbered densely. Returns false with a message in *err when texUnit is 8 or more, a triangle
// names a missing point, or the file cannot be written. Never throws.
bool writeObj(const std::string& path, const orb::geometry::IRawMesh& mesh, unsigned texUnit = 0,
              std::string* err = nullptr);

}  // namespace orb::obj
