// Named array identities, the UV mesh's construction, sharing, cache, reset and destruction.

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <set>
#include <string>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/ArrayIdentities.h"

namespace {

using namespace orb::test;
using orb::uv::UVMesh;
namespace arrays = orb::uv::arrays;
using arrays::Family;
using arrays::Single;

// The expected text, base name and unit number are rebuilt for each identity, and the two sets
// then prove uniqueness over single arrays and per-unit families together.
TEST(UVMeshIdentities, NamesAndGuidsAreDistinctAndMatchTheirText) {
  std::set<orb::geometry::WydUuid> uuids;
  std::set<std::string> names;
  for (unsigned i = 0; i < arrays::kNumSingle; ++i) {
    const auto& id = arrays::identity(Single(i));
    EXPECT_FALSE(id.uuid.isNull());
    EXPECT_EQ(id.flag, 1);
    // Both sides are printed by the same toString, so the test compares the parsed values and not
    // the way guidText happens to be written.
    EXPECT_EQ(id.uuid.toString(), orb::geometry::WydUuid(arrays::guidText(Single(i))).toString());
    EXPECT_EQ(id.name.toStdString(), arrays::baseName(Single(i)));
    uuids.insert(id.uuid);
    names.insert(id.name.toStdString());
  }
  for (unsigned f = 0; f < arrays::kNumFamilies; ++f)
    for (unsigned u = 0; u < kNumTextureUnits; ++u) {
      const auto& id = arrays::identity(Family(f), u);
      EXPECT_FALSE(id.uuid.isNull());
      EXPECT_EQ(id.flag, 1);
      // A family's array name is its base name followed directly by the unit number, so
      // TriangleAtlas on unit 7 is "TriangleAtlas7". Tests below compare these names as literals,
      // so a change of scheme breaks them too.
      EXPECT_EQ(id.name.toStdString(), std::string(arrays::baseName(Family(f))) + std::to_string(u));
      uuids.insert(id.uuid);
      names.insert(id.name.toStdString());
    }
  // A set drops duplicates, so the size reaches 8 + 11 * 8 = 96 just when no two identities share
  // a uuid. A new single array or family changes this sum and the one for names.
  EXPECT_EQ(uuids.size(), 8u + 11u * 8u);
  EXPECT_EQ(names.size(), 8u + 11u * 8u);
  // Spot checks against the fixed table.
  EXPECT_EQ(arrays::identity(Single::UVPointMappedIndex0).name.toStdString(), "UVPointMappedIndex0");
  // The literals pin the identifiers themselves. The loops above compare the table with its own
  // text and would still pass if both changed together.
  EXPECT_EQ(arrays::identity(Single::UVPointToPointMap).uuid.toString().toStdString(),
            "{301DD33C-5B89-4B5C-BE6A-DE23A2120AE1}");
  EXPECT_EQ(arrays::identity(Family::UVTriangles, 3).uuid.toString().toStdString(),
            "{F7B254B4-BA7E-4188-BB4A-60E97824AC03}");
  EXPECT_EQ(arrays::identity(Family::TriangleAtlas, 7).uuid.toString().toStdString(),
            "{1B66ACC1-339D-4842-AC26-D8073A636481}");
}

// The per-unit create, has and delete operations, by name.
struct UnitOps {
  // Goes into SCOPED_TRACE, so a failure inside a shared loop says which array it concerns.
  const char* name;
  std::function<bool(UVMesh&, unsigned)> create, has, del;
};

// Geodesic distances and normal deviations are left out because their create calls fail until
// other arrays exist. The loops below expect each create here to succeed on a mesh that has
// nothing.
std::vector<UnitOps> unitOps() {
  return {
      {"UVTriangles", [](UVMesh& m, unsigned u) { return m.createUVTriangles(u); },
       [](UVMesh& m, unsigned u) { return m.hasUVTriangles(u); },
       [](UVMesh& m, unsigned u) { return m.deleteUVTriangles(u); }},
      {"SegmentationEdges", [](UVMesh& m, unsigned u) { return m.createSegmentationEdges(u); },
       [](UVMesh& m, unsigned u) { return m.hasSegmentationEdges(u); },
       [](UVMesh& m, unsigned u) { return m.deleteSegmentationEdges(u); }},
      {"BackRefs", [](UVMesh& m, unsigned u) { return m.createSegmentationEdgeBackRefs(u); },
       [](UVMesh& m, unsigned u) { return m.hasSegmentationEdgeBackRefs(u); },
       [](UVMesh& m, unsigned u) { return m.deleteSegmentationEdgeBackRefs(u); }},
      {"EdgeToEdgeBackRefs", [](UVMesh& m, unsigned u) { return m.createSegmentationEdgeToEdgeBackRefs(u); },
       [](UVMesh& m, unsigned u) { return m.hasSegmentationEdgeToEdgeBackRefs(u); },
       [](UVMesh& m, unsigned u) { return m.deleteSegmentationEdgeToEdgeBackRefs(u); }},
      {"SegmentationEdgeFeatures", [](UVMesh& m, unsigned u) { return m.createSegmentationEdgeFeatures(u); },
       [](UVMesh& m, unsigned u) { return m.hasSegmentationEdgeFeatures(u); },
       [](UVMesh& m, unsigned u) { return m.deleteSegmentationEdgeFeatures(u); }},
      {"UVPointFeatures", [](UVMesh& m, unsigned u) { return m.createUVPointFeatures(u); },
       [](UVMesh& m, unsigned u) { return m.hasUVPointFeatures(u); },
       [](UVMesh& m, unsigned u) { return m.deleteUVPointFeatures(u); }},
      {"TriangleFeatureDistances", [](UVMesh& m, unsigned u) { return m.createTriangleFeatureDistances(u); },
       [](UVMesh& m, unsigned u) { return m.hasTriangleFeatureDistances(u); },
       [](UVMesh& m, unsigned u) { return m.deleteTriangleFeatureDistances(u); }},
      {"TriangleDistortion", [](UVMesh& m, unsigned u) { return m.createTriangleDistortion(u); },
       [](UVMesh& m, unsigned u) { return m.hasTriangleDistortion(u); },
       [](UVMesh& m, unsigned u) { return m.deleteTriangleDistortion(u); }},
      {"TriangleAtlas", [](UVMesh& m, unsigned u) { return m.createTriangleAtlas(u); },
       [](UVMesh& m, unsigned u) { return m.hasTriangleAtlas(u); },
       [](UVMesh& m, unsigned u) { return m.deleteTriangleAtlas(u); }},
  };
}

// Each family runs through all eight units before the next one starts, and ends with its arrays
// deleted.
TEST(UVMeshObject, DefaultMeshHasNothingAndCreatesEveryUnitArray) {
  UVMesh mesh;
  EXPECT_FALSE(mesh.hasUVPointToPointMap());
  for (const UnitOps& op : unitOps()) {
    SCOPED_TRACE(op.name);
    for (unsigned u = 0; u < kNumTextureUnits; ++u) EXPECT_FALSE(op.has(mesh, u));
    // Creating and deleting are separate loops so that the eight arrays of a family exist side by
    // side. Deleting unit 0 must then leave unit 1 in place, or the next delete would return
    // false.
    for (unsigned u = 0; u < kNumTextureUnits; ++u) {
      EXPECT_TRUE(op.create(mesh, u));
      EXPECT_TRUE(op.has(mesh, u));
      EXPECT_TRUE(op.create(mesh, u));  // exists: succeeds at once
    }
    for (unsigned u = 0; u < kNumTextureUnits; ++u) {
      EXPECT_TRUE(op.del(mesh, u));
      EXPECT_FALSE(op.has(mesh, u));
      // A second delete finds nothing and reports false, so the result tells whether an array was
      // removed.
      EXPECT_FALSE(op.del(mesh, u));
    }
  }
  // The UV point table was made along the way by the create calls in the loop, and deleting the
  // per-unit arrays does not take it away. On a mesh without that table the same call fails, as
  // the prerequisites test shows.
  EXPECT_TRUE(mesh.createGeodesicDistances(0));  // the table exists by now
  // The loop deleted the segmentation edges again, and normal deviations need them, so they have
  // to be made first.
  EXPECT_TRUE(mesh.createSegmentationEdges(1));
  EXPECT_TRUE(mesh.createNormalDeviations(1));
}

TEST(UVMeshObject, TextureUnitEightOrMoreIsRefused) {
  auto mesh = wrap(quad());
  for (const UnitOps& op : unitOps()) {
    SCOPED_TRACE(op.name);
    // Valid units are 0 to 7, so 8 is the first one past the end.
    for (unsigned u : {8u, 9u, 1000u}) {
      EXPECT_FALSE(op.create(*mesh, u));
      EXPECT_FALSE(op.has(*mesh, u));
      EXPECT_FALSE(op.del(*mesh, u));
    }
  }
  EXPECT_FALSE(mesh->createGeodesicDistances(8));
  EXPECT_FALSE(mesh->createNormalDeviations(8));
  EXPECT_FALSE(mesh->hasPinnedUVPoints(8));
  EXPECT_EQ(mesh->getGeodesicDistances(8), nullptr);
}

TEST(UVMeshObject, PrerequisitesOfGeodesicDistancesAndNormalDeviations) {
  auto raw = quad();
  auto mesh = wrap(raw);
  // Counting the arrays shows that a refused call leaves nothing behind, not even a table made on
  // the way to the failure.
  const unsigned before = raw->numArrays();
  EXPECT_FALSE(mesh->createGeodesicDistances(0));  // no UV point table: nothing is created
  EXPECT_EQ(raw->numArrays(), before);
  EXPECT_FALSE(mesh->hasUVPointToPointMap());
  EXPECT_FALSE(mesh->createNormalDeviations(0));  // no segmentation edges
  EXPECT_FALSE(mesh->hasNormalDeviations(0));
  // Creating UV triangles also creates the UV point table, which is what the geodesic distances
  // were lacking.
  ASSERT_TRUE(mesh->createUVTriangles(0));
  EXPECT_TRUE(mesh->createGeodesicDistances(0));
  // New distances start at FLT_MAX, meaning not reached yet, and not at 0, which would read as a
  // source.
  EXPECT_EQ(mesh->getGeodesicDistance(3, 0), FLT_MAX);
  ASSERT_TRUE(mesh->createSegmentationEdges(0));
  EXPECT_TRUE(mesh->createNormalDeviations(0));
  // Reading the highest segmentation edge id checks that the new array reaches the last element.
  // Deviations start at 0.
  EXPECT_EQ(mesh->getNormalDeviation(mesh->maxSegmentationEdgeId(0), 0), 0.0f);
}

TEST(UVMeshObject, SharedMeshesSeeEachOthersArraysCopiesDoNot) {
  auto raw = quad();
  auto a = wrap(raw);
  ASSERT_TRUE(a->createUVTriangles(0));
  ASSERT_TRUE(a->createUVPointFeatures(0));
  // A UV mesh is itself an IRawMesh, so it can be wrapped again. The new one takes over the
  // platform mesh inside a instead of stacking on top of a, which the rawMesh comparison below
  // confirms.
  auto b = std::make_shared<UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(a));
  // Building from a reference copies the platform mesh with the arrays it has at this moment. It
  // therefore starts with UV triangles and features, but later changes on either side stay apart.
  UVMesh copy(*raw);
  EXPECT_EQ(b->rawMesh(), a->rawMesh());
  EXPECT_TRUE(b->hasUVTriangles(0));
  EXPECT_TRUE(copy.hasUVTriangles(0));
  // Corner 4 is corner 1 of triangle 1, since corner ids are 3 * triangle + corner.
  EXPECT_EQ(b->edgeUVPoint(4, 0), a->edgeUVPoint(4, 0));

