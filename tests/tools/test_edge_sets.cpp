#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/EdgeSets.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/tools/TriangleOverlap.h"
#include "tools/EdgeSetsInternal.h"

using namespace orb::test;
using namespace orbRawMeshTools;
using orb::geometry::Array;
using orb::uv::SpatialTriangleHashTable;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// quad(): the unit square as (0, 1, 2) and (0, 2, 3); half-edges 2 (2->0) and 3 (0->2) are twins,
// the others boundary.

std::vector<unsigned> toVector(const Array<unsigned>& a) { return {a.begin(), a.end()}; }

}  // namespace

TEST(EdgeSets, AssocEdgeMapNumbersEdgePairs) {
  // Triangles 0-2 around the shared edge 0-1 (non-manifold), triangle 3 elsewhere.
  auto raw = makeMesh(
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {6, 1, 0}},
      {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {5, 6, 7}, {6, 8, 7}});
  ASSERT_TRUE(raw->nonmanifoldEdge(0));
  ASSERT_EQ(raw->neighbor(10), 14u);  // 6->7 and 7->6
  std::map<unsigned, unsigned> numbers{{999, 42}};
  computeAssocEdgeMap(raw, {10, 14, 9, 0, 12, kInvalidId, 1}, numbers);
  // 10 and its twin 14 share 0; listing 14 again only advances the counter; the boundary 9 gets 2;
  // the non-manifold 0 and the missing id leave the counter; 12 (boundary) gets 3, 1 (boundary) 4.
  const std::map<unsigned, unsigned> expected{{999, 42}, {10, 0}, {14, 0}, {9, 2}, {12, 3}, {1, 4}};
  EXPECT_EQ(numbers, expected);
  computeAssocEdgeMap(nullptr, {1}, numbers);
  EXPECT_EQ(numbers, expected);
}

TEST(EdgeSets, NeighboredEdges) {
  auto m = quad();
  EXPECT_FALSE(containsNeighboredEdges(m, {}));
  EXPECT_FALSE(containsNeighboredEdges(m, {3, 3}));
  EXPECT_TRUE(containsNeighboredEdges(m, {2, 3}));
  EXPECT_TRUE(containsNeighboredEdges(m, {3, 0, 2}));
  EXPECT_FALSE(containsNeighboredEdges(m, {0, 1, 2, 4, 5}));
  EXPECT_FALSE(containsNeighboredEdges(m, {3, kInvalidId, 600}));
  // A boundary half-edge against an opposite one of a duplicate triangle.
  auto dup = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
  EXPECT_TRUE(containsNeighboredEdges(dup, {0, 5}));
}

TEST(EdgeSets, ConvertEdgeIds) {
  auto m = quad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}}, {{0, 1, 2}, {4, 2, 3}});
  std::set<unsigned> points{77};
  convertEdgeIdsIntoPointIds(m, {1, 3, 900}, points);
  EXPECT_EQ(points, (std::set<unsigned>{1, 2, 0, 77}));
  std::set<unsigned> ids;
  convertEdgeIdsIntoTexCoordIds(m, {3, 900}, ids, 0);
  EXPECT_EQ(ids, (std::set<unsigned>{4, 2}));
  std::set<unsigned> none;
  convertEdgeIdsIntoTexCoordIds(m, {3}, none, 1);
  convertEdgeIdsIntoTexCoordIds(m, {3}, none, 8);
  EXPECT_TRUE(none.empty());
  // A corner without coordinate adds nothing.
  m->setTexCoordIndices(1, Vec3u(kInvalidId, 2, 3), 0);
  convertEdgeIdsIntoTexCoordIds(m, {3}, none, 0);
  EXPECT_EQ(none, std::set<unsigned>{2});
}

