#include "orbuv/segmentation/UVEditorEdgeSplitter.h"

#include <map>
#include <set>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/SplitIndices.h"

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
  for (const auto& sp : splitPoints) splitAtSplitPoint(sp);

  const auto get = uvPointGetter(mesh, texCoordSet);
  const auto set = uvPointSetter(mesh, texCoordSet);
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

void orbUVEditorEdgeSplitter::splitAtSplitPoint(const orb::math::Vec3<unsigned int>& splitPoint) {
  std::set<unsigned> sides[2];
  orbRawMeshTools::collectSplitTriEdges(splitPoint.y, splitPoint.z, mesh, sides, texCoordSet);
  std::map<unsigned, std::vector<unsigned>> groups[2];
  for (int i = 0; i < 2; ++i)
    for (unsigned e : sides[i]) groups[i][mesh->edgeUVPoint(e, texCoordSet)].push_back(e);
  for (const auto& [uv, edges] : groups[1]) {
    if (uv == kInvalidId || groups[0].find(uv) == groups[0].end()) continue;
    const unsigned fresh = mesh->addUVPoint(mesh->getPointOfUVPoint(uv));
    for (unsigned e : edges) mesh->setEdgeUVPoint(e, fresh, texCoordSet, false);
  }
}

}  // namespace orb::uv
