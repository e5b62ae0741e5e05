// computeChartIndices against a plain reference flood on random meshes with random seams, split
// arrays and high-valence points.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/tools/ChartIndices.h"

using namespace orb::test;
using orbRawMeshTools::computeChartIndices;
using orbRawMeshTools::computeChartSize;

namespace {

// The flood written the plain way: a seed queue and a corner queue as double-ended queues, a mark
// per point cleared completely at every chart, every expansion walking the whole corner list.
// split: three values per triangle slot, or empty for none.
unsigned referenceChartIndices(RawMesh& m, unsigned unit, const std::vector<Vec3u>& split,
                               std::vector<unsigned>& charts) {
  charts.assign(m.triangleSlots(), 0);
  const bool withSplit = !split.empty();
  std::vector<bool> marked(m.pointSlots(), false);
  std::deque<unsigned> seeds;
  std::deque<std::pair<unsigned, unsigned>> cornerQueue;
  unsigned n = 1;
  for (unsigned t = 0; t < m.triangleSlots(); ++t) {
    if (!m.isValidTriangle(t) || charts[t] != 0) continue;
    seeds.push_back(3 * t);
    while (!seeds.empty()) {
      const unsigned s = seeds.front();
      seeds.pop_front();
      if (charts[s / 3] != 0) continue;
      cornerQueue.push_back({s, m.edgeEndTexCoordId(s, unit)});
      std::fill(marked.begin(), marked.end(), false);
      while (!cornerQueue.empty()) {
        const unsigned h = cornerQueue.front().first, k = cornerQueue.front().second;
        const unsigned P = m.edgeEnd(h);
        const Vec2f ref = m.texCoord(k, unit);
        const unsigned hNext = IRawMesh::nextEdge(h);
        const unsigned S = withSplit ? split[h / 3][hNext % 3] : kInvalidId;
        if (marked[P]) {
          cornerQueue.pop_front();
          continue;
        }
        marked[P] = true;
        for (unsigned e : m.backRefs(P)) {
          if (charts[e / 3] != 0) continue;
          const Vec2f uv = m.edgeStartTexCoord(e, unit);
          const float dx = uv.x - ref.x, dy = uv.y - ref.y;
          const float d2 = dx * dx + dy * dy;
          const bool refFinite = std::isfinite(ref.x) && std::isfinite(ref.y);
          bool apart = refFinite && (d2 > 1.4210855e-14f || std::isnan(d2));
          if (!apart && withSplit && split[e / 3][e % 3] != S) apart = true;
          if (apart) {
            seeds.push_back(e);
            marked[P] = false;
            continue;
          }
          charts[e / 3] = n;
          const unsigned eNext = IRawMesh::nextEdge(e);
          cornerQueue.push_back({e, m.edgeEndTexCoordId(e, unit)});
          cornerQueue.push_back({eNext, m.edgeEndTexCoordId(eNext, unit)});
        }
        cornerQueue.pop_front();
      }
      ++n;
    }
  }
  return n - 1;
}

struct RandomCase {
  std::shared_ptr<RawMesh> mesh;
  std::vector<Vec3u> split;  // per triangle slot; empty: none
};

// Points 0 and 1 are hubs shared by many triangles (up to a few hundred); the other points have
// few. Each point draws its corners' texture coordinates from a palette of its own: the hubs from
// many positions (each triangle its own one at a pole), the others from one to three. Positions
// come in near-equal groups (offsets -5e-8, 0, 5e-8 and 1.5e-7: neighbours equal, ends apart), with
// the odd NaN or infinite coordinate. Split indices come from a small range.
RandomCase makeRandomCase(std::mt19937& rng) {
  auto uni = [&rng](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  const unsigned numPoints = uni(6, 40);
  const unsigned numTriangles = uni(20, 400);
  std::vector<Vec3f> points;
  for (unsigned p = 0; p < numPoints; ++p) points.push_back(Vec3f(float(p), float(p * p % 7), 0.0f));
  std::vector<Vec3u> triangles;
  for (unsigned i = 0; i < numTriangles; ++i) {
    Vec3u t(uni(0, numPoints - 1), uni(0, numPoints - 1), uni(0, numPoints - 1));
    const unsigned hubChance = uni(0, 9);
    if (hubChance < 6) t[uni(0, 2)] = hubChance < 4 ? 0 : 1;
    // Mostly proper triangles; a repeated point now and then.
    if (uni(0, 30) != 0)
      while (t.x == t.y || t.y == t.z || t.x == t.z) t[uni(0, 2)] = uni(0, numPoints - 1);
    triangles.push_back(t);
  }
  RandomCase rc;
  rc.mesh = makeMesh(points, triangles);
  RawMesh& m = *rc.mesh;
  // Remove a few triangles so that the ids have gaps.
  for (unsigned i = 0, k = uni(0, 3); i < k; ++i) m.removeTriangle(uni(0, numTriangles - 1));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float offsets[4] = {-5e-8f, 0.0f, 5e-8f, 1.5e-7f};
  auto position = [&]() {
    const unsigned special = uni(0, 60);
    if (special == 0) return Vec2f(nan, 0.5f);
    if (special == 1) return Vec2f(inf, 0.25f);
    // Half of the bases lie on a cell border of the corner index (2^-22 past a multiple of 2^-21).
    const float border = 2.384185791015625e-7f;
    const float bx = 0.25f * float(uni(0, 2)) + (uni(0, 1) ? border : 0.0f);
    const float by = 0.5f + (uni(0, 1) ? border : 0.0f);
    return Vec2f(bx + offsets[uni(0, 3)], by + offsets[uni(0, 3)]);
  };
  m.createTexCoords(0);
  std::vector<std::vector<unsigned>> palette(numPoints);
  for (unsigned p = 0; p < numPoints; ++p) {
    const unsigned size = p < 2 ? uni(1, 120) : uni(1, 3);
    for (unsigned i = 0; i < size; ++i) palette[p].push_back(m.addTexCoord(position(), 0));
    // Equal positions under different ids.
    if (uni(0, 2) == 0) palette[p].push_back(m.addTexCoord(m.texCoord(palette[p][0], 0), 0));
  }
  for (unsigned t : m.triangles()) {
    const Vec3u& tr = m.triangle(t);
    Vec3u ids;
    for (unsigned c = 0; c < 3; ++c) {
      const std::vector<unsigned>& pal = palette[tr[c]];
      ids[c] = pal[uni(0, unsigned(pal.size()) - 1)];
    }
    m.setTexCoordIndices(t, ids, 0);
  }
  m.createChartIdxArray(0);
  if (uni(0, 2) != 0) {
    const unsigned range = uni(1, 3);
    for (unsigned t = 0; t < m.triangleSlots(); ++t)
      rc.split.push_back(Vec3u(uni(0, range - 1), uni(0, range - 1), uni(0, range - 1)));
  }
  return rc;
}

void expectSameAsReference(RawMesh& m, const std::vector<Vec3u>& split, const char* what) {
  std::vector<unsigned> expected;
  const unsigned expectedCount = referenceChartIndices(m, 0, split, expected);
  const ArrayContainer::ArrayID id = split.empty() ? ArrayContainer::ArrayID() : makeSplitArray(m, split);
  auto shared = std::shared_ptr<IRawMesh>(&m, [](IRawMesh*) {});
  // Start from stale chart indices: the function resets them itself.
  for (unsigned t : m.triangles()) m.setChartIdx(t, 0, 77);
  const unsigned count = computeChartIndices(shared, 0, id);
  EXPECT_EQ(count, expectedCount) << what;
  for (unsigned t : m.triangles()) {
    EXPECT_EQ(m.getChartIdx(t, 0), expected[t]) << what << ", triangle " << t;
    if (m.getChartIdx(t, 0) != expected[t]) break;
  }
}

// The breadth-first walk of computeChartSize written the plain way (every corner test scans the
// point's corners again).
unsigned referenceChartSize(const RawMesh& m, unsigned start, unsigned value,
                            const std::vector<Vec3u>& split) {
  std::vector<bool> visited(m.pointSlots(), false);
  std::deque<unsigned> queue{start};
  unsigned count = 0;
  while (!queue.empty()) {
    const unsigned p = queue.front();
    queue.pop_front();
    if (visited[p]) continue;
    visited[p] = true;
    ++count;
    for (unsigned e : m.backRefs(p)) {
      const unsigned q = m.edgeEnd(e);
      if (visited[q]) continue;
      bool any = split.empty();
      for (unsigned g : m.backRefs(q)) any = any || split[g / 3][g % 3] == value;
      if (any) queue.push_back(q);
    }
  }
  return count;
}

}  // namespace

TEST(ChartIndicesProperty, ChartSizeMatchesThePlainWalk) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    RandomCase rc = makeRandomCase(rng);
    RawMesh& m = *rc.mesh;
    const ArrayContainer::ArrayID id =
        rc.split.empty() ? ArrayContainer::ArrayID() : makeSplitArray(m, rc.split);
    auto shared = std::shared_ptr<const IRawMesh>(rc.mesh);
    for (unsigned start : {0u, 1u, 2u, m.maxPointId()})
      for (unsigned value : {0u, 1u, 2u})
        ASSERT_EQ(computeChartSize(shared, start, value, id), referenceChartSize(m, start, value, rc.split))
            << "case " << i << ", start " << start << ", value " << value;
  }
}

