#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/mesh/UVMesh.h"

using namespace orb::test;
using orb::uv::SpatialPolyHashTable;
using orb::uv::SpatialTriangleGroupHashTable;
using orb::uv::SpatialTriangleHashTable;
using orb::uv::UVMesh;
using Box2f = orb::math::BoundingBox<Vec2f>;
using Box3f = orb::math::BoundingBox<Vec3f>;
using Box2d = orb::math::BoundingBox<orb::math::Vec2<double>>;
using Box3d = orb::math::BoundingBox<orb::math::Vec3<double>>;
using KeySet = std::set<unsigned>;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The keys as the hash defines them, on cell indices given as signed integers.
unsigned key2(long long cx, long long cy, unsigned n) {
  return ((unsigned(cx) * 73856093u) ^ (unsigned(cy) * 19349663u)) % n;
}
unsigned key3(long long cx, long long cy, long long cz, unsigned n) {
  return ((unsigned(cx) * 73856093u) ^ (unsigned(cy) * 19349663u) ^ (unsigned(cz) * 83492791u)) % n;
}

// Reads the grid fields of a table.
struct Probe : SpatialPolyHashTable {
  using SpatialPolyHashTable::SpatialPolyHashTable;
  Vec3f gridOrigin() const { return origin; }
  float gridCell() const { return cellSize; }
};

// Buckets holding the id, with multiplicity.
std::vector<unsigned> bucketsWith(SpatialPolyHashTable& h, unsigned id) {
  std::vector<unsigned> out;
  for (unsigned k = 0; k < h.getNumBuckets(); ++k)
    for (unsigned v : h.getHashBucket(k))
      if (v == id) out.push_back(k);
  return out;
}

std::vector<unsigned> allKeys(unsigned n) {
  std::vector<unsigned> v(n);
  for (unsigned k = 0; k < n; ++k) v[k] = k;
  return v;
}