  // Arrays made later by either holder are seen by the other, not by the copy.
  ASSERT_TRUE(b->createTriangleAtlas(2));
  EXPECT_TRUE(a->hasTriangleAtlas(2));
  b->setTriangleAtlas(1, 5, 2);
  EXPECT_EQ(a->getTriangleAtlas(1, 2), 5u);
  EXPECT_FALSE(copy.hasTriangleAtlas(2));
  a->addUVPointFeature(1, 8, 0);
  EXPECT_EQ(b->getUVPointFeature(1, 0), 8u);
  EXPECT_EQ(copy.getUVPointFeature(1, 0), 0u);
  // The separation holds in the other direction as well: an array made on the copy does not show
  // up in the source.
  ASSERT_TRUE(copy.createTriangleDistortion(0));
  EXPECT_FALSE(a->hasTriangleDistortion(0));
}

TEST(UVMeshObject, DestroyingRemovesTheUVLayerButKeepsTheListedArrays) {
  auto raw = quad();
  setSeamlessTexCoords(*raw, 0);
  // These three arrays are made on the platform mesh before it is wrapped. The group ids and
  // triangle features still go when the UV mesh is destroyed, while the chart indices stay.
  raw->createTriangleGroupIdArray();
  raw->createTriangleFeatureArray();
  raw->createChartIdxArray(0);
  {
    // The block holds the one reference to the UV mesh, so leaving it runs the destructor while
    // raw lives on to be inspected.
    auto mesh = wrap(raw);
    for (unsigned u : {0u, 3u}) {
      ASSERT_TRUE(mesh->createUVTriangles(u));
      // No createSegmentationEdges call is needed before this. The build calls provide the edges,
      // and createNormalDeviations further down relies on them, so it must come later.
      ASSERT_TRUE(mesh->buildSegmentationEdgeBackRefs(u));
      ASSERT_TRUE(mesh->buildSegmentationEdgeToEdgeBackRefs(u));
      ASSERT_TRUE(mesh->createSegmentationEdgeFeatures(u));
      ASSERT_TRUE(mesh->createGeodesicDistances(u));
      ASSERT_TRUE(mesh->createUVPointFeatures(u));
      ASSERT_TRUE(mesh->createNormalDeviations(u));
      ASSERT_TRUE(mesh->createTriangleFeatureDistances(u));
      ASSERT_TRUE(mesh->createTriangleDistortion(u));
      ASSERT_TRUE(mesh->createTriangleAtlas(u));
    }
    ASSERT_TRUE(mesh->createEdgeWeights());
    ASSERT_TRUE(mesh->createTriangle2DPositions());
    ASSERT_TRUE(mesh->createTriangle2DRotations());
    ASSERT_TRUE(mesh->createUVPointMappedIndex());
    ASSERT_TRUE(mesh->createUVPointScalar());
    ASSERT_TRUE(mesh->createPointGeodesicValue());
    ASSERT_TRUE(mesh->createPointPredecessor());
  }
  std::set<std::string> left;
  for (const auto& id : raw->arrayIds()) left.insert(id.name.toStdString());
  // What stays is four single arrays plus distortion and atlas for units 0 and 3. The UV point
  // table is not among them, so the kept UV point values outlive the table that sizes them.
  EXPECT_EQ(left, (std::set<std::string>{"UVPointMappedIndex0", "UVPointScalar", "PointGeodesicValue",
                                         "PointPredecessor", "TriangleDistortion0", "TriangleDistortion3",
                                         "TriangleAtlas0", "TriangleAtlas3"}));
  EXPECT_FALSE(raw->hasTriangleGroupIdArray());
  EXPECT_FALSE(raw->hasTriangleFeatureArray());
  // The platform mesh's own data stays.
  EXPECT_EQ(raw->numTriangles(), 2u);
  EXPECT_TRUE(raw->hasTexCoords(0));
  EXPECT_TRUE(raw->hasChartIdxArray(0));
}

