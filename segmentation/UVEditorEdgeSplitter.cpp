#include "orbuv/segmentation/UVEditorEdgeSplitter.h"

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/SplitIndices.h"
#include "tools/SplitPointSweep.h"

namespace orb::uv {

namespace {

// The UV point of a corner is its split index; a fresh index is a new UV point.
orbRawMeshTools::SplitIndexGetter uvPointGetter(const std::shared_ptr<IUVMesh>& mesh, unsigned unit) {
  return [mesh, unit](unsigned e) { return mesh->edgeUVPoint(e, unit); };
}

orbRawMeshTools::SplitIndexSetter uvPointSetter(const std::shared_ptr<IUVMesh>& mesh, unsigned unit) {
  return [mesh, unit](unsigned e, unsigned uv) { mesh->setEdgeUVPoint(e, uv, unit, false); };
}

}  // namespace

orbUVEditorEdgeSplitter::orbUVEditorEdgeSplitter(std::shared_ptr<IUVMesh> mesh, unsigned int texCoordSet)
    : mesh(std::move(mesh)), texCoordSet(texCoordSet) {}

orbUVEditorEdgeSplitter::~orbUVEditorEdgeSplitter() = default;

bool orbUVEditorEdgeSplitter::split(const std::vector<unsigned int>& cuts,
                                    const std::vector<unsigned int>& partners) {
  // The split-index functions read texture-coordinate ids and rotate around points through the
  // neighbour information, so all three must be there.
  if (!mesh || !mesh->hasUVTriangles(texCoordSet) || !mesh->hasTexCoords(texCoordSet) ||
      !mesh->hasNeighbors())
    return false;
  orbRawMeshTools::SplitPointSet splitPoints;
  orbRawMeshTools::collectSplitPointInfo(cuts, partners, mesh, texCoordSet, splitPoints);
  const auto get = uvPointGetter(mesh, texCoordSet);
  const auto set = uvPointSetter(mesh, texCoordSet);
  // At every split point, the corners of side 1 on a UV point that side 0 also holds move to a new
  // UV point of the same mesh point, one per old UV point.
  orbRawMeshTools::detail::applySplitPoints(
      mesh, splitPoints, get, true, [this](unsigned, const orbRawMeshTools::detail::SplitGroups& groups) {
        for (const auto& [uv, edges] : groups) {
          const unsigned fresh = mesh->addUVPoint(mesh->getPointOfUVPoint(uv));
          for (unsigned e : edges) mesh->setEdgeUVPoint(e, fresh, texCoordSet, false);
        }
      });
  orbRawMeshTools::consolidateSplitIndices(mesh, cuts, get, set);
  orbRawMeshTools::consolidateTexCoordIds(mesh, cuts, get, texCoordSet);
  return true;
}

void orbUVEditorEdgeSplitter::consolidateSplitRegardingTriangleGroup(
    const std::vector<unsigned int>& halfEdges, std::function<unsigned int(unsigned int)> groupOf) {
  if (!mesh || !mesh->hasUVTriangles(texCoordSet) || !groupOf) return;
  orbRawMeshTools::consolidateSplitIndices(mesh, halfEdges, uvPointGetter(mesh, texCoordSet),
                                           uvPointSetter(mesh, texCoordSet), groupOf);
}

}  // namespace orb::uv