std::vector<unsigned> sortedUnique(std::vector<unsigned> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

std::vector<unsigned> asVector(const KeySet& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(SpatialHashTables, ConstructionResetAndClear) {
  SpatialPolyHashTable def;
  EXPECT_TRUE(def.isEmpty());
  EXPECT_EQ(def.getNumBuckets(), 0u);

  Probe p(2999, Vec3f(1.0f, 2.0f, 3.0f), 0.5f);
  EXPECT_FALSE(p.isEmpty());  // empty buckets still count
  EXPECT_EQ(p.getNumBuckets(), 2999u);
  EXPECT_EQ(p.gridOrigin(), Vec3f(1.0f, 2.0f, 3.0f));
  p.addPoly(Box2f(Vec2f(1.0f, 2.0f), Vec2f(1.2f, 2.2f)), 7);
  p.reset(5, Vec2f(-1.0f, -2.0f), 0.25f);
  EXPECT_EQ(p.gridOrigin(), Vec3f(-1.0f, -2.0f, 1.0f));
  EXPECT_EQ(p.gridCell(), 0.25f);
  EXPECT_EQ(p.getNumBuckets(), 5u);
  for (unsigned k = 0; k < 5; ++k) EXPECT_TRUE(p.getHashBucket(k).empty());
  p.addPoly(Box2f(Vec2f(-1.0f, -2.0f), Vec2f(0.0f, 0.0f)), 7);
  p.clear();
  EXPECT_EQ(p.getNumBuckets(), 5u);
  EXPECT_TRUE(bucketsWith(p, 7).empty());
  p.reset(0, Vec2f(0, 0), 1.0f);
  EXPECT_TRUE(p.isEmpty());

  Probe q;
  EXPECT_EQ(q.gridOrigin(), Vec3f(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(q.gridCell(), 1.0f);
  SpatialTriangleHashTable t;
  EXPECT_TRUE(t.isEmpty());
}

// A 2D box is inserted cell by cell up to a span of 1000 (1001 cells) per axis; beyond, into every
// bucket. In 3D there is no such rule.
TEST(SpatialHashTables, SpanOf1000Versus1001Cells) {
  const unsigned n = 2999;
  for (unsigned span : {1000u, 1001u}) {
    SCOPED_TRACE(span);
    SpatialPolyHashTable h(n, Vec2f(0.0f, 0.0f), 1.0f);
    // Cells 1 .. 1 + span on x (ceiling cells of 0.5 and span + 0.5), cell 1 on y.
    h.addPoly(Box2f(Vec2f(0.5f, 0.5f), Vec2f(float(span) + 0.5f, 0.5f)), 3);
    std::vector<unsigned> expected;
    if (span > 1000) {
      expected = allKeys(n);
    } else {
      for (unsigned x = 1; x <= 1 + span; ++x) expected.push_back(key2(x, 1, n));
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(bucketsWith(h, 3), expected);

    KeySet keys;
    h.collectPolyHashKeys(Box2f(Vec2f(0.5f, 0.5f), Vec2f(float(span) + 0.5f, 0.5f)), keys);
    EXPECT_EQ(asVector(keys), sortedUnique(expected));
  }
  // A 3D box of 1001 x 1 x 1 cells and more is still visited cell by cell.
  SpatialPolyHashTable h3(n, Vec3f(0.0f, 0.0f, 0.0f), 1.0f);
  h3.addPoly(Box3f(Vec3f(0.5f, 0.5f, 0.5f), Vec3f(1500.5f, 0.5f, 0.5f)), 4);
  // Floor cells of the minimum, ceiling cells of the maximum: x 0..1501, y 0..1, z 0..1.
  std::vector<unsigned> cells;
  for (unsigned x = 0; x <= 1501; ++x)
    for (unsigned y = 0; y <= 1; ++y)
      for (unsigned z = 0; z <= 1; ++z) cells.push_back(key3(x, y, z, n));
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(bucketsWith(h3, 4), cells);
  EXPECT_LT(sortedUnique(cells).size(), n);  // not every bucket
}

// (v - o) / s equal to a whole number k lies in cell k: ceiling cells cover (o + (k-1)s, o + ks].
TEST(SpatialHashTables, CoordinateOnACellBorder) {
  const unsigned n = 2999;
  SpatialPolyHashTable h(n, Vec2f(1.0f, -2.0f), 0.5f);
  EXPECT_EQ(h.computeHashKey(Vec2f(2.5f, -1.0f)), key2(3, 2, n));
  EXPECT_EQ(h.computeHashKey(Vec2f(2.5001f, -1.0f)), key2(4, 2, n));
  EXPECT_EQ(h.computeHashKey(Vec2f(1.0f, -2.0f)), key2(0, 0, n));
  // Below the origin the cell index is negative and enters the key unclamped.
  EXPECT_EQ(h.computeHashKey(Vec2f(0.4f, -2.6f)), key2(-1, -1, n));
  EXPECT_EQ(h.computeHashKey(Vec3f(2.5f, -1.0f, 1.5f)), key3(3, 2, 1, n));

  // A box from one border to the next covers exactly one cell.
  h.addPoly(Box2f(Vec2f(2.0f, -1.5f), Vec2f(2.5f, -1.0f)), 9);
  const std::vector<unsigned> twoByTwo =
      sortedUnique({key2(2, 1, n), key2(2, 2, n), key2(3, 1, n), key2(3, 2, n)});
  EXPECT_EQ(sortedUnique(bucketsWith(h, 9)), twoByTwo);
  h.addPoly(Box2f(Vec2f(2.01f, -1.49f), Vec2f(2.5f, -1.0f)), 10);
  EXPECT_EQ(bucketsWith(h, 10), std::vector<unsigned>{key2(3, 2, n)});
  EXPECT_NE(
      std::find(h.getHashBucket(Vec2f(2.5f, -1.0f)).begin(), h.getHashBucket(Vec2f(2.5f, -1.0f)).end(), 10u),
      h.getHashBucket(Vec2f(2.5f, -1.0f)).end());
}

TEST(SpatialHashTables, DuplicateIdsInOneBucket) {
  // One bucket: every cell of a 2 x 2 box maps to it, so the id stands four times.
  SpatialPolyHashTable one(1, Vec2f(0.0f, 0.0f), 1.0f);
  one.addPoly(Box2f(Vec2f(0.5f, 0.5f), Vec2f(1.5f, 1.5f)), 5);
  EXPECT_EQ(one.getHashBucket(0u), std::vector<unsigned>(4, 5u));
  // 3D, two buckets, 2 x 2 x 2 cells: eight entries in all.
  SpatialPolyHashTable two(2, Vec3f(0.0f, 0.0f, 0.0f), 1.0f);
  two.addPoly(Box3f(Vec3f(0.5f, 0.5f, 0.5f), Vec3f(0.7f, 0.7f, 0.7f)), 6);
  EXPECT_EQ(two.getHashBucket(0u).size() + two.getHashBucket(1u).size(), 8u);
}

// A triangle key query stops once the set holds every key of the table; keys beyond the table that
// the caller put into the set do not count as seen.
TEST(SpatialHashTables, TriangleKeysStopEarlyOnlyWhenEveryKeyIsSeen) {
  SpatialTriangleHashTable h(3, Vec2f(0.0f, 0.0f), 1.0f);
  const Vec2f a(0.5f, 0.5f), b(40.5f, 0.5f), c(0.5f, 40.5f);
  KeySet full{0, 1, 2};
  h.collectTriangleHashKeys(a, b, c, full);
  EXPECT_EQ(full, (KeySet{0, 1, 2}));

  KeySet fresh;
  h.collectTriangleHashKeys(a, b, c, fresh);
  EXPECT_EQ(fresh, (KeySet{0, 1, 2}));

  KeySet foreign{10, 11, 12};
  h.collectTriangleHashKeys(Vec2f(0.5f, 0.5f), Vec2f(0.6f, 0.5f), Vec2f(0.5f, 0.6f), foreign);
  EXPECT_EQ(foreign, (KeySet{key2(1, 1, 3), 10, 11, 12}));

  // A huge triangle with one bucket costs one cell.
  SpatialTriangleHashTable single(1, Vec2f(0.0f, 0.0f), 1e-6f);
  KeySet k1;
  single.collectTriangleHashKeys(Vec2f(0, 0), Vec2f(1000, 0), Vec2f(0, 1000), k1);
  EXPECT_EQ(k1, KeySet{0});
}

// A chart collapsed in UV gives cell size 0; non-finite sizes, empty boxes, huge spans and a table
// without buckets must all behave (this runs under UBSan in the sanitizer build).
TEST(SpatialHashTables, CollapsedChartEmptyBoxAndNonFiniteInput) {
  const unsigned n = 29;
  for (float cell : {0.0f, -1.0f, kNaN, kInf}) {
    SCOPED_TRACE(cell);
    SpatialTriangleHashTable h(n, Vec2f(0.0f, 0.0f), cell);
    // Every coordinate is in cell 0.
    h.addTriangle(Vec2f(0.5f, 0.5f), Vec2f(0.5f, 0.5f), Vec2f(0.5f, 0.5f), 1);
    h.addTriangle(Vec2f(3.0f, 4.0f), Vec2f(5.0f, 4.0f), Vec2f(3.0f, 9.0f), 2);
    EXPECT_EQ(h.computeHashKey(Vec2f(123.0f, 7.0f)), key2(0, 0, n));
    EXPECT_EQ(bucketsWith(h, 1), std::vector<unsigned>{key2(0, 0, n)});
    EXPECT_EQ(bucketsWith(h, 2), std::vector<unsigned>{key2(0, 0, n)});
    KeySet keys;
    h.collectTriangleHashKeys(Vec2f(1, 1), Vec2f(2, 1), Vec2f(1, 2), keys);
    h.collectPolyHashKeys(Box2f(Vec2f(1, 1), Vec2f(1e30f, 1e30f)), keys);
    EXPECT_EQ(keys, KeySet{key2(0, 0, n)});
    SpatialTriangleHashTable h3(n, Vec3f(0, 0, 0), cell);
    h3.addTriangle(Vec3f(1, 2, 3), Vec3f(4, 5, 6), Vec3f(7, 8, 9), 3);
    EXPECT_EQ(bucketsWith(h3, 3), std::vector<unsigned>{key3(0, 0, 0, n)});
  }

  SpatialPolyHashTable h(n, Vec2f(0.0f, 0.0f), 1e-3f);
  // Empty boxes (no points, the FLT_MAX box, NaN bounds) add nothing and yield no keys.
  h.addPoly(std::vector<Vec2f>{}, 1);
  h.addPoly(Box2f(), 1);
  h.addPoly(Box2d(), 1);
  h.addPoly(Box3f(), 1);
  h.addPoly(Box3d(), 1);
  h.addPoly(Box2f(Vec2f(kNaN, 0.0f), Vec2f(1.0f, 1.0f)), 1);
  EXPECT_TRUE(bucketsWith(h, 1).empty());
  KeySet keys;
  h.collectPolyHashKeys(Box2f(), keys);
  h.collectPolyHashKeys(Box3d(), keys);
  h.collectPolyHashKeys(std::vector<Vec3f>{}, keys);
  EXPECT_TRUE(keys.empty());

  // Huge and infinite boxes: every bucket in 2D by the span rule, in 3D by the visit cap.
  h.addPoly(Box2f(Vec2f(0.0f, 0.0f), Vec2f(FLT_MAX, 1.0f)), 2);
  h.addPoly(Box2f(Vec2f(-kInf, 0.0f), Vec2f(kInf, 0.0f)), 3);
  h.addPoly(Box3f(Vec3f(0, 0, 0), Vec3f(kInf, kInf, kInf)), 4);
  Box2d wide(orb::math::Vec2<double>(0.0, 0.0), orb::math::Vec2<double>(1e300, 1.0));
  h.addPoly(wide, 5);
  for (unsigned id : {2u, 3u, 4u, 5u}) EXPECT_EQ(bucketsWith(h, id), allKeys(n)) << id;
  h.collectPolyHashKeys(Box3f(Vec3f(0, 0, 0), Vec3f(FLT_MAX, 1, 1)), keys);
  EXPECT_EQ(asVector(keys), allKeys(n));
  SpatialTriangleHashTable tri(n, Vec2f(0.0f, 0.0f), 1e-3f);
  KeySet triKeys;
  tri.collectTriangleHashKeys(Vec2f(0, 0), Vec2f(kInf, 0), Vec2f(0, kInf), triKeys);
  EXPECT_EQ(asVector(triKeys), allKeys(n));
  KeySet nanKeys;
  tri.collectTriangleHashKeys(Vec2f(kNaN, kNaN), Vec2f(kNaN, kNaN), Vec2f(kNaN, kNaN), nanKeys);
  EXPECT_TRUE(nanKeys.empty());
  EXPECT_EQ(tri.computeHashKey(Vec2f(kNaN, kInf)), key2(0, 0x7FFFFFFF, n));

  // A table without buckets adds nothing, yields no keys, and key 0 names no bucket.
  SpatialTriangleHashTable none;
  none.addTriangle(Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), 1);
  none.addPoly(Box3f(Vec3f(0, 0, 0), Vec3f(1, 1, 1)), 1);
  EXPECT_EQ(none.computeHashKey(Vec2f(0.5f, 0.5f)), 0u);
  EXPECT_EQ(none.computeHashKey(Vec3f(0.5f, 0.5f, 0.5f)), 0u);
  EXPECT_TRUE(none.getHashBucket(0u).empty());
  EXPECT_TRUE(none.getHashBucket(Vec2f(0.5f, 0.5f)).empty());
  KeySet noKeys;
  none.collectTriangleHashKeys(Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1), noKeys);
  none.collectPolyHashKeys(Box2f(Vec2f(0, 0), Vec2f(1, 1)), noKeys);
  EXPECT_TRUE(noKeys.empty());
  // A key beyond the buckets gives an empty list, also after someone wrote into it.
  SpatialPolyHashTable small(3, Vec2f(0, 0), 1.0f);
  small.getHashBucket(7u).push_back(1);
  EXPECT_TRUE(small.getHashBucket(7u).empty());
}

// Boxes below the origin: 2D insertion of a box whose upper cell lies below its raised lower cell
// goes into every bucket; key queries raise the differences to 0 and land in cell 0.
TEST(SpatialHashTables, BoxesBelowTheOrigin) {
  const unsigned n = 29;
  SpatialPolyHashTable h(n, Vec2f(0.0f, 0.0f), 1.0f);
  h.addPoly(Box2f(Vec2f(-5.0f, 0.5f), Vec2f(-3.0f, 0.5f)), 1);
  EXPECT_EQ(bucketsWith(h, 1), allKeys(n));
  KeySet keys;
  h.collectPolyHashKeys(Box2f(Vec2f(-5.0f, 0.5f), Vec2f(-3.0f, 0.5f)), keys);
  EXPECT_EQ(keys, (KeySet{key2(0, 1, n)}));
  // 3D and triangle forms leave out what lies wholly below the origin.
  h.addPoly(Box3f(Vec3f(-5, 0, 0), Vec3f(-3, 1, 1)), 2);
  EXPECT_TRUE(bucketsWith(h, 2).empty());
  SpatialTriangleHashTable t(n, Vec2f(0.0f, 0.0f), 1.0f);
  KeySet triKeys;
  t.collectTriangleHashKeys(Vec2f(-5, 1), Vec2f(-3, 1), Vec2f(-4, 2), triKeys);
  EXPECT_TRUE(triKeys.empty());
}

// Whatever the bucket count and cell size, two triangles whose (closed) bounding boxes meet find
// each other through the keys of one and the buckets of those keys; checked against box
// intersection computed in the test, in 2D and 3D.
TEST(SpatialHashTables, CandidateSearchFindsEveryTriangleWhoseBoxMeets) {
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> pos(0.0f, 20.0f), off(-1.5f, 1.5f);
  for (unsigned n : {1u, 29u, 2999u}) {
    for (float cell : {0.6f, 1.0f, 4.0f}) {
      std::vector<std::array<Vec3f, 3>> tris(300);
      for (auto& t : tris) {
        const Vec3f c(pos(rng), pos(rng), pos(rng));
        for (Vec3f& p : t) p = Vec3f(c.x + off(rng), c.y + off(rng), c.z + off(rng));
        // Some corners on exact cell borders.
        t[0].x = std::round(t[0].x / cell) * cell;
      }
      SpatialTriangleHashTable h2(n, Vec2f(-2.0f, -2.0f), cell), h3(n, Vec3f(-2.0f, -2.0f, -2.0f), cell);
      auto flat = [](const Vec3f& p) { return Vec2f(p.x, p.y); };
      for (unsigned i = 0; i < tris.size(); ++i) {
        h2.addTriangle(flat(tris[i][0]), flat(tris[i][1]), flat(tris[i][2]), i);
        h3.addTriangle(tris[i][0], tris[i][1], tris[i][2], i);
      }
      auto box = [&](unsigned i) {
        Box3f b;
        for (const Vec3f& p : tris[i]) b.extend(p);
        return b;
      };
      for (unsigned i = 0; i < tris.size(); i += 7) {
        KeySet k2, k3;
        h2.collectTriangleHashKeys(flat(tris[i][0]), flat(tris[i][1]), flat(tris[i][2]), k2);
        h3.collectTriangleHashKeys(tris[i][0], tris[i][1], tris[i][2], k3);
        std::set<unsigned> found2, found3;
        for (unsigned k : k2)
          for (unsigned id : h2.getHashBucket(k)) found2.insert(id);
        for (unsigned k : k3)
          for (unsigned id : h3.getHashBucket(k)) found3.insert(id);
        const Box3f bi = box(i);
        for (unsigned j = 0; j < tris.size(); ++j) {
          const Box3f bj = box(j);
          const bool meet2 =
              bi.min.x <= bj.max.x && bj.min.x <= bi.max.x && bi.min.y <= bj.max.y && bj.min.y <= bi.max.y;
          const bool meet3 = meet2 && bi.min.z <= bj.max.z && bj.min.z <= bi.max.z;
          if (meet2) {
            EXPECT_TRUE(found2.count(j)) << n << " " << cell << " " << i << " " << j;
          }
          if (meet3) {
            EXPECT_TRUE(found3.count(j)) << n << " " << cell << " " << i << " " << j;
          }
        }
      }
    }
  }
}

TEST(SpatialHashTables, TriangleTableReadsTheMesh) {
  // Two triangles far apart in UV and 3D; triangle 2 is removed, and unit 1 has no coordinates.
  auto raw = makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 10, 10}, {11, 10, 10}, {10, 11, 10}},
                      {{0, 1, 2}, {3, 4, 5}, {0, 2, 1}});
  setCornerUVs(*raw, 0, {{0, 0}, {1, 0}, {0, 1}, {10, 10}, {11, 10}, {10, 11}, {0, 0}, {0, 1}, {1, 0}});
  raw->removeTriangle(2);
  const std::shared_ptr<const IRawMesh> mesh = raw;
  const unsigned n = 2999;
  SpatialTriangleHashTable uv(n, Vec2f(0.0f, 0.0f), 0.5f), pts(n, Vec3f(0.0f, 0.0f, 0.0f), 0.5f);
  uv.addTexCoordTriangles(mesh, 0);
  pts.addTriangles(mesh);
  for (unsigned t : {0u, 1u}) {
    KeySet fromMesh, direct;
    uv.collectPolyHashKeys(mesh, t, 0, fromMesh);
    uv.collectTriangleHashKeys(raw->edgeStartTexCoord(3 * t, 0), raw->edgeStartTexCoord(3 * t + 1, 0),
                               raw->edgeStartTexCoord(3 * t + 2, 0), direct);
    EXPECT_EQ(fromMesh, direct);
    // The list forms ignore the list.
    KeySet listed, otherList;
    uv.collectPolyHashKeys(mesh, std::vector<unsigned>{}, t, 0, listed);
    uv.collectPolyHashKeys(mesh, std::vector<unsigned>{0, 1, 2, 99}, t, 0, otherList);
    EXPECT_EQ(listed, direct);
    EXPECT_EQ(otherList, direct);
    KeySet k3, k3listed;
    pts.collectPolyHashKeys(mesh, t, k3);
    pts.collectPolyHashKeys(mesh, std::vector<unsigned>{5}, t, k3listed);
    EXPECT_FALSE(k3.empty());
    EXPECT_EQ(k3, k3listed);
    for (unsigned k : fromMesh) {
      const auto& b = uv.getHashBucket(k);
      EXPECT_NE(std::find(b.begin(), b.end(), t), b.end());
    }
  }
  // Removed, out-of-range triangles and a unit without coordinates add and yield nothing.
  for (unsigned k = 0; k < n; ++k)
    for (unsigned id : uv.getHashBucket(k)) EXPECT_NE(id, 2u);
  KeySet none;
  uv.collectPolyHashKeys(mesh, 2, 0, none);
  uv.collectPolyHashKeys(mesh, 77, 0, none);
  uv.collectPolyHashKeys(mesh, 0, 1, none);
  uv.collectPolyHashKeys(mesh, 0, 9, none);
  uv.collectPolyHashKeys(nullptr, 0, 0, none);
  pts.collectPolyHashKeys(mesh, kInvalidId, none);
  EXPECT_TRUE(none.empty());
  SpatialTriangleHashTable unit1(n, Vec2f(0, 0), 0.5f);
  unit1.addTexCoordTriangles(mesh, 1);
  unit1.addTexCoordTriangles(mesh, std::vector<unsigned>{0, 1}, 8);
  for (unsigned k = 0; k < n; ++k) EXPECT_TRUE(unit1.getHashBucket(k).empty());
  // The plain table has no objects.
  SpatialPolyHashTable plain(n, Vec2f(0, 0), 0.5f);
  plain.collectPolyHashKeys(mesh, 0, 0, none);
  plain.collectPolyHashKeys(mesh, 0, none);
  EXPECT_TRUE(none.empty());
}