// Another holder deletes (and re-creates) an array this mesh has cached: the freed array is never
// used again (AddressSanitizer reports any use).
TEST(UVMeshObject, ArrayDeletedByAnotherHolderIsNotUsed) {
  auto raw = quad();
  auto a = wrap(raw);
  ASSERT_TRUE(a->createUVTriangles(0));
  ASSERT_TRUE(a->createUVPointFeatures(0));
  auto b = wrap(raw);
  // These calls make b look up and use its pointer to the features, so that there is a cached
  // pointer to go stale when a deletes the array.
  ASSERT_TRUE(b->hasUVPointFeatures(0));
  ASSERT_TRUE(b->setUVPointPinned(2, true, 0));
  EXPECT_TRUE(b->hasPinnedUVPoints(0));

  ASSERT_TRUE(a->deleteUVPointFeatures(0));
  ASSERT_TRUE(a->deleteUVTriangles(0));
  EXPECT_FALSE(b->hasUVPointFeatures(0));
  EXPECT_FALSE(b->hasPinnedUVPoints(0));  // the pins went with the array
  EXPECT_FALSE(b->deleteUVTriangles(0));

  // With true the corners are left without UV points. That makes the new array easy to tell from
  // the deleted one, which had a UV point at every corner.
  ASSERT_TRUE(a->createUVTriangles(0, true));
  ASSERT_TRUE(a->createUVPointFeatures(0));
  EXPECT_TRUE(b->hasUVTriangles(0));
  EXPECT_EQ(b->edgeUVPoint(0, 0), kInvalidId);  // reads the new, empty array
  EXPECT_TRUE(b->createUVPointFeatures(0));
  EXPECT_EQ(b->getUVPointFeature(2, 0), 0u);
  // Writing through b and reading through a proves that both now use the same new array.
  b->setUVPointFeature(3, 9, 0);
  EXPECT_EQ(a->getUVPointFeature(3, 0), 9u);
  EXPECT_FALSE(b->hasPinnedUVPoints(0));
}

