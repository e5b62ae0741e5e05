// Random edit sequences: every edit keeps each per-point, per-triangle and per-half-edge attribute (built
// in or named) one element per slot, gives new elements their defaults and keeps the neighbour
// information equal to a fresh build.

#include <gtest/gtest.h>
#include <polykit/RawMesh.h>

#include <cfloat>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "test_mesh_oracle.h"

using orb::geometry::ArrayContainer;
using orb::geometry::ArrayMemBase;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;
using orb::geometry::RawDataArray;
using orb::geometry::RawMesh;
using orb::geometry::RawMultiDataArray;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;
using orb::geometry::WydUuid;

namespace {

// Fixed identities, two for triangles and two for points, by which the checks find the named
// arrays again, also after the mesh has been replaced by its copy.
const ArrayContainer::ArrayID kTriIds(WydUuid("{0A6F0C3B-1D55-4C2E-9E21-5B0C6A1D7E01}"), "SeqTriIds", 1);
const ArrayContainer::ArrayID kTriPos(WydUuid("{0A6F0C3B-1D55-4C2E-9E21-5B0C6A1D7E02}"), "SeqTriPos", 1);
const ArrayContainer::ArrayID kPtVal(WydUuid("{0A6F0C3B-1D55-4C2E-9E21-5B0C6A1D7E03}"), "SeqPtVal", 1);
const ArrayContainer::ArrayID kPtList(WydUuid("{0A6F0C3B-1D55-4C2E-9E21-5B0C6A1D7E04}"), "SeqPtList", 1);

using orb::test::makeGrid;

// Apart from the list's, the defaults are all nonzero, so a new element that was merely cleared
// fails the checks.
void addNamedArrays(RawMesh& m) {
  const unsigned none3[3] = {kInvalidId, kInvalidId, kInvalidId};
  RawDataArray* ids = m.createArray(ArrayMemBase::UnsignedId, 3, none3, kTriIds);
  ASSERT_NE(ids, nullptr);
  m.connectToTriangles(ids);
  const double pos[6] = {DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX};
  RawDataArray* p2 = m.createArray(std::size_t(16), 3, pos, kTriPos);
  ASSERT_NE(p2, nullptr);
  m.connectToTriangles(p2);
  const float big = FLT_MAX;
  RawDataArray* pv = m.createArray(ArrayMemBase::Float, 1, &big, kPtVal);
  ASSERT_NE(pv, nullptr);
  m.connectToPoints(pv);
  RawMultiDataArray* pl = m.createMultiArray(ArrayMemBase::List, 1, nullptr, kPtList);
  ASSERT_NE(pl, nullptr);
  m.connectToPoints(pl);
}

// Every attribute has one element per slot.
void expectSizes(const RawMesh& m) {
  const auto& d = m.meshData();
  const std::size_t T = m.triangleSlots(), P = m.pointSlots();
  EXPECT_EQ(d.triangleValid.size(), T);
  EXPECT_EQ(d.pointValid.size(), P);
  EXPECT_EQ(d.backRefs.size(), P);
  for (unsigned s = 0; s < kNumTextureUnits; ++s)
    if (m.hasTexCoords(s)) {
      EXPECT_EQ(d.texCoords[s].indices.size(), T) << "unit " << s;
      // Texture coordinates have slots of their own, unrelated to the number of points or
      // triangles, so the flags are compared with the coordinates.
      EXPECT_EQ(d.texCoords[s].valid.size(), d.texCoords[s].coords.size());
    }
  if (m.hasNormalIndices()) {
    // One entry per half-edge, three for each triangle, whereas the texture indices above hold all
    // three corners in one element.
    EXPECT_EQ(d.normalIndices.size(), 3 * T);
  }
  for (unsigned u = 0; u < kNumTextureUnits; ++u)
    if (m.hasChartIdxArray(u)) {
      EXPECT_EQ(d.chartIdx[u].size(), T);
    }
  if (m.hasEdgeFeatures()) {
    EXPECT_EQ(d.edgeFeatures.size(), 3 * T);
  }
  if (m.hasTriangleFeatureArray()) {
    EXPECT_EQ(d.triangleFeatures.size(), T);
  }
  if (m.hasPointFeatures()) {
    EXPECT_EQ(d.pointFeatures.size(), P);
  }
  if (m.hasTriangleFaceIdxArray()) {
    EXPECT_EQ(d.faceIdx.size(), T);
  }
  if (m.hasTriangleGroupIdArray()) {
    EXPECT_EQ(d.triangleGroupIds.size(), T);
  }
  if (m.hasNeighbors()) {
    EXPECT_EQ(d.twins.size(), 3 * T);
  }
  // No edit in the test deletes the named arrays, so they are read without a check for null.
  EXPECT_EQ(m.getRawDataArray(kTriIds)->numElements(), T);
  EXPECT_EQ(m.getRawDataArray(kTriPos)->numElements(), T);
  EXPECT_EQ(m.getRawDataArray(kPtVal)->numElements(), P);
  EXPECT_EQ(m.getRawMultiDataArray(kPtList)->numElements(), P);
  // Counts and largest ids agree with the validity flags.
  unsigned nt = 0, maxT = kInvalidId, np = 0, maxP = kInvalidId;
  // Ids ascend, so the last valid one seen is the largest; if none is valid, maxT stays
  // kInvalidId, and the mesh must report the same.
  for (unsigned t = 0; t < T; ++t)
    if (d.triangleValid[t]) ++nt, maxT = t;
  for (unsigned p = 0; p < P; ++p)
    if (d.pointValid[p]) ++np, maxP = p;
  EXPECT_EQ(m.numTriangles(), nt);
  EXPECT_EQ(m.maxTriangleId(), maxT);
  EXPECT_EQ(m.numPoints(), np);
  EXPECT_EQ(m.maxPointId(), maxP);
}

// A triangle that addTriangle just made carries every default.
void expectTriangleDefaults(const RawMesh& m, unsigned t) {
  for (unsigned s = 0; s < kNumTextureUnits; ++s)
    if (m.hasTexCoords(s)) {
      EXPECT_EQ(m.texCoordTriIndices(t, s), Vec3u(kInvalidId, kInvalidId, kInvalidId));
    }
  for (unsigned k = 0; k < 3; ++k) {
    // Half-edge k of triangle t has the id 3 * t + k. These getters are asked whether or not the
    // array exists at the moment, and must give the default either way.
    EXPECT_EQ(m.edgeStartNormalId(3 * t + k), kInvalidId);
    EXPECT_EQ(m.edgeFeature(3 * t + k), 0u);
    EXPECT_EQ(m.getRawDataArray(kTriIds)->at<unsigned>(t, k), kInvalidId);
    // A component is 16 bytes, two doubles, so component k starts at index 2 * k.
    EXPECT_EQ(static_cast<const double*>(m.getRawDataArray(kTriPos)->element(t))[2 * k], DBL_MAX);
  }
  for (unsigned u = 0; u < kNumTextureUnits; ++u) {
    EXPECT_EQ(m.getChartIdx(t, u), 0u);
  }
  EXPECT_EQ(m.triangleFeature(t), 0u);
  EXPECT_EQ(m.getTriangleFaceIdx(t), kInvalidId);
  EXPECT_EQ(m.getTriangleGroupId(t), kInvalidId);
}

// Expects a point straight from addPoint: no triangle uses it yet, so its back references are
// empty too.
void expectPointDefaults(const RawMesh& m, unsigned p) {
  EXPECT_EQ(m.pointFeature(p), 0u);
  EXPECT_EQ(m.getRawDataArray(kPtVal)->at<float>(p), FLT_MAX);
  EXPECT_EQ(m.getRawMultiDataArray(kPtList)->list(p).size(), 0u);
  EXPECT_EQ(m.backRefs(p).size(), 0u);
}

// The parameter is the seed of the random sequence.
class MeshEditSequences : public ::testing::TestWithParam<int> {};

// Applies 300 random edits to a small grid. Some edits check their own result inside the switch;
// after each one the array sizes, counts and neighbour information of the whole mesh are checked.
TEST_P(MeshEditSequences, AttributesFollowEveryEdit) {
  const int seed = GetParam();
  // True for even seeds. The same value goes to every rebuild and to the topology check, which
  // have to agree on it.
  const bool withDeg = seed % 2 == 0;
  std::mt19937 rng(seed);
  auto mesh = std::make_unique<RawMesh>(3);
  makeGrid(*mesh, 5);
  addNamedArrays(*mesh);
  // A failed ASSERT in addNamedArrays returns only from that function, so the test has to stop
  // here itself.
  if (HasFatalFailure()) return;
  mesh->buildNeighborInfo(true, withDeg);
  // One coordinate per point, added in point order, so that the corners of a triangle can serve as
  // its texture indices in the next loop.
  for (unsigned p : mesh->points()) mesh->addTexCoord(Vec2f(float(p), 0.0f), 0);
  for (unsigned t : mesh->triangles()) mesh->setTexCoordIndices(t, mesh->triangle(t), 0, false);
  mesh->createChartIdxArray(0);
  mesh->createEdgeFeatures();

  for (int step = 0; step < 300; ++step) {
    RawMesh& m = *mesh;
    // Slots include removed elements, so the ids drawn below may be invalid, and the edits have to
    // cope with that.
    const unsigned T = m.triangleSlots(), P = m.pointSlots();
    const unsigned t = rng() % T;
    const unsigned op = rng() % 16;
    switch (op) {
      case 0: {
        // The corners may coincide or be removed points, so the call may return kInvalidId; the
        // defaults are checked only for a triangle that was made.
        const unsigned nt = m.addTriangle(rng() % P, rng() % P, rng() % P);
        if (nt != kInvalidId) expectTriangleDefaults(m, nt);
        break;
      }
      case 1:
        m.removeTriangle(t);
        break;
      case 2: {
        const unsigned p = m.addPoint(Vec3f(float(rng() % 7), float(rng() % 7), 0.5f));
        expectPointDefaults(m, p);
        break;
      }
      case 3:
        m.removePoint(rng() % P);
        break;
      case 4:
        m.setTriangle(t, Vec3u(rng() % P, rng() % P, rng() % P));
        break;
      case 5:
        m.flipEdge(3 * t + rng() % 3, rng() % 2 == 0);
        break;
      case 6: {
        std::map<unsigned, unsigned> centres;
        // The two ids may be equal or invalid, so the checks go through the returned map and not
        // through the list passed in.
        m.splitTriangles({t, unsigned(rng() % T)}, centres);
        for (const auto& kv : centres) {
          EXPECT_TRUE(m.isValidPoint(kv.second));
          const Vec3u tr = m.triangle(kv.first);
          // A triangle with three different corners keeps its id and gets the centre as third
          // corner. One with a repeated corner is not split, so no triangle may refer to its
          // centre.
          if (tr.x != tr.y && tr.y != tr.z && tr.z != tr.x) {
            EXPECT_EQ(tr.z, kv.second);
          } else {
            EXPECT_TRUE(m.backRefs(kv.second).empty());
          }
        }
        break;
      }
      case 7: {
        std::vector<unsigned> border, out;
        if (m.isValidTriangle(t))
          for (unsigned e = 3 * t; e < 3 * t + 3; ++e)
            if (m.boundaryEdge(e)) border.push_back(e);
        unsigned np = 0;
        // The edges come from a single triangle and need not form a closed loop. If the call
        // refuses them, only the general checks after the switch apply.
        if (!border.empty() && m.fillSmallHole(border, out, np)) {
          EXPECT_TRUE(m.isValidPoint(np));
          for (unsigned nt : out) {
            EXPECT_EQ(m.triangle(nt).z, np);
          }
        }
        break;
      }
      case 8:
        m.mergePoints(0.6f, rng() % 2 ? 1u : 7u, false, false, FLT_EPSILON, kInvalidId, true, false, {});
        break;
      case 9: {  // attribute arrays come and go between edits
        const unsigned which = rng() % 6;
        // The choice ignores the current state, so an array may be created twice or deleted while
        // absent.
        const bool create = rng() % 2;
        if (which == 0) create ? m.createTriangleFeatureArray() : m.deleteTriangleFeatureArray();
        if (which == 1) create ? m.createPointFeatures() : m.deletePointStateFeatures();
        if (which == 2) create ? m.createTriangleFaceIdxArray() : m.deleteTriangleFaceIdxArray();
        if (which == 3) create ? m.createTriangleGroupIdArray() : m.deleteTriangleGroupIdArray();
        if (which == 4) create ? m.createChartIdxArray(3) : m.deleteChartIdxArray(3);
        if (which == 5) create ? m.createNormalIndices() : m.deleteNormals();
        break;
      }
      case 10:
        // Chart indices 1 to 5 differ from the default 0, so one left behind for a new triangle
        // would show. The three calls below also run for removed triangles.
        if (m.isValidTriangle(t)) m.setChartIdx(t, 0, 1 + rng() % 5);
        m.setTriangleGroupId(t, rng() % 4);
        m.setTriangleFaceIdx(t, rng() % 4);
        m.addEdgeFeature(3 * t, IRawMesh::CutEdge);
        break;
      case 11: {  // the copy carries on with its own arrays
        auto copy = std::make_unique<RawMesh>(m);
        // This destroys the old mesh, so anything in the copy that still pointed into it would be
        // left dangling. From here m is dangling as well, which is why the checks after the switch
        // use *mesh.
        mesh = std::move(copy);
        break;
      }
      case 12:
        // Unit 5 has no coordinates at the start, so it may come into being in the middle of a
        // sequence.
        m.addTexCoord(Vec2f(0.5f, 0.5f), rng() % 2 ? 0 : 5);
        break;
      case 13:
        // The + 1 lets the id fall one past the end and keeps the divisor from being zero.
        m.removeTexCoord(rng() % (m.texCoordSlots(0) + 1), 0);
        break;
      case 14:
        if (m.isValidTriangle(t)) m.setTexCoordIndices(t, Vec3u(0, 1, 2), 5, false);
        break;
      default:
        // Only op 15 gets here.
        m.buildNeighborInfo(rng() % 4 == 0, withDeg);
        break;
    }
    SCOPED_TRACE(step);
    expectSizes(*mesh);
    orb::test::expectTopologyConsistent(*mesh, withDeg);
    // Stops at the first bad step, since later ones would mostly repeat its errors.
    if (HasFailure()) return;
  }
}

// The end of the range is excluded: seeds 1 to 8, four for each value of withDeg.
INSTANTIATE_TEST_SUITE_P(Seeds, MeshEditSequences, ::testing::Range(1, 9));

}  // namespace
