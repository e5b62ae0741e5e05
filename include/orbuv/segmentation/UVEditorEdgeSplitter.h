#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Math.h"

namespace orb::uv {

class IUVMesh;

// Cuts the UV layout of one texture unit along half-edges: at every point where the cut passes, the
// corners on one side move to new UV points of the same mesh point, so the two sides no longer
// share a UV point. UV positions stay where they were; the layout is only disconnected.
class ORBUV_API orbUVEditorEdgeSplitter {
 public:
  // Stores both; validates neither.
  orbUVEditorEdgeSplitter(std::shared_ptr<IUVMesh> mesh, unsigned int texCoordSet);
  ~orbUVEditorEdgeSplitter();

  // Cuts along the half-edges (partners: further half-edges that bound the cut, may be empty).
  // False, with nothing changed, when there is no mesh, the unit has no UV triangles or no texture
  // coordinates, or the mesh has no neighbour information; else true.
  bool split(const std::vector<unsigned int>& cuts, const std::vector<unsigned int>& partners);

  // Where duplicated half-edges run between the same two points, those whose triangles are in the
  // reference triangle's group take the reference's UV points. Needs the unit's UV triangles
  // (does nothing without them).
  void consolidateSplitRegardingTriangleGroup(const std::vector<unsigned int>& halfEdges,
                                              std::function<unsigned int(unsigned int)> groupOf);

 private:
  std::shared_ptr<IUVMesh> mesh;
  unsigned int texCoordSet;
};

}  // namespace orb::uv
