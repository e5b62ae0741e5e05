// Texture units of 8 or more (and kInvalidId where it does not mean "any unit"): every identity
// getter and every operation on a unit's whole layer answers cleanly and changes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/ArrayIdentities.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;
namespace arrays = orb::uv::arrays;

// A quad whose unit 0 has its whole layer: a bad unit must not reach any of it.
std::shared_ptr<UVMesh> builtQuad() {
  auto raw = quad();
  setFanSeams(*raw, 0, 2, {0, 1});  // two sectors: the shared side is a seam
  auto mesh = wrap(raw);
  // These checks use EXPECT rather than ASSERT because a fatal gtest assertion returns void, which
  // does not compile in a function that returns the mesh. A failed step is therefore reported and
  // the test still runs on.
  EXPECT_TRUE(mesh->createUVTriangles(0));
  EXPECT_TRUE(mesh->buildSegmentationEdgeBackRefs(0));
  EXPECT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(0));
  EXPECT_TRUE(mesh->createSegmentationEdgeFeatures(0));
  EXPECT_TRUE(mesh->createUVPointFeatures(0));
  // setUVPointPinned returns false until the unit has a feature array, so this must come after
  // createUVPointFeatures. The feature case of the table and the closing hasPinnedUVPoints check
  // both depend on UV point 0 being pinned and UV point 1 being left free.
  EXPECT_TRUE(mesh->setUVPointPinned(0, true, 0));
  EXPECT_TRUE(mesh->createGeodesicDistances(0));
  return mesh;
}

// One row of the bad-unit table. The name goes into the failure trace, and the mesh is passed
// non-const so that a row can also try writes.
struct UnitCase {
  const char* name;
  // True when the operation gave the clean answer for the bad unit.
  std::function<bool(UVMesh&, unsigned)> clean;
};

// The clean answer differs by operation: validateUVPoints must return false, while
// validateSegmentationEdges, checkManifoldUVPoints and isUVPointManifold must return true, as if
// there were nothing to object to. The rows run one after another on the same mesh, so a new row
// must not change unit 0 or it will disturb the rows after it.
const std::vector<UnitCase>& unitCases() {
  static const std::vector<UnitCase> cases = {
      {"getUVTrianglesArrayID",
       [](UVMesh& m, unsigned u) { return m.getUVTrianglesArrayID(u).uuid.isNull(); }},
      {"getGeodesicDistancesArrayID",
       [](UVMesh& m, unsigned u) { return m.getGeodesicDistancesArrayID(u).uuid.isNull(); }},
      {"arrays::identity",
       [](UVMesh&, unsigned u) {
         for (unsigned f = 0; f < arrays::kNumFamilies; ++f) {
           const auto& id = arrays::identity(arrays::Family(f), u);
           if (!id.uuid.isNull() || !id.name.toStdString().empty() || id.flag != 0) return false;
           // Wrapping the result in std::string compares characters; comparing the raw pointer
           // with a literal would not.
           if (std::string(arrays::guidText(arrays::Family(f), u)) != "") return false;
         }
         return true;
       }},
      {"getGeodesicDistances",
       [](UVMesh& m, unsigned u) {
         // The const reference selects the const overload, so both forms of the getter are
         // checked.
         const UVMesh& c = m;
         return m.getGeodesicDistances(u) == nullptr && c.getGeodesicDistances(u) == nullptr;
       }},
      {"uvPointIterator", [](UVMesh& m, unsigned u) { return m.uvPointIterator(0, u).stop(); }},
      {"getUVPointTexCoordId",
       [](UVMesh& m, unsigned u) { return m.getUVPointTexCoordId(0, u) == kInvalidId; }},
      {"getUVPointTexCoord",
       [](UVMesh& m, unsigned u) {
         const UVMesh& c = m;
         return m.getUVPointTexCoord(0, u) == Vec2f(0, 0) && c.getUVPointTexCoord(0, u) == Vec2f(0, 0);
       }},
      {"setUVPointTexCoord",
       [](UVMesh& m, unsigned u) {
         // The UV point is read from unit 0 before and after, so a write that wrongly fell back to
         // unit 0 would show up as (7, 7).
         const Vec2f before = m.getUVPointTexCoord(0, 0);
         m.setUVPointTexCoord(0, Vec2f(7, 7), u);
         return m.getUVPointTexCoord(0, 0) == before;
       }},
      {"validateUVPoints", [](UVMesh& m, unsigned u) { return !m.validateUVPoints(u); }},
      {"numSegmentationEdges", [](UVMesh& m, unsigned u) { return m.numSegmentationEdges(u) == 0; }},
      {"maxSegmentationEdgeId",
       [](UVMesh& m, unsigned u) { return m.maxSegmentationEdgeId(u) == kInvalidId; }},
      {"segmentationEdgesBegin",
       [](UVMesh& m, unsigned u) {
         const UVMesh& c = m;
         // An iterator that starts out stopped makes a loop over the bad unit run zero times.
         return m.segmentationEdgesBegin(u).stop() && c.segmentationEdgesBegin(u).stop();
       }},
      {"findSegmentationEdge(edge)",
       [](UVMesh& m, unsigned u) { return m.findSegmentationEdge(0, u) == kInvalidId; }},
      {"findSegmentationEdge(uvA, uvB)",
       [](UVMesh& m, unsigned u) { return m.findSegmentationEdge(0, 1, u) == kInvalidId; }},
      {"buildSegmentationEdgeBackRefs",
       [](UVMesh& m, unsigned u) { return !m.buildSegmentationEdgeBackRefs(u); }},
      {"buildSegmentationEdgeToEdgeBackRefs",
       [](UVMesh& m, unsigned u) { return !m.buildSegmentationEdgeToEdgeBackRefs(u); }},
      {"validateSegmentationEdges", [](UVMesh& m, unsigned u) { return m.validateSegmentationEdges(u); }},
      {"isUVPointManifold",
       [](UVMesh& m, unsigned u) {
         // The list starts with a marker value, so the row fails if the call clears the list or
         // appends to it, even when the returned answer is right.
         std::vector<unsigned> seams{42};
         return m.isUVPointManifold(0, u, seams, kInvalidId) && seams == std::vector<unsigned>{42};
       }},
      {"checkManifoldUVPoints", [](UVMesh& m, unsigned u) { return m.checkManifoldUVPoints(u); }},
      {"collectNonManifoldUVPointEdges",
       [](UVMesh& m, unsigned u) { return m.collectNonManifoldUVPointEdges(u, kInvalidId).empty(); }},
      {"setUVPointPinned", [](UVMesh& m, unsigned u) { return !m.setUVPointPinned(0, true, u); }},
      {"hasPinnedUVPoints", [](UVMesh& m, unsigned u) { return !m.hasPinnedUVPoints(u); }},
      {"createUVTriangles", [](UVMesh& m, unsigned u) { return !m.createUVTriangles(u, false); }},
      {"createSegmentationEdges", [](UVMesh& m, unsigned u) { return !m.createSegmentationEdges(u); }},
      {"createGeodesicDistances", [](UVMesh& m, unsigned u) { return !m.createGeodesicDistances(u); }},
      {"createNormalDeviations", [](UVMesh& m, unsigned u) { return !m.createNormalDeviations(u); }},
      {"createTriangleDistortion", [](UVMesh& m, unsigned u) { return !m.createTriangleDistortion(u); }},
      {"deleteUVPointFeatures", [](UVMesh& m, unsigned u) { return !m.deleteUVPointFeatures(u); }},
      {"set/add/removeUVPointFeature",
       [](UVMesh& m, unsigned u) {
         // Each call would leave a visible trace if it landed in unit 0: setting 0 or removing the
         // pin bit would unpin UV point 0, and adding 3, which includes the pin bit 2, would pin
         // UV point 1.
         m.setUVPointFeature(0, 0, u);
         m.addUVPointFeature(1, 3, u);
         m.removeUVPointFeature(0, kPinnedUVPoint, u);
         return m.isUVPointPinned(0, 0) && !m.isUVPointPinned(1, 0);
       }},
      {"setEdgeUVPoint / setUVTriangle",
       [](UVMesh& m, unsigned u) {
         const unsigned before = m.edgeUVPoint(0, 0);
         m.setEdgeUVPoint(0, kInvalidId, u, false);
         m.setUVTriangle(0, kInvalidId, kInvalidId, kInvalidId, u);
         // The test against kInvalidId keeps the comparison meaningful: if corner 0 had no UV
         // point to begin with, overwriting it with kInvalidId would go unnoticed.
         return m.edgeUVPoint(0, 0) == before && before != kInvalidId;
       }},
      {"edgeStart/EndUVPointTexCoord",
       [](UVMesh& m, unsigned u) {
         return m.edgeStartUVPointTexCoord(0, u) == Vec2f(0, 0) &&
                m.edgeEndUVPointTexCoord(0, u) == Vec2f(0, 0);
       }},
  };
  return cases;
}

