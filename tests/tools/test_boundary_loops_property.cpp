// The boundary-loop walks against a plain reference walk on random meshes with pinch points shared
// by many triangles.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "charts_test_meshes.h"
#include "orbuv/tools/BoundaryLoops.h"

using namespace charts_test;

namespace {

// The walk written the plain way: every step scans all half-edges leaving the point.
void referenceWalk(const RawMesh& m, unsigned start, std::vector<unsigned>& halfEdges,
                   std::vector<unsigned>& points, std::set<unsigned>& remaining, bool stop) {
  points.push_back(m.edgeStart(start));
  unsigned e = start;
  while (true) {
    halfEdges.push_back(e);
    remaining.erase(e);
    const unsigned p = m.edgeEnd(e);
    points.push_back(p);
    if (stop) return;
    unsigned next = 0xFFFFFFFFu;
    for (unsigned g : m.backRefs(p))
      if (m.boundaryEdge(g) && remaining.count(g)) next = g;
    if (next == 0xFFFFFFFFu) return;
    e = next;
  }
}

int referenceAllLoops(const RawMesh& m, std::vector<std::vector<unsigned>>& loops) {
  std::set<unsigned> remaining;
  for (unsigned t = 0; t < m.triangleSlots(); ++t)
    if (m.isValidTriangle(t))
      for (unsigned i = 0; i < 3; ++i)
        if (m.boundaryEdge(3 * t + i)) remaining.insert(3 * t + i);
  int total = 0;
  while (!remaining.empty()) {
    std::vector<unsigned> loop, points;
    referenceWalk(m, *remaining.begin(), loop, points, remaining, false);
    if (loop.size() >= 2) {
      total += int(loop.size());
      loops.push_back(loop);
    }
  }
  return total;
}

// Random triangles over a few points, a share of them through one or two hub points (pinch points
// of up to a few hundred triangles), with gaps in the triangle ids.
std::shared_ptr<RawMesh> randomPinchedMesh(std::mt19937& rng) {
  auto uni = [&rng](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  const unsigned numPoints = uni(6, 200);
  const unsigned numTriangles = uni(10, 300);
  std::vector<Vec3f> points;
  for (unsigned p = 0; p < numPoints; ++p) points.push_back(Vec3f(float(p), float(p % 5), 0.0f));
  std::vector<Vec3u> triangles;
  for (unsigned i = 0; i < numTriangles; ++i) {
    Vec3u t(uni(0, numPoints - 1), uni(0, numPoints - 1), uni(0, numPoints - 1));
    if (uni(0, 9) < 7) t[uni(0, 2)] = uni(0, 1);
    if (uni(0, 30) != 0)
      while (t.x == t.y || t.y == t.z || t.x == t.z) t[uni(0, 2)] = uni(0, numPoints - 1);
    triangles.push_back(t);
  }
  auto m = makeMesh(points, triangles);
  for (unsigned i = 0, k = uni(0, 3); i < k; ++i) m->removeTriangle(uni(0, numTriangles - 1));
  return m;
}

}  // namespace

TEST(BoundaryLoopsProperty, AllLoopsMatchThePlainWalk) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 500; ++i) {
    auto m = randomPinchedMesh(rng);
    std::vector<std::vector<unsigned>> expected, loops;
    const int expectedTotal = referenceAllLoops(*m, expected);
    const int total = orbRawMeshTools::collectAllBoundaryLoops(m, loops);
    ASSERT_EQ(total, expectedTotal) << "case " << i;
    ASSERT_EQ(loops, expected) << "case " << i;
  }
}

TEST(BoundaryLoopsProperty, SingleWalksMatchThePlainWalk) {
  std::mt19937 rng(99);
  for (int i = 0; i < 300; ++i) {
    auto m = randomPinchedMesh(rng);
    // A remaining set with most boundary half-edges and some others; walks from several starts.
    std::set<unsigned> remaining;
    std::vector<unsigned> boundary;
    for (unsigned t : m->triangles())
      for (unsigned c = 0; c < 3; ++c) {
        const unsigned e = 3 * t + c;
        if (m->boundaryEdge(e)) boundary.push_back(e);
        if (m->boundaryEdge(e) ? rng() % 8 != 0 : rng() % 8 == 0) remaining.insert(e);
      }
    if (boundary.empty()) continue;
    std::set<unsigned> expectedRemaining = remaining;
    for (int w = 0; w < 4; ++w) {
      const unsigned start = boundary[rng() % boundary.size()];
      const int stop = w == 3 ? 1 : 0;
      std::vector<unsigned> edges, points, expectedEdges, expectedPoints;
      referenceWalk(*m, start, expectedEdges, expectedPoints, expectedRemaining, stop != 0);
      orbRawMeshTools::getBoundaryLoop(m, start, edges, points, remaining, stop);
      ASSERT_EQ(edges, expectedEdges) << "case " << i << ", walk " << w;
      ASSERT_EQ(points, expectedPoints) << "case " << i << ", walk " << w;
      ASSERT_EQ(remaining, expectedRemaining) << "case " << i << ", walk " << w;
    }
  }
}