// A sorted set makes the comparison independent of creation order. It covers named arrays; the
// chart indices kept in the destruction test, for instance, do not appear in such a list.
std::set<std::string> arrayNames(const RawMesh& mesh) {
  std::set<std::string> names;
  for (const auto& id : mesh.arrayIds()) names.insert(id.name.toStdString());
  return names;
}

// Two UV meshes over one platform mesh: destroying one removes only the arrays it created or
// attached, not those the other one made later; a freed array is dropped, not deleted twice.
TEST(UVMeshObject, ResetRemovesOnlyTheArraysThisMeshCached) {
  auto raw = quad();
  auto a = wrap(raw);
  ASSERT_TRUE(a->createUVTriangles(0));
  ASSERT_TRUE(a->createEdgeWeights());
  auto b = std::make_shared<UVMesh>(std::static_pointer_cast<orb::geometry::IRawMesh>(a));
  // Made by b after a was built: a sees them, but they are not a's.
  ASSERT_TRUE(b->createTriangleFeatureDistances(1));
  ASSERT_TRUE(b->createTriangle2DRotations());
  ASSERT_TRUE(b->createSegmentationEdges(2));
  EXPECT_TRUE(a->hasTriangleFeatureDistances(1));
  EXPECT_TRUE(a->hasTriangle2DRotations());
  // Seeing an array is not enough to delete it: a finds b's rotations by lookup but has not cached
  // them, so its delete returns false and leaves them alone.
  EXPECT_FALSE(a->deleteTriangle2DRotations());
  EXPECT_TRUE(a->hasTriangle2DRotations());

  // This destroys a just because b holds the platform mesh and not a itself. If b kept a reference
  // to a, nothing would be removed here.
  a.reset();  // runs a's reset()
  EXPECT_EQ(arrayNames(*raw), (std::set<std::string>{"TriangleFeatureDistances1", "Triangle2DRotations",
                                                     "SegmentationEdges2"}));
  // b had attached what a deleted: gone for b too, and not deleted a second time.
  EXPECT_FALSE(b->hasUVTriangles(0));
  EXPECT_FALSE(b->deleteUVTriangles(0));
  EXPECT_FALSE(b->deleteEdgeWeights());
  EXPECT_TRUE(b->hasTriangle2DRotations());
  b->setTriangle2DRotation(1, {0.0, 1.0});
  EXPECT_EQ(b->getTriangle2DRotation(1).y, 1.0);

  b.reset();
  EXPECT_TRUE(arrayNames(*raw).empty());
}

