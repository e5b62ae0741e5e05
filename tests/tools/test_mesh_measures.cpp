/*
 * Checks measurements on small hand-built triangle meshes: barycentric weights, average edge
 * lengths, triangle and UV areas, UV bounding boxes, and the helpers that order vectors. Most
 * tests build a mesh with makeMesh, attach UVs to a texture unit with setUVs, then compare the
 * result with values worked out by hand. The barycentric table runs as a parameterised suite,
 * while the other tests stand alone and share no mesh. Bad ids, missing UVs and empty selections
 * are part of the contract: they yield zero, an empty box or an untouched output.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "common/MeshBuilders.h"
#include "orbuv/tools/MeshMeasures.h"

using namespace orb::test;
using namespace orbRawMeshTools;

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();

float dist(const Vec3f& a, const Vec3f& b) { return (a - b).length(); }

// An empty box is inverted, with min at FLT_MAX and max at -FLT_MAX, so the first point merged by
// min and max sets both corners.
void expectEmpty(const UVBox& box) {
  EXPECT_EQ(box.min.x, FLT_MAX);
  EXPECT_EQ(box.min.y, FLT_MAX);
  EXPECT_EQ(box.max.x, -FLT_MAX);
  EXPECT_EQ(box.max.y, -FLT_MAX);
}
}  // namespace

// One row of the table; expected holds the weights of a, b and c in x, y and z.
struct BaryCase {
  const char* name;
  Vec3f p, a, b, c;
  Vec3f expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BaryCase; without it a failing case would be printed as raw bytes.
void PrintTo(const BaryCase& c, std::ostream* os) { *os << c.name; }

class BaryCoords : public ::testing::TestWithParam<BaryCase> {};

TEST_P(BaryCoords, Table) {
  const BaryCase& c = GetParam();
  // The preset of -7 makes a call that writes nothing fail the checks below.
  Vec3f out(-7, -7, -7);
  calcBaryCoords(c.p, c.a, c.b, c.c, out, 1.0f);
  EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
  EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
  EXPECT_NEAR(out.z, c.expected.z, 1e-5f);
  // The weights must sum to 1 in the degenerate cases too, where the triangle shrinks to a segment
  // or a point.
  EXPECT_NEAR(out.x + out.y + out.z, 1.0f, 1e-5f);
}

// Weights are not clamped: in Outside, (1, 1, 0) is -1 * A + 1 * B + 1 * C. In AEqualsB the point
// lies a quarter of the way from A to C, giving 0.75 and 0.25. In LongThin, 250 of 1000 along AB
// gives B 0.25 and A 0.75.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaryCoords,
    ::testing::Values(
        BaryCase{"Inside", {0.25f, 0.25f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5f, 0.25f, 0.25f}},
        BaryCase{"InsideTilted", {1, 1, 1}, {0, 0, 0}, {3, 0, 0}, {0, 3, 3}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},
        BaryCase{"Outside", {1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 1, 1}},
        BaryCase{"ThreeEqualPoints",
                 {5, 5, 5},
                 {1, 1, 1},
                 {1, 1, 1},
                 {1, 1, 1},
                 {0.33333334f, 0.33333334f, 0.33333334f}},
        // A = B: the segment from A to C, weight 0 for B.
        BaryCase{"AEqualsB", {0, 0.25f, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0.75f, 0, 0.25f}},
        // B on the segment AC: the projection on AC, weight 0 for B.
        BaryCase{"BOnAC", {0.5f, 0.1f, 0}, {0, 0, 0}, {0.3f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0.5f}},
        // Long and thin: C lies 1e-3 off AB, a squared distance of 1e-6 below the tolerance 1e-5
        // (but far above its square): the triangle is the segment AB.
        BaryCase{"LongThin", {250, 0, 0}, {0, 0, 0}, {1000, 0, 0}, {500, 1e-3f, 0}, {0.75f, 0.25f, 0}}),
    [](const ::testing::TestParamInfo<BaryCase>& i) { return std::string(i.param.name); });

TEST(BaryCoords, ReconstructsThePointOfAProperTriangle) {
  const Vec3f a(0.3f, -1, 2), b(4, 0.5f, 1), c(-1, 3, 0.5f);
  // Each triple sums to 1; the second and third have negative weights and so place the point
  // outside the triangle.
  for (const Vec3f w : {Vec3f(0.2f, 0.3f, 0.5f), Vec3f(-0.5f, 1.0f, 0.5f), Vec3f(1.2f, -0.1f, -0.1f)}) {
    const Vec3f p = a * w.x + b * w.y + c * w.z;
    Vec3f out;
    calcBaryCoords(p, a, b, c, out, 1.0f);
    EXPECT_NEAR(out.x, w.x, 1e-4f);
    EXPECT_NEAR(out.y, w.y, 1e-4f);
    EXPECT_NEAR(out.z, w.z, 1e-4f);
  }
}

TEST(BaryCoords, MeshOverloadAndPointUV) {
  auto m = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
  Vec3f bary;
  // The legs are 2 long, so 0.5 along each gives B and C 0.25 each and leaves 0.5 for A.
  calcBaryCoords(Vec3f(0.5f, 0.5f, 0), 0, m, bary);
  EXPECT_NEAR(bary.x, 0.5f, 1e-6f);
  Vec2f uv(-1, -1);
  // The point has weights 0.25, 0.5 and 0.25, so the UV is 0.5 * (1, 0) + 0.25 * (0, 1) = (0.5,
  // 0.25).
  computePointUVFromTriangle(m, 0, 0, Vec3f(1, 0.5f, 0), uv, bary, 1.0f);
  EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
  EXPECT_NEAR(uv.y, 0.25f, 1e-6f);
  // A unit without texture coordinates leaves the UV alone.
  computePointUVFromTriangle(m, 3, 0, Vec3f(1, 0.5f, 0), uv, bary, 1.0f);
  EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
}

TEST(EdgeLengths, UndirectedAndPerTriangle) {
  // Two triangles sharing edge 1-2: five edges, six half-edges.
  const std::vector<Vec3f> p = {{0, 0, 0}, {3, 0, 0}, {0, 4, 0}, {3, 4, 1}};
  auto m = makeMesh(p, {{0, 1, 2}, {2, 1, 3}});
  const float e01 = dist(p[0], p[1]), e12 = dist(p[1], p[2]), e20 = dist(p[2], p[0]);
  const float e13 = dist(p[1], p[3]), e32 = dist(p[3], p[2]);
  // Without a triangle list the shared edge 1-2 counts once, so the divisor is 5.
  EXPECT_NEAR(calcAvgEdgeLength(m), (e01 + e12 + e20 + e13 + e32) / 5, 1e-5f);
  // With a list each triangle adds its three edges, so 1-2 counts twice and the divisor is 6.
  EXPECT_NEAR(calcAvgEdgeLength(m, {0, 1}), (e01 + 2 * e12 + e20 + e13 + e32) / 6, 1e-5f);
  EXPECT_NEAR(calcAvgEdgeLength(m, {0}), (e01 + e12 + e20) / 3, 1e-5f);

  // UV lengths: the UV square is 1 x 1.
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {2, 1, 3}});
  const float d = std::sqrt(2.0f);
  EXPECT_NEAR(calcAvgUVEdgeLength(m, 0), (4 + d) / 5, 1e-5f);
  EXPECT_NEAR(calcAvgUVEdgeLength(m, {0, 1}, 0), (4 + 2 * d) / 6, 1e-5f);
}

TEST(EdgeLengths, ClosedMeshCountsEachEdgeOnce) {
  auto tetra =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
  const float d = std::sqrt(2.0f);
  // Three edges have length 1 and three have sqrt(2). Each belongs to two triangles, so counting
  // per triangle doubles both sum and divisor and the next check expects the same mean.
  EXPECT_NEAR(calcAvgEdgeLength(tetra), (3 + 3 * d) / 6, 1e-5f);
  EXPECT_NEAR(calcAvgEdgeLength(tetra, {0, 1, 2, 3}), (3 + 3 * d) / 6, 1e-5f);
}

TEST(EdgeLengths, NothingToMeasureGivesZero) {
  auto empty = std::make_shared<RawMesh>(3);
  EXPECT_EQ(calcAvgEdgeLength(empty), 0.0f);
  EXPECT_EQ(calcAvgUVEdgeLength(empty, 0), 0.0f);
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  // An empty list selects no triangles; it does not fall back to the whole mesh.
  EXPECT_EQ(calcAvgEdgeLength(m, {}), 0.0f);
  EXPECT_EQ(calcAvgUVEdgeLength(m, {}, 0), 0.0f);
  EXPECT_EQ(calcAvgUVEdgeLength(m, 0), 0.0f);  // no texture coordinates
  EXPECT_EQ(calcAvgUVEdgeLength(m, 9), 0.0f);
}

TEST(EdgeLengths, NonManifoldEdgeIsSafe) {
  // Three triangles on edge 0-1: markers are never used as half-edge ids.
  auto m =
      makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, -1, 0}}, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}});
  const float mean = calcAvgEdgeLength(m);
  EXPECT_TRUE(std::isfinite(mean));
  // The edges are 1 or about 1.414 long, so a mean of real edges stays within these bounds however
  // often the shared edge is counted.
  EXPECT_GT(mean, 0.9f);
  EXPECT_LT(mean, 1.5f);
}

TEST(Areas, SignedUVAreaAndChartArea) {
  auto m = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 1, 2}, {2, 1, 3}});
  // T0 counter-clockwise in UV, T1 clockwise.
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 1}}, {{0, 1, 2}, {3, 4, 5}});
  EXPECT_NEAR(calcTexCoordTriArea(m, 0, 0), 0.5f, 1e-6f);
  EXPECT_NEAR(calcTexCoordTriArea(m, 1, 0), -0.5f, 1e-6f);
  EXPECT_NEAR(calcTriArea(m, 1), 2.0f, 1e-6f);
  EXPECT_EQ(calcTexCoordTriArea(m, 0, 5), 0.0f);  // no texture coordinates
  EXPECT_EQ(calcTexCoordTriArea(m, 1000, 0), 0.0f);
  EXPECT_EQ(calcTriArea(m, 1000), 0.0f);
  // The mesh area is 4 and the UV area 1. The signed UV areas, 0.5 and -0.5, would cancel to 0, so
  // orientation must not enter the ratio.
  EXPECT_NEAR(calculateTexCoordAreaRatio(m, 0), 4.0f, 1e-5f);
  EXPECT_EQ(calculateTexCoordAreaRatio(m, 5), 0.0f);
}

TEST(Areas, TexCoordAreaRatioDegenerate) {
  auto m = makeMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
  setUVs(*m, 0, {{0, 0}, {0, 0}, {0, 0}}, {{0, 1, 2}});
  // All UVs coincide, so the UV area is 0 and the result is 0 instead of a division by zero.
  EXPECT_EQ(calculateTexCoordAreaRatio(m, 0), 0.0f);
  EXPECT_EQ(calculateTexCoordAreaRatio(std::make_shared<RawMesh>(3), 0), 0.0f);
}

TEST(BoundingBoxes, FormsAndNaN) {
  auto m = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
  setUVs(*m, 0, {{0, 0}, {1, 0}, {0, 1}, {kNaN, 7}, {-2, 0.5f}, {0.5f, 3}}, {{0, 1, 2}, {3, 4, 5}});
  UVBox box;
  calcTexCoordBoundingBox(m, 0, box);
  EXPECT_EQ(box.min.x, -2.0f);
  EXPECT_EQ(box.max.x, 1.0f);  // the NaN x never enters
  // The 7 comes from the UV whose x is NaN: each component is judged on its own.
  EXPECT_EQ(box.max.y, 7.0f);
  // Each call starts the box afresh, so the -2 from the whole mesh is gone and triangle 0 alone
  // gives 0 to 1.
  calcTexCoordBoundingBox(m, {0, 99}, 0, box);  // 99 is beyond the largest triangle id
  EXPECT_EQ(box.min.x, 0.0f);
  EXPECT_EQ(box.max.y, 1.0f);
  // Here 4 selects the single UV (-2, 0.5), so min and max coincide in x; 1000 is out of range and
  // is skipped.
  calcTexCoordBoundingBox(m, 0, box, std::set<unsigned>{4, 1000});
  EXPECT_EQ(box.min.x, -2.0f);
  EXPECT_EQ(box.max.x, -2.0f);
  calcTexCoordBoundingBox(m, 0, box, std::vector<unsigned>{0, 5});
  EXPECT_EQ(box.min.x, 0.0f);
  EXPECT_EQ(box.max.y, 3.0f);
  calcTexCoordBoundingBox(m, {}, 0, box);
  expectEmpty(box);
  calcTexCoordBoundingBox(m, 4, box);
  expectEmpty(box);
  calcTexCoordBoundingBox(m, 4, box, std::vector<unsigned>{0, 1});
  expectEmpty(box);
}

TEST(Components, MaxMinIdx) {
  struct C {
    Vec3f v;
    int maxIdx, minIdx;
  };
  // Ties are pinned down as well: for the maximum, x wins over an equal y but z wins over an equal
  // y, and three equal components give 0 for both functions.
  for (const C& c : {C{{1, 1, 0}, 0, 2}, C{{0, 1, 1}, 2, 0}, C{{2, 2, 2}, 0, 0}, C{{0, 5, 1}, 1, 0},
                     C{{3, -1, 2}, 0, 1}, C{{1, 2, 3}, 2, 0}}) {
    EXPECT_EQ(getMaxIdx(c.v), c.maxIdx) << c.v.x << " " << c.v.y << " " << c.v.z;
    EXPECT_EQ(getMinIdx(c.v), c.minIdx) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
}

TEST(Components, Comparators) {
  Vec2FCmp cmp;
  EXPECT_TRUE(cmp({0, 1}, {0, 2}));
  // The first component decides; y matters only when the x values are equal.
  EXPECT_TRUE(cmp({0, 5}, {1, 0}));
  EXPECT_FALSE(cmp({1, 1}, {1, 1}));
  EXPECT_FALSE(cmp({1, 0}, {0, 5}));
  Vec3IdCmp idCmp;
  EXPECT_TRUE(idCmp({1, 2, 3}, {1, 2, 4}));
  EXPECT_TRUE(idCmp({0, 9, 9}, {1, 0, 0}));
  EXPECT_FALSE(idCmp({1, 2, 3}, {1, 2, 3}));
  std::set<Vec2f, Vec2FCmp> s{{1, 0}, {0, 1}, {0, 1}};
  EXPECT_EQ(s.size(), 2u);
}

// Sets keyed by UV positions need a strict weak ordering also when a UV is NaN: irreflexive,
// transitive, and incomparability transitive, checked over every triple of a small value table.
TEST(Components, UVComparatorIsAStrictWeakOrderingWithNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Both zeros are listed because they compare equal yet differ in their bits. The seven values
  // give 49 keys.
  const float values[] = {-inf, -1.0f, -0.0f, 0.0f, 0.5f, inf, nan};
  std::vector<Vec2f> keys;
  for (float x : values)
    for (float y : values) keys.push_back({x, y});
  Vec2FCmp cmp;
  // Two keys are equivalent when neither sorts before the other, which is how std::set recognises
  // a duplicate.
  auto equiv = [&](const Vec2f& a, const Vec2f& b) { return !cmp(a, b) && !cmp(b, a); };
  for (const Vec2f& a : keys) {
    EXPECT_FALSE(cmp(a, a));
    for (const Vec2f& b : keys)
      for (const Vec2f& c : keys) {
        if (cmp(a, b) && cmp(b, c)) {
          EXPECT_TRUE(cmp(a, c));
        }
        // A bare < breaks this rule: NaN would tie with both 0 and 0.5, although 0 sorts before
        // 0.5.
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c));
        }
      }
  }
  // Numbers keep the exact order; NaN components come after every number and equal each other.
  EXPECT_TRUE(cmp({0.5f, nan}, {inf, 0.0f}));
  // NaN in x puts the key last even though its y is -inf, because x is compared first.
  EXPECT_TRUE(cmp({inf, 0.0f}, {nan, -inf}));
  EXPECT_TRUE(equiv({nan, 1.0f}, {nan, 1.0f}));
  // The repeated NaN keys collapse, leaving (nan, 0), (0, nan) and (0, 0).
  std::set<Vec2f, Vec2FCmp> s{{nan, 0}, {nan, 0}, {0, nan}, {0, nan}, {0, 0}};
  EXPECT_EQ(s.size(), 3u);
}