TEST(EdgeSets, NonDegenerateTriangleEdges) {
  // Triangle 1 repeats point 1; triangle 2 duplicates triangle 0.
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 1}, {0, 1, 2}});
  Array<unsigned> out;
  out.push_back(5);
  findNonDegenTriangleEdges(m, 0u, 1u, out, false);
  EXPECT_EQ(toVector(out), (std::vector<unsigned>{5, 0, 6}));
  Array<unsigned> first;
  findNonDegenTriangleEdges(m, 0u, 1u, first, true);
  EXPECT_EQ(toVector(first), std::vector<unsigned>{0});
  Array<unsigned> nothing;
  findNonDegenTriangleEdges(m, 2u, 1u, nothing, false);
  findNonDegenTriangleEdges(m, 99u, 1u, nothing, false);
  EXPECT_TRUE(nothing.empty());

  Array<unsigned> in;
  for (unsigned e : {3u, 4u, 1u, 700u, 8u}) in.push_back(e);
  Array<unsigned> listed;
  findNonDegenTriangleEdges(m, in, listed, false);
  EXPECT_EQ(toVector(listed), (std::vector<unsigned>{1, 8}));
  Array<unsigned> firstListed;
  findNonDegenTriangleEdges(m, in, firstListed, true);
  EXPECT_EQ(toVector(firstListed), std::vector<unsigned>{1});
  // The same array as input and output.
  findNonDegenTriangleEdges(m, in, in, false);
  EXPECT_EQ(toVector(in), (std::vector<unsigned>{3, 4, 1, 700, 8, 1, 8}));
}

TEST(EdgeSets, DeleteUnusedTexCoords) {
  auto m = quad();
  setUVs(*m, 0, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 5}, {6, 6}}, {{0, 1, 2}, {0, 2, 3}});
  // Rewire triangle 1 to coordinates 4 and 5 in place of 2 and 3.
  m->setTexCoordIndices(1, Vec3u(0, 4, 5), 0);
  deleteUnusedTexCoords(m, 0);
  std::set<unsigned> valid;
  for (auto it = m->texCoordStart(0); it.valid(); ++it) valid.insert(*it);
  EXPECT_EQ(valid, (std::set<unsigned>{0, 1, 2, 4, 5}));
  // A corner naming an id above the largest valid one refers to nothing (and writes nowhere).
  m->setTexCoordIndices(0, Vec3u(0, 1, 1000), 0);
  deleteUnusedTexCoords(m, 0);
  valid.clear();
  for (auto it = m->texCoordStart(0); it.valid(); ++it) valid.insert(*it);
  EXPECT_EQ(valid, (std::set<unsigned>{0, 1, 4, 5}));
  // Units without coordinates.
  deleteUnusedTexCoords(m, 3);
  deleteUnusedTexCoords(m, 8);
  EXPECT_FALSE(m->hasTexCoords(3));
  deleteUnusedTexCoords(nullptr, 0);
}

TEST(EdgeSets, ScaleTexCoordsToRatio) {
  auto m = quad();                                                                  // 3D area 1
  setUVs(*m, 0, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {9, 9}}, {{0, 1, 2}, {0, 2, 3}});  // UV area 4
  ASSERT_FLOAT_EQ(calculateTexCoordAreaRatio(m, 0), 0.25f);
  scaleTexCoordsToRatio(m, 4.0f, 0);
  EXPECT_NEAR(calculateTexCoordAreaRatio(m, 0), 4.0f, 1e-5f);
  EXPECT_NEAR(m->texCoord(1, 0).x, 0.5f, 1e-6f);
  EXPECT_NEAR(m->texCoord(4, 0).x, 2.25f, 1e-6f);  // unused coordinates scale too

  auto snapshot = [&m]() {
    std::vector<Vec2f> v;
    for (auto it = m->texCoordStart(0); it.valid(); ++it) v.push_back(m->texCoord(*it, 0));
    return v;
  };
  // An unused coordinate far out: a factor of about 1e10 would take it beyond the float range.
  m->texCoord(4, 0) = Vec2f(1e30f, 0.0f);
  const std::vector<Vec2f> before = snapshot();
  for (float target : {0.0f, -1.0f, kNaN, std::numeric_limits<float>::infinity(), 1e-38f, 4e-20f}) {
    scaleTexCoordsToRatio(m, target, 0);
    EXPECT_EQ(snapshot(), before) << target;
  }
  // A unit without UV area keeps its coordinates.
  auto flat = quad();
  setUVs(*flat, 0, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {{0, 1, 2}, {0, 2, 3}});
  scaleTexCoordsToRatio(flat, 2.0f, 0);
  EXPECT_EQ(flat->texCoord(0, 0), Vec2f(1, 1));
  scaleTexCoordsToRatio(flat, 2.0f, 5);
  scaleTexCoordsToRatio(flat, 2.0f, 8);
}