TEST(UVMeshUnits, BadUnitsAnswerCleanlyAndChangeNothing) {
  auto mesh = builtQuad();
  // The rows mostly judge return values. These totals catch side effects, such as a create call
  // that returns false but has already added an array.
  const unsigned arraysBefore = mesh->platformMesh().numArrays();
  const unsigned texCoordsBefore = mesh->texCoordSlots(0);
  const unsigned segEdgesBefore = mesh->numSegmentationEdges(0);
  for (const UnitCase& c : unitCases()) {
    // Valid units are 0 to 7, so 8 is the first bad one. kInvalidId is included because some
    // queries accept it as "any unit", and the operations in the table must not.
    for (unsigned u : {8u, 9u, 1000u, kInvalidId}) {
      SCOPED_TRACE(std::string(c.name) + " unit " + std::to_string(u));
      EXPECT_TRUE(c.clean(*mesh, u));
    }
  }
  // Unit 0's layer is untouched.
  EXPECT_EQ(mesh->platformMesh().numArrays(), arraysBefore);
  EXPECT_EQ(mesh->texCoordSlots(0), texCoordsBefore);
  EXPECT_EQ(mesh->numSegmentationEdges(0), segEdgesBefore);
  EXPECT_TRUE(mesh->hasPinnedUVPoints(0));
  EXPECT_TRUE(mesh->validateUVPoints(0));
  EXPECT_TRUE(mesh->validateSegmentationEdges(0));
}

// Where kInvalidId means "any unit" it still does.
TEST(UVMeshUnits, AnyUnitQueries) {
  auto mesh = builtQuad();
  // The same UV point gives opposite answers: kInvalidId finds it through unit 0, while 8 is
  // simply a unit without data and must not be widened to "any unit".
  EXPECT_TRUE(mesh->isUVPointUsed(0, kInvalidId));
  EXPECT_FALSE(mesh->isUVPointUsed(0, 8));
  EXPECT_TRUE(mesh->hasSegmentationEdges(kInvalidId));
  EXPECT_FALSE(mesh->hasSegmentationEdges(8));
}

}  // namespace
