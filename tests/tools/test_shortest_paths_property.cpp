// The fan walk of the edge rings and the reusable search against plain transcriptions of the
// corner scan and of the ordered-set search with its +0.01 tentative marks, on random meshes with
// holes, fins and pinch points. Where the tentative marks work, both must agree exactly, down to
// the predecessors.

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "graph_test_meshes.h"
#include "orbuv/tools/ShortestPaths.h"
#include "tools/ShortestPathSearch.h"

using namespace graph_test;
namespace tools = orbRawMeshTools;

namespace {

// A random open mesh with a few fins (a third triangle on an edge) and pinch points (a triangle
// sharing one point only) added.
std::shared_ptr<RawMesh> randomRoughMesh(std::mt19937& rng) {
  auto base = randomOpenMesh(rng, 7, 6, 1.0f, 0.12f);
  std::vector<Vec3f> pts;
  for (unsigned p = 0; p < base->pointSlots(); ++p) pts.push_back(base->point(p));
  std::vector<Vec3u> tris;
  for (unsigned t = 0; t < base->triangleSlots(); ++t) tris.push_back(base->triangle(t));
  std::uniform_int_distribution<unsigned> pickT(0, unsigned(tris.size()) - 1);
  std::uniform_real_distribution<float> off(-0.5f, 0.5f);
  for (int k = 0; k < 3; ++k) {
    const Vec3u t = tris[pickT(rng)];
    pts.push_back(pts[t.x] + Vec3f(off(rng), off(rng), 1.0f));
    tris.push_back({t.x, t.y, unsigned(pts.size() - 1)});  // fin on the edge t.x-t.y
    pts.push_back(pts[t.z] + Vec3f(0.7f, off(rng), 0.5f));
    pts.push_back(pts[t.z] + Vec3f(off(rng), 0.7f, 0.5f));
    tris.push_back({t.z, unsigned(pts.size() - 2), unsigned(pts.size() - 1)});  // pinch at t.z
  }
  return makeMesh(pts, tris);
}

// The corner scan as described: every accepted corner restarts the scan from the first corner.
// Both passes start from the far point of e, and e itself counts as used from the start.
bool literalRing(const IRawMesh& m, std::vector<unsigned>& ring, unsigned e, bool atEnd) {
  ring.push_back(e);
  const unsigned z = atEnd ? m.edgeEnd(e) : m.edgeStart(e);
  const unsigned q0 = atEnd ? m.edgeStart(e) : m.edgeEnd(e);
  std::vector<unsigned> corners;
  for (unsigned b : m.backRefs(z)) corners.push_back(b);
  std::vector<bool> used(corners.size(), false);
  for (std::size_t i = 0; i < corners.size(); ++i)
    if (!atEnd && corners[i] == e) used[i] = true;
  for (int pass = 0; pass < 2; ++pass) {
    const std::size_t r0 = ring.size();
    unsigned q = q0;
    bool restart = true;
    while (restart) {
      restart = false;
      for (std::size_t i = 0; i < corners.size(); ++i) {
        if (used[i]) continue;
        const unsigned f = corners[i];
        if (m.edgeStart(f) == m.edgeEnd(f)) {
          used[i] = true;
          continue;
        }
        const unsigned p = m.edgeEnd(f);
        const unsigned h = pass == 0 ? m.findEdge(p, q) : m.findEdge(q, p);
        if (h == kInvalidId || m.edgeEnd(IRawMesh::nextEdge(h)) != z) continue;
        q = p;
        used[i] = true;
        if (pass == 0) {
          ring.push_back(f);
        } else {
          ring.insert(ring.begin() + long(r0), f);
          const unsigned in = IRawMesh::prevEdge(f);
          if (m.boundaryEdge(in)) {
            ring.insert(ring.begin() + long(r0), in);
            q = m.edgeStart(in);
          }
        }
        restart = true;
        break;
      }
    }
  }
  for (bool u : used)
    if (!u) return false;
  return true;
}

TEST(EdgeRingProperty, FanWalkEqualsTheCornerScan) {
  std::mt19937 rng(21);
  for (int round = 0; round < 12; ++round) {
    auto m = randomRoughMesh(rng);
    for (unsigned t = 0; t < m->triangleSlots(); ++t)
      for (unsigned c = 0; c < 3; ++c)
        for (bool atEnd : {false, true}) {
          const unsigned e = 3 * t + c;
          std::vector<unsigned> expected, actual;
          const bool expectedOk = literalRing(*m, expected, e, atEnd);
          const bool ok = tools::collectEdgeRing(m, actual, e, atEnd);
          EXPECT_EQ(ok, expectedOk) << "round " << round << " e " << e << " atEnd " << atEnd;
          EXPECT_EQ(actual, expected) << "round " << round << " e " << e << " atEnd " << atEnd;
        }
  }
}

// The ordered-set search as described, with the +0.01 tentative marks and predecessors reset for
// every point but the sources.
struct Literal {
  std::vector<float> dist;
  std::vector<unsigned> pred;
  bool ok = true;
};
Literal literalSearch(std::shared_ptr<RawMesh> m, const std::set<unsigned>& sources,
                      const std::set<unsigned>& targets, tools::EdgeWeightFunction mode,
                      const std::vector<unsigned>& seeds, const BitField& allowed) {
  Literal r;
  r.dist.assign(m->pointSlots(), FLT_MAX);
  r.pred.assign(m->pointSlots(), kInvalidId);
  for (unsigned s : sources) r.pred[s] = seeds[s];
  std::set<std::pair<float, unsigned>> queue;
  for (unsigned s : sources) queue.emplace(0.0f, s);
  std::set<unsigned> remaining = targets;
  while (!queue.empty() && !remaining.empty()) {
    const auto [d, v] = *queue.begin();
    queue.erase(queue.begin());
    if (d >= r.dist[v]) continue;
    r.dist[v] = d;
    remaining.erase(v);
    std::map<unsigned, float> scores;
    if (mode == tools::StraightnessBlend) {
      const unsigned arriving = m->findEdge(v, r.pred[v]);
      if (arriving == kInvalidId) continue;
      tools::computeStraightContinuationScores(m, arriving, scores, {}, false);
      if (scores.empty()) continue;
    }
    for (unsigned b : m->backRefs(v))
      for (int side = 0; side < 2; ++side) {
        const unsigned h = side == 0 ? b : IRawMesh::prevEdge(b);
        const unsigned u = side == 0 ? m->edgeEnd(b) : m->edgeStart(h);
        if (!allowed.test(h)) continue;
        float w = m->edgeVector(h).length();
        if (mode == tools::StraightnessBlend) {
          auto it = scores.find(h);
          if (it == scores.end()) continue;
          w = 0.1f * w + 0.9f * it->second;
        } else if (mode == tools::DihedralWeight) {
          w = tools::computeEdgeWeight(m, h);
        }
        const float candidate = d + w;
        if (r.dist[u] > candidate) {
          if (r.dist[u] > candidate + 0.01f) r.dist[u] = candidate + 0.01f;
          r.pred[u] = v;
          queue.emplace(candidate, u);
        }
      }
  }
  return r;
}

TEST(ShortestPathsProperty, SameDistancesAndPredecessorsAsTheOrderedSetSearch) {
  std::mt19937 rng(33);
  for (int round = 0; round < 24; ++round) {
    auto m = round % 3 == 0 ? randomRoughMesh(rng) : randomOpenMesh(rng, 9, 8, 1.0f, 0.1f);
    const auto mode = static_cast<tools::EdgeWeightFunction>(round % 3);
    std::uniform_int_distribution<unsigned> pick(0, m->maxPointId());
    std::set<unsigned> sources{pick(rng), pick(rng)}, targets{pick(rng), pick(rng), pick(rng)};
    // Predecessor seeds: a neighbour of each source (the arriving direction of the straight mode).
    std::vector<unsigned> seeds(m->pointSlots(), kInvalidId);
    for (unsigned s : sources)
      if (!m->backRefs(s).empty()) seeds[s] = m->edgeEnd(m->backRefs(s)[0]);
    BitField allowed = allEdges(*m);
    std::uniform_int_distribution<unsigned> pickH(0, m->triangleSlots() * 3 - 1);
    for (int k = 0; k < 15; ++k) allowed.unset(pickH(rng));

    const Literal expected = literalSearch(m, sources, targets, mode, seeds, allowed);
    ArrayContainer::ArrayID dist = makePointArray(*m, ArrayMemBase::Float);
    ArrayContainer::ArrayID pred = makePointArray(*m, ArrayMemBase::UnsignedId);
    for (unsigned p = 0; p < m->pointSlots(); ++p) setPointId(*m, pred, p, p % 3 ? seeds[p] : 12345u);
    for (unsigned s : sources) setPointId(*m, pred, s, seeds[s]);
    ASSERT_TRUE(tools::computeShortestPaths(m, sources, targets, mode, dist, pred, {}, allowed, {}, nullptr));
    for (unsigned p = 0; p < m->pointSlots(); ++p) {
      EXPECT_EQ(pointFloat(*m, dist, p), expected.dist[p]) << "round " << round << " point " << p;
      EXPECT_EQ(pointId(*m, pred, p), expected.pred[p]) << "round " << round << " point " << p;
    }
  }
}

TEST(ShortestPathsProperty, RepeatedSearchesOnOneStorageForgetTheEarlierOnes) {
  // Many small searches through the reused storage agree with fresh plain searches.
  std::mt19937 rng(8);
  auto m = randomOpenMesh(rng, 20, 20, 1.0f, 0.05f);
  const EdgeGraph graph(*m);
  std::uniform_int_distribution<unsigned> pick(0, m->maxPointId());
  tools::detail::PathSearch search(*m);
  for (int k = 0; k < 30; ++k) {
    const unsigned s = pick(rng), t = pick(rng);
    search.reset();
    search.addSource(s);
    search.addTarget(t);
    ASSERT_TRUE(search.run(tools::detail::CostModel{}, tools::detail::EdgeFilter{nullptr, true}, nullptr));
    const std::vector<float> expected = graph.distances(s);
    EXPECT_EQ(search.settled(t) ? search.distance(t) : FLT_MAX, expected[t]);
    for (unsigned p : search.touched()) {
      if (search.settled(p)) {
        EXPECT_EQ(search.distance(p), expected[p]);
      }
    }
    // An untouched point reads as unreached.
    for (unsigned p = 0; p < m->pointSlots(); ++p) {
      if (search.distance(p) == FLT_MAX) {
        EXPECT_EQ(search.predecessor(p), kInvalidId);
      }
    }
  }
}

}  // namespace