TEST(SpatialHashTables, GroupTableUsesGroupBoxes) {
  // Four triangles in two groups; group 1 has a far triangle (3) that a list may leave out.
  auto raw = makeMesh(
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {2, 1, 0}, {8, 8, 0}, {9, 8, 0}, {8, 9, 0}},
      {{0, 1, 2}, {3, 4, 5}, {1, 3, 2}, {6, 7, 8}});
  std::vector<Vec2f> uvs;
  for (unsigned t = 0; t < 4; ++t)
    for (unsigned k = 0; k < 3; ++k) {
      const Vec3f& p = raw->point(raw->triangle(t)[k]);
      uvs.push_back(Vec2f(p.x, p.y));
    }
  setCornerUVs(*raw, 0, uvs);
  raw->createTriangleGroupIdArray();
  const unsigned groups[4] = {0, 1, 0, 1};
  for (unsigned t = 0; t < 4; ++t) raw->setTriangleGroupId(t, groups[t]);
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<IRawMesh>(raw));
  const unsigned n = 2999;
  const float cell = 0.5f;

  auto expectedKeys = [&](const Box2f& b) {
    SpatialPolyHashTable ref(n, Vec2f(0, 0), cell);
    KeySet k;
    ref.collectPolyHashKeys(b, k);
    return k;
  };
  const Box2f group0(Vec2f(0, 0), Vec2f(2, 1));
  const Box2f group1All(Vec2f(2, 0), Vec2f(9, 9));
  const Box2f group1Listed(Vec2f(2, 0), Vec2f(3, 1));

  SpatialTriangleGroupHashTable g(n, Vec2f(0, 0), cell);
  KeySet k;
  g.collectPolyHashKeys(mesh, 1, 0, k);
  EXPECT_EQ(k, expectedKeys(group1All));
  k.clear();
  g.collectPolyHashKeys(mesh, std::vector<unsigned>{0, 1, 2}, 1, 0, k);
  EXPECT_EQ(k, expectedKeys(group1Listed));
  k.clear();
  g.collectPolyHashKeys(mesh, std::vector<unsigned>{0, 1, 2}, 0, 0, k);
  EXPECT_EQ(k, expectedKeys(group0));
  k.clear();
  g.collectPolyHashKeys(mesh, std::vector<unsigned>{3}, 0, 0, k);  // no triangle of group 0 listed
  g.collectPolyHashKeys(mesh, 5, 0, k);                            // a group without triangles
  EXPECT_TRUE(k.empty());

  // Group insertion: group 0's box and group 1's box over the listed triangles only.
  g.addTexCoordTriangleGroups(mesh, std::vector<unsigned>{0, 1, 2}, 0);
  std::vector<unsigned> in0 = sortedUnique(bucketsWith(g, 0)), in1 = sortedUnique(bucketsWith(g, 1));
  EXPECT_EQ(in0, asVector(expectedKeys(group0)));
  EXPECT_EQ(in1, asVector(expectedKeys(group1Listed)));
  SpatialTriangleGroupHashTable all(n, Vec2f(0, 0), cell);
  all.addTexCoordTriangleGroups(mesh, 0);
  EXPECT_EQ(sortedUnique(bucketsWith(all, 1)), asVector(expectedKeys(group1All)));
  SpatialTriangleGroupHashTable single(n, Vec2f(0, 0), cell);
  single.addTexCoordTriangleGroup(mesh, 1, 0);
  single.addTexCoordTriangleGroup(mesh, 4, 0);  // no triangles: nothing
  EXPECT_EQ(sortedUnique(bucketsWith(single, 1)), asVector(expectedKeys(group1All)));
  EXPECT_TRUE(bucketsWith(single, 4).empty());

  // 3D forms.
  SpatialTriangleGroupHashTable g3(n, Vec3f(0, 0, 0), cell);
  g3.addTriangleGroups(mesh, std::vector<unsigned>{0, 1, 2});
  KeySet k3;
  g3.collectPolyHashKeys(mesh, std::vector<unsigned>{0, 1, 2}, 1, k3);
  SpatialPolyHashTable ref3(n, Vec3f(0, 0, 0), cell);
  KeySet r3;
  ref3.collectPolyHashKeys(Box3f(Vec3f(2, 0, 0), Vec3f(3, 1, 0)), r3);
  EXPECT_EQ(k3, r3);
  EXPECT_EQ(sortedUnique(bucketsWith(g3, 1)), asVector(r3));
  SpatialTriangleGroupHashTable g3all(n, Vec3f(0, 0, 0), cell);
  g3all.addTriangleGroups(mesh);
  g3all.addTriangleGroup(mesh, 0);
  EXPECT_EQ(bucketsWith(g3all, 0).size(), 2 * bucketsWith(g3, 0).size());
}

