// The boundary-loop walks against a plain reference walk on random meshes with pinch points shared
// by many triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/tools/BoundaryLoops.h"

using namespace orb::test;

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
    unsigned next = kInvalidId;
    for (unsigned g : m.backRefs(p))
      if (m.boundaryEdge(g) && remaining.count(g)) next = g;
    if (next == kInvalidId) return;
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

namespace {

// Squared distance from q to the polyline through the segment's control points.
double polylineDistSq(const orb::geometry::Face::TrimLoopSegment& seg, const orb::math::Vec2<double>& q) {
  double best = std::numeric_limits<double>::infinity();
  for (unsigned i = 0; i + 1 < seg.numControlPoints(); ++i) {
    const auto& a = seg.controlPoint(i);
    const auto& b = seg.controlPoint(i + 1);
    const double ux = b.x - a.x, uy = b.y - a.y, len2 = ux * ux + uy * uy;
    double s = len2 > 0 ? ((q.x - a.x) * ux + (q.y - a.y) * uy) / len2 : 0.0;
    s = std::max(0.0, std::min(1.0, s));
    const double dx = q.x - (a.x + ux * s), dy = q.y - (a.y + uy * s);
    best = std::min(best, dx * dx + dy * dy);
  }
  return best;
}

}  // namespace

// A sheet of n x n quads over [0, 1]^2 in one face whose trimming loop closes onto itself along
// x = 0 and x = 1 in many short segments (a cylinder band), with the two other sides bordering
// nothing, a segment of weight 0 and one long diagonal. The points of the first and last columns
// sit at 0, 0.9e-4 or 1.1e-4 off the seam. The trim borders found must be exactly the regular edges
// whose two ends lie within 1e-4 of a self-bordering segment, by a plain distance test.
TEST(BoundaryLoopsProperty, LongTrimLoopsGiveThePlainDistanceResult) {
  using orb::math::Vec2;
  const unsigned n = 40, pieces = 60;
  std::mt19937 rng(5);
  std::vector<Vec3f> points;
  std::vector<Vec2f> uvs;
  const float offsets[3] = {0.0f, 0.9e-4f, 1.1e-4f};
  for (unsigned j = 0; j <= n; ++j)
    for (unsigned i = 0; i <= n; ++i) {
      float u = float(i) / float(n);
      const float v = float(j) / float(n);
      if (i == 0) u += offsets[rng() % 3];
      if (i == n) u -= offsets[rng() % 3];
      points.push_back(Vec3f(float(i), float(j), 0));
      uvs.push_back(Vec2f(u, v));
    }
  std::vector<Vec3u> triangles;
  auto pid = [=](unsigned i, unsigned j) { return j * (n + 1) + i; };
  for (unsigned j = 0; j < n; ++j)
    for (unsigned i = 0; i < n; ++i) {
      triangles.push_back(Vec3u(pid(i, j), pid(i + 1, j), pid(i + 1, j + 1)));
      triangles.push_back(Vec3u(pid(i, j), pid(i + 1, j + 1), pid(i, j + 1)));
    }
  auto m = makeMesh(points, triangles);
  std::vector<Vec3u> corners;
  for (const Vec3u& t : triangles) corners.push_back(t);  // one texture coordinate per point
  setUVs(*m, 0, uvs, corners);
  m->createTriangleFaceIdxArray();
  for (unsigned t : m->triangles()) m->setTriangleFaceIdx(t, 0);

  orb::geometry::Body body;
  auto* loop = body.addFace()->addTrimmingLoop();
  std::vector<orb::geometry::Face::TrimLoopSegment*> left, right;
  for (unsigned k = 0; k < pieces; ++k) {
    const double y0 = double(k) / pieces, y1 = double(k + 1) / pieces;
    left.push_back(loop->addSegment({Vec2<double>(0, y0), Vec2<double>(0, y1)}));
    right.push_back(loop->addSegment({Vec2<double>(1, y1), Vec2<double>(1, y0)}));
  }
  for (unsigned k = 0; k < pieces; ++k) {
    left[k]->setNeighbor(right[k]);
    right[k]->setNeighbor(left[k]);
  }
  loop->addSegment({Vec2<double>(0, 0), Vec2<double>(1, 0)});  // borders nothing
  loop->addSegment({Vec2<double>(1, 1), Vec2<double>(0, 1)});
  // Weight 0 at one end and a long diagonal, each its own neighbour.
  auto* weighted = loop->addSegment({{0.5, 0.0, 1.0}, {0.5, 1.0, 0.0}}, {0.0, 1.0});
  weighted->setNeighbor(weighted);
  auto* diagonal = loop->addSegment({Vec2<double>(0, 0), Vec2<double>(1, 1)});
  diagonal->setNeighbor(diagonal);

  auto seams = std::make_shared<orbRawMeshTools::SeamMap>();
  orbRawMeshTools::collectFaceBoundaryEdges(m, 0, seams, false, &body);

  std::vector<const orb::geometry::Face::TrimLoopSegment*> selfBordering(left.begin(), left.end());
  selfBordering.insert(selfBordering.end(), right.begin(), right.end());
  selfBordering.push_back(weighted);
  selfBordering.push_back(diagonal);
  auto onSeam = [&](const Vec2f& uv) {
    for (const auto* seg : selfBordering)
      if (polylineDistSq(*seg, Vec2<double>(uv.x, uv.y)) < 1e-8) return true;
    return false;
  };
  std::set<unsigned> expected, found;
  unsigned onLeftOrRight = 0;
  for (unsigned t : m->triangles())
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned e = 3 * t + c;
      if (!m->regularEdge(e)) continue;
      if (onSeam(m->edgeStartTexCoord(e, 0)) && onSeam(m->edgeEndTexCoord(e, 0))) {
        expected.insert(e);
        const Vec2f a = m->edgeStartTexCoord(e, 0);
        if (a.x < 0.01f || a.x > 0.99f) ++onLeftOrRight;
      }
    }
  for (const auto& kv : *seams) found.insert(kv.first);
  EXPECT_EQ(found, expected);
  EXPECT_GT(onLeftOrRight, 0u);  // the seam columns do take part
}