namespace {

// A soup of separate triangles with UVs, all in one hash table.
struct Soup {
  std::shared_ptr<RawMesh> raw;
  std::shared_ptr<SpatialTriangleHashTable> table;
};

Soup soup(const std::vector<std::array<Vec2f, 3>>& tris, unsigned buckets = 29, float cell = 0.5f) {
  Soup s;
  std::vector<Vec3f> pts;
  std::vector<Vec3u> ids;
  std::vector<Vec2f> uvs;
  for (const auto& t : tris) {
    const unsigned b = unsigned(pts.size());
    for (const Vec2f& p : t) {
      pts.push_back(Vec3f(p.x, p.y, 0));
      uvs.push_back(p);
    }
    ids.push_back(Vec3u(b, b + 1, b + 2));
  }
  s.raw = makeMesh(pts, ids);
  setCornerUVs(*s.raw, 0, uvs);
  orb::math::BoundingBox<Vec2f> box;
  for (const Vec2f& p : uvs) box.extend(p);
  s.table = std::make_shared<SpatialTriangleHashTable>(buckets, box.min, cell);
  s.table->addTexCoordTriangles(s.raw, 0);
  return s;
}

}  // namespace

TEST(EdgeSets, UVOverlapWithNeighbours) {
  // 0 and 1 share an edge (opposite sides), 2 touches 0 at a vertex, 3 overlaps 1 and is clockwise.
  Soup s = soup({{{{0, 0}, {1, 0}, {0, 1}}},
                 {{{1, 0}, {1, 1}, {0, 1}}},
                 {{{0, 1}, {-1, 2}, {-1, 1}}},
                 {{{0.8f, 0.8f}, {1.5f, 2.0f}, {2.0f, 1.5f}}}});
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {0}, s.table, 0));
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {0, 2}, s.table, 0));
  EXPECT_TRUE(hasUVOverlapWithNeighbours(s.raw, {1}, s.table, 0));
  EXPECT_TRUE(hasUVOverlapWithNeighbours(s.raw, {0, 3}, s.table, 0));
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {}, s.table, 0));
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {1, 99}, nullptr, 0));
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {3}, s.table, 1));
  EXPECT_FALSE(hasUVOverlapWithNeighbours(s.raw, {99, kInvalidId}, s.table, 0));
  // A triangle's own entry is ignored, even when it is the only one.
  Soup one = soup({{{{0, 0}, {1, 0}, {0, 1}}}});
  EXPECT_FALSE(hasUVOverlapWithNeighbours(one.raw, {0}, one.table, 0));
}

// Against every pair tested directly, on random soups with many triangles per cell.
TEST(EdgeSets, UVOverlapWithNeighboursAgreesWithAllPairs) {
  std::mt19937 rng(5u);
  std::uniform_real_distribution<float> pos(0.0f, 10.0f), off(-0.8f, 0.8f);
  for (unsigned round = 0; round < 4; ++round) {
    std::vector<std::array<Vec2f, 3>> tris(60);
    for (auto& t : tris) {
      const Vec2f c(pos(rng), pos(rng));
      for (Vec2f& p : t) p = Vec2f(c.x + off(rng), c.y + off(rng));
    }
    Soup s = soup(tris, round % 2 ? 1 : 299, 0.3f + 0.5f * float(round));
    auto uvMesh = wrap(s.raw);
    for (unsigned t = 0; t < tris.size(); ++t) {
      bool any = false;
      for (unsigned o = 0; o < tris.size() && !any; ++o)
        any = o != t && orb::uv::utils::triangleTriangleOverlap2D(uvMesh, t, o, 0, false);
      EXPECT_EQ(hasUVOverlapWithNeighbours(s.raw, {t}, s.table, 0), any) << round << " " << t;
    }
  }
}