// A create operation that finds its array made by another holder uses it and caches it: its
// delete and reset() then remove it.
TEST(UVMeshObject, CreatingAnExistingArrayCachesIt) {
  auto raw = quad();
  // Both wrappers are built before any array exists, so neither attaches anything at construction.
  // Whatever a caches later comes from its own create calls.
  auto a = wrap(raw);
  auto b = wrap(raw);
  ASSERT_TRUE(b->createTriangleAtlas(4));
  b->setTriangleAtlas(0, 6, 4);
  ASSERT_TRUE(a->createTriangleAtlas(4));  // exists: succeeds at once, nothing changes
  EXPECT_EQ(a->getTriangleAtlas(0, 4), 6u);
  ASSERT_TRUE(b->createEdgeWeights());
  ASSERT_TRUE(a->createEdgeWeights());
  a.reset();
  // The edge weights are gone although b made them first, because a's create call cached them and
  // a's end removed them.
  EXPECT_EQ(arrayNames(*raw), (std::set<std::string>{"TriangleAtlas4"}));  // reset() keeps atlases
  EXPECT_TRUE(b->deleteTriangleAtlas(4));
}

// reset() keeps the UV point values but deletes their owner; a later table reconnects them.
TEST(UVMeshObject, UVPointValuesFollowARecreatedTable) {
  auto raw = quad();
  {
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createUVPointMappedIndex());
    ASSERT_TRUE(mesh->createUVPointScalar());
    // This is the UV mesh's own reset, not the shared pointer's, so the same object goes on being
    // used.
    mesh->reset();
    EXPECT_FALSE(mesh->hasUVPointToPointMap());
    EXPECT_TRUE(mesh->hasUVPointMappedIndex());
    // More mesh points, so the new table has more UV points than the old one.
    for (int i = 0; i < 20; ++i) raw->addPoint({float(i), 2, 0});
    ASSERT_TRUE(mesh->createUVPointToPointMap());
    // The table starts with one UV point per mesh point: 4 from the quad plus 20 added.
    EXPECT_EQ(mesh->numUVPoints(), 24u);
    // Id 23 lies beyond the 4 elements the kept array had. The write works because creating the
    // new table resized the array along with it.
    mesh->setUVPointMappedIndex(23, 7);
    EXPECT_EQ(mesh->getUVPointMappedIndex(23), 7);
    EXPECT_TRUE(mesh->resetUVPointMappedIndex());
    EXPECT_EQ(mesh->getUVPointMappedIndex(23), -1);
  }
  // A new UV mesh over the same platform mesh: the values were kept, the table is new.
  for (int i = 0; i < 10; ++i) raw->addPoint({float(i), 3, 0});
  auto again = wrap(raw);
  ASSERT_TRUE(again->hasUVPointScalar());
  // Makes the table as a side effect. Without texture coordinates no point is split, so the 34
  // mesh points give UV points 0 to 33 and the next one added is 34.
  ASSERT_TRUE(again->createUVTriangles(0));
  unsigned last = again->addUVPoint(30);
  EXPECT_EQ(last, 34u);
  // Adding a UV point must also grow the value arrays tied to the table, or this write would fall
  // past their end.
  again->setUVPointScalar(last, 2.5);
  again->setUVPointMappedIndex(last, 3);
  EXPECT_EQ(again->getUVPointScalar(last), 2.5);
  EXPECT_EQ(again->getUVPointMappedIndex(last), 3);
}

