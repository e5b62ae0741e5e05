#pragma once

// Corner texture-coordinate lookups shared by the tool sources (not part of the public headers).

#include "polykit/Ids.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace orbRawMeshTools {

namespace detail {
// Texture-coordinate id of a corner, or kInvalidId when the unit or the corner has none.
inline unsigned cornerTexCoordId(const orb::geometry::IRawMesh& mesh, unsigned int halfEdge,
                                 unsigned int unit) {
  if (!mesh.hasTexCoords(unit) || halfEdge / 3 >= mesh.triangleSlots()) return orb::geometry::kInvalidId;
  return mesh.edgeStartTexCoordId(halfEdge, unit);
}
// Texture coordinate by id, or null when the unit has no such coordinate.
inline const orb::math::Vec2<float>* texCoordById(const orb::geometry::IRawMesh& mesh, unsigned int id,
                                                  unsigned int unit) {
  return id < mesh.texCoordSlots(unit) ? &mesh.texCoord(id, unit) : nullptr;
}
// Texture coordinate of a corner, or null when the unit or the corner has none.
inline const orb::math::Vec2<float>* cornerTexCoord(const orb::geometry::IRawMesh& mesh,
                                                    unsigned int halfEdge, unsigned int unit) {
  return texCoordById(mesh, cornerTexCoordId(mesh, halfEdge, unit), unit);
}
}  // namespace detail

}  // namespace orbRawMeshTools