// The grid arithmetic handed to callers agrees with the table's own keys and insertion: a point's key
// is the key of its ceiling cells, and a box lands in exactly the buckets of its cells.
TEST(SpatialHashTables, CellArithmeticMatchesKeysAndInsertion) {
  SpatialTriangleHashTable table(2999, Vec2f(-1.5f, 2.0f), 0.25f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-3.0f, 6.0f);
  for (int i = 0; i < 200; ++i) {
    const Vec2f p(coord(rng), coord(rng));
    EXPECT_EQ(table.cellKey(table.ceilingCell(p.x, 0), table.ceilingCell(p.y, 1)), table.computeHashKey(p));
  }
  // A coordinate on a cell border belongs to the lower cell: (v - o) / s = 2 gives cell 2.
  EXPECT_EQ(table.ceilingCell(-1.0f, 0), 2);
  EXPECT_EQ(table.ceilingCell(2.5f, 1), 2);

  const Box2f box(Vec2f(-1.2f, 2.1f), Vec2f(-0.6f, 2.4f));
  table.addPoly(box, 42);
  std::set<unsigned> expected;
  for (int x = table.ceilingCell(box.min.x, 0); x <= table.ceilingCell(box.max.x, 0); ++x)
    for (int y = table.ceilingCell(box.min.y, 1); y <= table.ceilingCell(box.max.y, 1); ++y)
      expected.insert(table.cellKey(x, y));
  std::set<unsigned> holding;
  for (unsigned k = 0; k < table.getNumBuckets(); ++k)
    if (!table.getHashBucket(k).empty()) holding.insert(k);
  EXPECT_EQ(holding, expected);

  // Unusable cell sizes put everything into cell 0; a table without buckets keys everything 0.
  SpatialPolyHashTable zero(29, Vec2f(0.0f, 0.0f), 0.0f);
  EXPECT_EQ(zero.ceilingCell(5.0f, 0), 0);
  SpatialPolyHashTable nan(29, Vec2f(0.0f, 0.0f), kNaN);
  EXPECT_EQ(nan.ceilingCell(5.0f, 1), 0);
  SpatialPolyHashTable none;
  EXPECT_EQ(none.cellKey(3, 4), 0u);
  EXPECT_EQ(table.getCellSize(), 0.25f);
  EXPECT_EQ(table.getOrigin().x, -1.5f);
}