TEST(UVMeshObject, NewTriangleElementsTakeTheirDefaults) {
  auto raw = quad();
  auto mesh = wrap(raw);
  ASSERT_TRUE(mesh->createUVTriangles(0));
  ASSERT_TRUE(mesh->createTriangle2DPositions());
  ASSERT_TRUE(mesh->createTriangle2DRotations());
  ASSERT_TRUE(mesh->createTriangleDistortion(1));
  // The arrays already exist when the triangle is added, so its elements are appended by the
  // platform mesh and take each array's default. The new triangle is 2 and its corners are 6 to 8.
  unsigned t = raw->addTriangle(1, 3, 2);
  ASSERT_NE(t, kInvalidId);
  for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(mesh->edgeUVPoint(3 * t + c, 0), kInvalidId);
  EXPECT_FALSE(mesh->hasValidTriangle2DPositions(t));
  // DBL_MAX marks a position that was not set, which is what hasValidTriangle2DPositions reports
  // as false.
  EXPECT_EQ(mesh->getEdge2DPosition(3 * t + 1).x, DBL_MAX);
  EXPECT_EQ(mesh->getTriangle2DRotation(t).x, 1.0);
  EXPECT_EQ(mesh->getTriangle2DRotation(t).y, 0.0);
  EXPECT_EQ(mesh->getTriangleDistortion(t, 1).x, DBL_MAX);
  // An unset distortion yields the small constant 1e-5 instead of a blend of DBL_MAX values, which
  // would swamp any sum it entered.
  EXPECT_DOUBLE_EQ(mesh->getBlendedTriangleDistortion(t, 0.5, 0.0, 1), 1e-5);
}

TEST(UVMeshObject, AWrapperAroundNothingIsAnEmptyMesh) {
  // A null pointer is accepted: the UV mesh then supplies an empty platform mesh of its own, so
  // callers need no null check on rawMesh.
  UVMesh mesh(std::shared_ptr<orb::geometry::IRawMesh>{});
  EXPECT_NE(mesh.rawMesh(), nullptr);
  EXPECT_EQ(mesh.numPoints(), 0u);
  EXPECT_TRUE(mesh.createUVTriangles(0));
  EXPECT_EQ(mesh.numUVPoints(), 0u);
  // With no UV points the highest id is none and not 0, because 0 would mean that one exists.
  // Loops that run up to this id need the count checked first.
  EXPECT_EQ(mesh.maxUVPointId(), kInvalidId);
  EXPECT_TRUE(mesh.createSegmentationEdges(0));
  EXPECT_EQ(mesh.numSegmentationEdges(0), 0u);
  EXPECT_TRUE(mesh.checkManifoldUVPoints(0));
  EXPECT_TRUE(mesh.createTriangle2DPositions());
}

}  // namespace