TEST(ChartIndicesProperty, RandomMeshesMatchThePlainFlood) {
  std::mt19937 rng(20261231);
  for (int i = 0; i < 1000; ++i) {
    RandomCase rc = makeRandomCase(rng);
    const std::string what = "case " + std::to_string(i);
    expectSameAsReference(*rc.mesh, rc.split, what.c_str());
    if (HasFailure()) break;
  }
}

// A disc of n triangles around one point, like the pole of a latitude-longitude sphere: every
// triangle has a UV of its own at the pole, neighbours share their UVs at the rim, and the rim UVs
// jump every `period` triangles, so the fan falls into blocks of `period` triangles.
TEST(ChartIndicesProperty, PoleFanMatchesThePlainFloodAndFormsTheRimBlocks) {
  for (const bool withSplit : {false, true}) {
    const unsigned n = 300, period = 7;
    std::vector<Vec3f> points{Vec3f(0, 0, 1)};
    for (unsigned i = 0; i < n; ++i) {
      const float a = 6.2831853f * float(i) / float(n);
      points.push_back(Vec3f(std::cos(a), std::sin(a), 0));
    }
    std::vector<Vec3u> triangles;
    for (unsigned i = 0; i < n; ++i) triangles.push_back(Vec3u(0, 1 + i, 1 + (i + 1) % n));
    auto m = makeMesh(points, triangles);
    std::vector<Vec2f> perCorner;
    for (unsigned i = 0; i < n; ++i) {
      const float block = float(i / period) * 3.0f;
      perCorner.push_back(Vec2f(float(i) + 0.5f, block + 2.0f));
      perCorner.push_back(Vec2f(float(i), block));
      perCorner.push_back(Vec2f(float(i + 1), block));
    }
    setCornerUVs(*m, 0, perCorner);
    m->createChartIdxArray(0);
    std::vector<Vec3u> split;
    if (withSplit)
      for (unsigned i = 0; i < n; ++i) split.push_back(Vec3u(i % 2, 5, 5));
    expectSameAsReference(*m, split, withSplit ? "pole with split" : "pole");
    // One chart per block, distinct between blocks.
    const unsigned blocks = (n + period - 1) / period;
    std::vector<unsigned> chartOfBlock(blocks, 0);
    std::vector<bool> used(blocks + 1, false);
    for (unsigned t = 0; t < n; ++t) {
      const unsigned c = m->getChartIdx(t, 0);
      ASSERT_TRUE(c >= 1 && c <= blocks) << t;
      unsigned& b = chartOfBlock[t / period];
      if (b == 0) {
        ASSERT_FALSE(used[c]) << t;
        used[c] = true;
        b = c;
      }
      ASSERT_EQ(c, b) << t;
    }
  }
}
