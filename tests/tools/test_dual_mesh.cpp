// Dual mesh, homotopy bases and the shortest non-separating loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <tuple>
#include <vector>

#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "common/TopologyChecks.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/DualMesh.h"
#include "orbuv/tools/ShortestPaths.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "tools/ShortestPathSearch.h"

namespace {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::IUVMesh;
using orb::uv::UnwrapProgressReporter;
using orb::uv::UVMesh;
namespace utils = orb::uv::utils;
using Loops = std::vector<std::vector<unsigned>>;
using Vec3f = orb::math::Vec3<float>;

// A mesh with its dual and the arrays the basis functions work in.
struct DualSetup {
  std::shared_ptr<UVMesh> mesh;
  std::shared_ptr<IUVMesh> dual;
  // Maps each triangle of the mesh to the id of its centre point in the dual mesh; createDualMesh
  // fills it.
  std::map<unsigned, unsigned> map;
  explicit DualSetup(const std::shared_ptr<RawMesh>& raw) : mesh(orb::test::wrap(raw)) {
    dual = utils::createDualMesh(mesh, map, nullptr);
    // The mesh arrays hold the distances and predecessors of the primal tree, the dual ones the
    // edge weights and predecessors of the cotree.
    mesh->createPointGeodesicValue();
    mesh->createPointPredecessor();
    dual->createEdgeWeights();
    dual->createPointPredecessor();
  }
  // Every half-edge of the listed triangles, or of all triangles.
  BitField allowed(const std::vector<unsigned>& triangles = {}) const {
    // Half-edge ids run up to and including maxEdgeId(), hence the extra bit.
    BitField bits(std::size_t(mesh->maxEdgeId()) + 1);
    if (triangles.empty()) {
      bits.setAll();
    } else {
      for (unsigned t : triangles)
        for (unsigned k = 0; k < 3; ++k) bits.set(3 * t + k);
    }
    return bits;
  }
};

std::vector<unsigned> allTriangles(const IRawMesh& m) {
  std::vector<unsigned> out;
  for (unsigned t : m.triangles()) out.push_back(t);
  return out;
}

// A loop is a closed walk: every point is met by an even number of its half-edges.
bool isClosedWalk(const IRawMesh& m, const std::vector<unsigned>& loop) {
  // An empty loop would pass the parity test below, so it is refused first.
  if (loop.empty()) return false;
  std::map<unsigned, unsigned> degree;
  for (unsigned h : loop) {
    // Each half-edge counts at both its ends, so a triangle's three edges give every corner the
    // degree 2. A stretch walked to the root and back is listed twice and keeps the degrees even.
    // Only parity is tested, not whether the edges hang together.
    ++degree[m.edgeStart(h)];
    ++degree[m.edgeEnd(h)];
  }
  for (const auto& [p, d] : degree)
    if (d % 2) return false;
  return true;
}

std::vector<unsigned> concat(const Loops& loops) {
  std::vector<unsigned> all;
  for (const auto& l : loops) all.insert(all.end(), l.begin(), l.end());
  return all;
}

double length3D(const IRawMesh& m, const std::vector<unsigned>& loop) {
  double s = 0.0;
  // An edge listed twice counts twice.
  for (unsigned h : loop) s += m.edgeVector(h).length();
  return s;
}

// ---- the dual mesh --------------------------------------------------------------------------------

TEST(DualMesh, ClosedMeshGetsACentrePerTriangleAndADualEdgePerEdge) {
  auto raw = orb::test::octahedron();
  auto mesh = orb::test::wrap(raw);
  std::map<unsigned, unsigned> map;
  auto dual = utils::createDualMesh(mesh, map, nullptr);
  ASSERT_TRUE(dual);
  // An octahedron has 6 points, 12 edges and 8 triangles. Its dual has 6 + 8 = 14 points and two
  // triangles per edge, which is 24 or 3 * T.
  const unsigned V = mesh->numPoints(), T = mesh->numTriangles();
  EXPECT_EQ(dual->numPoints(), V + T);
  EXPECT_EQ(dual->numTriangles(), 3 * T);
  EXPECT_EQ(mesh->numTriangles(), T) << "the mesh itself is left alone";
  ASSERT_EQ(map.size(), T);

  std::set<unsigned> centres;
  for (const auto& [t, c] : map) {
    centres.insert(c);
    const auto& tr = mesh->triangle(t);
    const Vec3f centroid = (mesh->point(tr.x) + mesh->point(tr.y) + mesh->point(tr.z)) / 3.0f;
    EXPECT_LT((dual->point(c) - centroid).length(), 1e-6f);
    EXPECT_GE(c, V) << "the mesh's points keep their ids";
  }
  // No two triangles share a centre.
  EXPECT_EQ(centres.size(), T);
  // Every edge of the mesh is crossed by a dual edge joining the centres of its two triangles, and
  // no two of the mesh's own points stay joined.
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) {
      // The twin's id divided by 3 is the triangle across the edge, whose centre the dual edge
      // must lead to.
      const unsigned e = 3 * t + k, g = mesh->neighbor(e);
      ASSERT_TRUE(IRawMesh::regularNeighbor(g));
      EXPECT_NE(dual->findEdge(map[t], map[g / 3]), kInvalidId);
      EXPECT_EQ(dual->findEdge(mesh->edgeStart(e), mesh->edgeEnd(e)), kInvalidId);
    }
  // Each dual triangle holds one dual edge and two spokes to one of the mesh's points; the dual is
  // closed and manifold.
  for (unsigned t : dual->triangles()) {
    unsigned numCentres = 0;
    for (unsigned k = 0; k < 3; ++k) {
      numCentres += centres.count(dual->triangle(t)[k]);
      EXPECT_TRUE(dual->regularEdge(3 * t + k));
    }
    EXPECT_EQ(numCentres, 2u);
  }
}

TEST(DualMesh, BoundaryEdgesStayBetweenTheMeshPoints) {
  auto raw = orb::test::makeGrid(3, 2).mesh;
  auto mesh = orb::test::wrap(raw);
  std::map<unsigned, unsigned> map;
  auto dual = utils::createDualMesh(mesh, map, nullptr);
  ASSERT_TRUE(dual);
  unsigned boundary = 0, kept = 0;
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      if (!mesh->boundaryEdge(e)) continue;
      ++boundary;
      const unsigned d = dual->findEdge(mesh->edgeStart(e), mesh->edgeEnd(e));
      // An edge is counted if the dual still joins its two points and has it on the border; the
      // first condition keeps kInvalidId from being asked about.
      kept += d != kInvalidId && dual->boundaryEdge(d);
    }
  // A grid of 3 x 2 cells has 2 * (3 + 2) = 10 border edges.
  EXPECT_EQ(boundary, 10u);
  EXPECT_EQ(kept, boundary);
}

TEST(DualMesh, ReportsOneStepPer200TrianglesAndStopsWhenCancelled) {
  // 15 x 15 cells = 450 triangles: range 3, steps at triangles 0, 200, 400 and one at the end.
  auto mesh = orb::test::wrap(orb::test::makeGrid(15, 15).mesh);
  ASSERT_EQ(mesh->numTriangles(), 450u);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  unsigned asked = 0;
  reporter->cancelCallback = [&] {
    ++asked;
    return false;
  };
  std::map<unsigned, unsigned> map;
  EXPECT_TRUE(utils::createDualMesh(mesh, map, reporter));
  EXPECT_EQ(reporter->currentRange(), 3u);
  EXPECT_EQ(asked, 4u);

  // The first question comes at triangle 0, the fourth after all triangles are done. Cancelling at
  // that last step still has to return no mesh.
  for (unsigned cancelAt : {1u, 4u}) {
    auto cancelling = std::make_shared<UnwrapProgressReporter>();
    unsigned n = 0;
    cancelling->cancelCallback = [&] { return ++n == cancelAt; };
    std::map<unsigned, unsigned> m2;
    EXPECT_FALSE(utils::createDualMesh(mesh, m2, cancelling)) << cancelAt;
  }
  EXPECT_FALSE(utils::createDualMesh(nullptr, map, nullptr));
}

// ---- homotopy bases --------------------------------------------------------------------------------

TEST(HomotopyBasis, TorusLoopsComeInPairsAndOpenItIntoADisc) {
  DualSetup s(orb::test::torus(24, 12));
  const BitField allowed = s.allowed();
  for (unsigned root : {0u, 77u, 200u}) {
    Loops loops;
    std::vector<float> lengths;
    const double total = utils::computeHomotopyBasis(s.mesh, s.dual, s.map, root, allowed, loops, lengths);
    // A torus has two edges that belong to neither tree nor cotree. Each is met from both of its
    // half-edges, so four loops come out.
    ASSERT_EQ(loops.size(), 4u) << "root " << root;
    ASSERT_EQ(lengths.size(), loops.size());
    float sum = 0.0f;
    for (float l : lengths) sum += l;
    // The return value is the sum of the loop lengths, here added up in float as well before
    // comparing.
    EXPECT_FLOAT_EQ(float(total), sum);
    for (std::size_t i = 0; i < loops.size(); ++i) {
      EXPECT_TRUE(isClosedWalk(*s.mesh, loops[i]));
      EXPECT_GT(lengths[i], 0.0f);
      EXPECT_LT(lengths[i], FLT_MAX);
      // One loop alone leaves the torus in one piece (an annulus).
      const auto top = orb::test::cutTopology(*s.mesh, allTriangles(*s.mesh), loops[i]);
      EXPECT_EQ(top.components, 1u);
      EXPECT_EQ(top.euler, 0);
    }
    // Pairs: one loop from each half-edge of an edge, with the same length.
    std::map<std::pair<unsigned, unsigned>, std::vector<float>> byEdge;
    for (std::size_t i = 0; i < loops.size(); ++i) {
      // A loop ends with the half-edge that closes it, the one outside both trees. Ordering it and
      // its twin by id gives both loops of a pair the same key.
      const unsigned e = loops[i].back(), g = s.mesh->neighbor(e);
      byEdge[{std::min(e, g), std::max(e, g)}].push_back(lengths[i]);
    }
    EXPECT_EQ(byEdge.size(), 2u);
    for (const auto& [edge, pair] : byEdge) {
      ASSERT_EQ(pair.size(), 2u);
      EXPECT_EQ(pair[0], pair[1]);
    }
    // Cut along all of them, the torus is a disc.
    const auto top = orb::test::cutTopology(*s.mesh, allTriangles(*s.mesh), concat(loops));
    EXPECT_EQ(top.components, 1u);
    // One piece with Euler number 1 is a disc. The uncut torus has 0, as has the annulus left by a
    // single loop.
    EXPECT_EQ(top.euler, 1) << "root " << root;
  }
}

TEST(HomotopyBasis, ConsecutiveRootsGiveTheSameNumberOfLoops) {
  // Each root starts from reset trees: an earlier root's predecessors would turn non-tree edges into
  // tree edges and lose loops.
  DualSetup s(orb::test::torus(20, 10));
  const BitField allowed = s.allowed();
  // Over 200 points this tries the roots 0, 37, 74, 111, 148 and 185 on the same arrays.
  for (unsigned root = 0; root < s.mesh->numPoints(); root += 37) {
    Loops loops;
    std::vector<float> lengths;
    utils::computeHomotopyBasis(s.mesh, s.dual, s.map, root, allowed, loops, lengths);
    EXPECT_EQ(loops.size(), 4u) << "root " << root;
  }
}

TEST(HomotopyBasis, DiscsAndSpheresHaveNone) {
  for (auto raw : {orb::test::makeGrid(6, 5).mesh, orb::test::octahedron(), orb::test::holedPlate(0, 2)}) {
    DualSetup s(raw);
    const BitField allowed = s.allowed();
    // The outputs are filled beforehand to show that they are emptied, not just left without
    // additions.
    Loops loops{{1, 2}};
    std::vector<float> lengths{1.0f};
    EXPECT_EQ(utils::computeHomotopyBasis(s.mesh, s.dual, s.map, 0, allowed, loops, lengths), 0.0);
    EXPECT_TRUE(loops.empty());
    EXPECT_TRUE(lengths.empty());
    utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, allowed, loops);
    EXPECT_TRUE(loops.empty());
    std::vector<unsigned> loop{5};
    utils::computeShortestNonSeparatingLoop(s.mesh, s.dual, s.map, allowed, loop);
    EXPECT_TRUE(loop.empty());
  }
}

TEST(HomotopyBasis, ShortestBasisOfAPlateWithTwoHolesOpensItIntoADisc) {
  DualSetup s(orb::test::holedPlate(2, 2));
  // In a closed triangle mesh every edge has two triangles, so E = 3T / 2 and V - E + T becomes V
  // - T / 2. That equals 2 - 2g, which is -2 for genus 2. The casts keep the unsigned subtraction
  // from wrapping.
  ASSERT_EQ(long(s.mesh->numPoints()) - long(s.mesh->numTriangles()) / 2, -2) << "genus 2";
  Loops loops;
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, s.allowed(), loops);
  // Genus 2 leaves 2 * 2 = 4 edges outside the trees, and each gives two loops.
  ASSERT_EQ(loops.size(), 8u);
  for (const auto& l : loops) EXPECT_TRUE(isClosedWalk(*s.mesh, l));
  const auto top = orb::test::cutTopology(*s.mesh, allTriangles(*s.mesh), concat(loops));
  EXPECT_EQ(top.components, 1u);
  EXPECT_EQ(top.euler, 1);
}

TEST(HomotopyBasis, TorusInTheSecondComponentIsOpened) {
  auto first = orb::test::holedPlate(0, 2);
  auto second = orb::test::torus(16, 8);
  DualSetup s(orb::test::disjointUnion(*first, *second));
  std::vector<unsigned> torusTriangles;
  // The union lists the triangles of the second mesh after all slots of the first, so the torus
  // starts at first->triangleSlots().
  for (unsigned t = first->triangleSlots(); t < s.mesh->triangleSlots(); ++t) torusTriangles.push_back(t);
  // Only the bits of the torus are set. The chart is described by nothing else, so a suitable root
  // has to be found from them rather than by taking point 0.
  const BitField allowed = s.allowed(torusTriangles);

  Loops loops;
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, allowed, loops);
  ASSERT_EQ(loops.size(), 4u);
  for (unsigned h : concat(loops)) EXPECT_GE(h / 3, first->triangleSlots());
  const auto top = orb::test::cutTopology(*s.mesh, torusTriangles, concat(loops));
  EXPECT_EQ(top.components, 1u);
  EXPECT_EQ(top.euler, 1);

  std::vector<unsigned> loop;
  utils::computeShortestNonSeparatingLoop(s.mesh, s.dual, s.map, allowed, loop);
  EXPECT_TRUE(isClosedWalk(*s.mesh, loop));
}

TEST(HomotopyBasis, PartsTheRootDoesNotReachGiveNoLoops) {
  // Two tori in one chart: from a root on the first, the second is never reached; its loops would
  // be infinitely long and give none.
  auto a = orb::test::torus(12, 6);
  DualSetup s(orb::test::disjointUnion(*a, *orb::test::torus(12, 6)));
  // One root lies on each torus. The points of the second follow those of the first, so the second
  // root is its fourth point.
  for (unsigned root : {0u, a->pointSlots() + 3}) {
    Loops loops;
    std::vector<float> lengths;
    utils::computeHomotopyBasis(s.mesh, s.dual, s.map, root, s.allowed(), loops, lengths);
    ASSERT_EQ(loops.size(), 4u);
    const bool first = root < a->pointSlots();
    // The triangle id tells which torus a half-edge belongs to, and all loops must lie on the one
    // that holds the root.
    for (unsigned h : concat(loops)) EXPECT_EQ(h / 3 < a->triangleSlots(), first);
    for (float l : lengths) EXPECT_LT(l, FLT_MAX);
  }
}

TEST(HomotopyBasis, ChartInsideALargerMeshIsOpenedAlone) {
  // The torus's triangles around one tube section are left out: the chart is a torus minus a band,
  // an annulus: its loops (if any) stay inside it, and none of its edges to the band is cut.
  DualSetup s(orb::test::torus(24, 8));
  std::vector<unsigned> chart;
  // With two triangles per cell and 8 cells per ring, t / 2 / 8 is the ring. Triangle 64 is the
  // first one kept, so 64 of 384 are left out.
  for (unsigned t : s.mesh->triangles())
    if (t / 2 / 8 >= 4) chart.push_back(t);  // rings 4..23 of 24
  const BitField allowed = s.allowed(chart);
  Loops loops;
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, allowed, loops);
  for (unsigned h : concat(loops)) EXPECT_TRUE(allowed.test(h));
}

TEST(HomotopyBasis, FewerThanTenPointsStillEnds) {
  DualSetup s(orb::test::torus(3, 3, 1.0f, 0.4f));
  ASSERT_EQ(s.mesh->numPoints(), 9u);
  Loops loops;
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, s.allowed(), loops);
  EXPECT_FALSE(loops.empty());
  std::vector<unsigned> loop;
  utils::computeShortestNonSeparatingLoop(s.mesh, s.dual, s.map, s.allowed(), loop);
  EXPECT_FALSE(loop.empty());
}

TEST(HomotopyBasis, ShortestNonSeparatingLoopGoesRoundTheTube) {
  // R = 1, r = 0.3: round the tube is about 1.9, round the hole at least 2 pi (R - r) = 4.4.
  DualSetup s(orb::test::torus(40, 12, 1.0f, 0.3f));
  std::vector<unsigned> loop;
  utils::computeShortestNonSeparatingLoop(s.mesh, s.dual, s.map, s.allowed(), loop);
  ASSERT_TRUE(isClosedWalk(*s.mesh, loop));
  // The limit lies between the two lengths: a loop round the tube has room to zigzag over the
  // mesh, while one round the hole is too long to pass.
  EXPECT_LT(length3D(*s.mesh, loop), 3.0);
  const auto top = orb::test::cutTopology(*s.mesh, allTriangles(*s.mesh), loop);
  // A separating loop would leave two components; one piece with Euler number 0 is the annulus
  // that a non-separating loop leaves.
  EXPECT_EQ(top.components, 1u);
  EXPECT_EQ(top.euler, 0);
}

TEST(HomotopyBasis, TreesAreLeftInTheArrays) {
  DualSetup s(orb::test::torus(12, 6));
  Loops loops;
  std::vector<float> lengths;
  const unsigned root = 5;
  utils::computeHomotopyBasis(s.mesh, s.dual, s.map, root, s.allowed(), loops, lengths);
  // The root is the one point with distance 0 by definition and without a predecessor; the loop
  // below skips it for that reason.
  EXPECT_EQ(s.mesh->getPointGeodesicValue(root), 0.0f);
  EXPECT_EQ(s.mesh->getPointPredecessor(root), kInvalidId);
  for (unsigned p : s.mesh->points()) {
    if (p == root) continue;
    const unsigned q = s.mesh->getPointPredecessor(p);
    ASSERT_NE(q, kInvalidId);
    // Distances may not shrink on the way from the root outwards. Equal values are allowed, since
    // an edge can weigh nothing.
    EXPECT_GE(s.mesh->getPointGeodesicValue(p), s.mesh->getPointGeodesicValue(q));
  }
  // Every centre has a cotree parent; the loop lengths are the negated dual weights.
  for (const auto& [t, c] : s.map) EXPECT_NE(s.dual->getPointPredecessor(c), kInvalidId);
  for (std::size_t i = 0; i < loops.size(); ++i) {
    // The closing half-edge and its twin give the two triangles, and the map their centres; the
    // dual edge between these carries the loop's length with its sign turned.
    const unsigned e = loops[i].back();
    const unsigned d = s.dual->findEdge(s.map[e / 3], s.map[s.mesh->neighbor(e) / 3]);
    EXPECT_FLOAT_EQ(lengths[i], float(-s.dual->getEdgeWeight(d)));
  }
}

TEST(HomotopyBasis, BadInputGivesNoLoops) {
  DualSetup s(orb::test::torus(8, 6));
  const BitField all = s.allowed();
  Loops loops;
  std::vector<float> lengths;
  // A missing mesh, a missing dual, an invalid root and a bit field without bits each have to end
  // with a total of 0 and no loops.
  EXPECT_EQ(utils::computeHomotopyBasis(nullptr, s.dual, s.map, 0, all, loops, lengths), 0.0);
  EXPECT_EQ(utils::computeHomotopyBasis(s.mesh, nullptr, s.map, 0, all, loops, lengths), 0.0);
  EXPECT_EQ(utils::computeHomotopyBasis(s.mesh, s.dual, s.map, kInvalidId, all, loops, lengths), 0.0);
  EXPECT_EQ(utils::computeHomotopyBasis(s.mesh, s.dual, s.map, 0, BitField(), loops, lengths), 0.0);
  EXPECT_TRUE(loops.empty());
  // Without a map there are no dual vertices, so no cotree and no loop.
  const std::map<unsigned, unsigned> none;
  EXPECT_EQ(utils::computeHomotopyBasis(s.mesh, s.dual, none, 0, all, loops, lengths), 0.0);
  EXPECT_TRUE(loops.empty());
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, none, all, loops);
  EXPECT_TRUE(loops.empty());
  // Without the arrays the loops are still found.
  auto bare = orb::test::wrap(orb::test::torus(8, 6));
  std::map<unsigned, unsigned> map;
  auto dual = utils::createDualMesh(bare, map, nullptr);
  // The bit field made for the other mesh fits here, because both are built from the same torus
  // and have the same half-edge ids.
  utils::computeShortestHomotopyBasis(bare, dual, map, all, loops);
  EXPECT_EQ(loops.size(), 4u);
}

TEST(HomotopyBasis, NonManifoldAndDegenerateTrianglesDoNotBreakIt) {
  // A torus with a fin: a third triangle on one of its edges, and a collapsed triangle.
  DualSetup s(orb::test::finnedTorus(10, 6, 3.0f));
  ASSERT_TRUE(s.dual);
  // How many loops such a mesh has is left open; what is asked is that each one found is a closed
  // walk.
  Loops loops;
  utils::computeShortestHomotopyBasis(s.mesh, s.dual, s.map, s.allowed(), loops);
  for (const auto& l : loops) EXPECT_TRUE(isClosedWalk(*s.mesh, l));
}

// ---- the construction over the whole dual mesh ------------------------------------------------------

// The tree-cotree basis over the whole mesh and the whole dual mesh, each step as written out for
// the library (primal tree, dual weights, Prim over every dual half-edge, loop edges, traces), with
// the trees reset per root. On a closed connected mesh the library's chart-confined form must agree.
struct WholeMeshBasis {
  // Loop i has the length at index i of the other list.
  Loops loops;
  std::vector<float> lengths;
};
WholeMeshBasis wholeMeshBasis(DualSetup& s, unsigned root) {
  IUVMesh& m = *s.mesh;
  IUVMesh& d = *s.dual;
  WholeMeshBasis out;
  for (unsigned p : m.points()) m.setPointPredecessor(p, kInvalidId);
  for (unsigned p : d.points()) d.setPointPredecessor(p, kInvalidId);
  BitField all(std::size_t(m.maxEdgeId()) + 1);
  all.setAll();
  // With every point as a target the search has to cover the whole mesh before it may stop.
  std::set<unsigned> targets;
  for (unsigned p : m.points()) targets.insert(p);
  // The distances and predecessors are written straight into the mesh's own arrays, so the getters
  // used below read the new tree.
  orbRawMeshTools::computeShortestPaths(s.mesh, {root}, targets, orbRawMeshTools::DihedralWeight,
                                        m.getPointGeodesicValueArrayID(), m.getPointPredecessorArrayID(), {},
                                        all, {}, nullptr);
  // An edge lies in the primal tree if one end is the other's predecessor. This reads nothing but
  // the predecessors, so entries from an earlier root would count as tree edges.
  auto tree = [&](unsigned u, unsigned v) {
    return m.getPointPredecessor(u) == v || m.getPointPredecessor(v) == u;
  };
  BitField dualAllowed(std::size_t(d.maxEdgeId()) + 1);
  dualAllowed.setAll();
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k, g = m.neighbor(e);
      if (!IRawMesh::regularNeighbor(g)) continue;
      // The twin runs the other way, so its start is the end of e.
      const unsigned u = m.edgeStart(e), v = m.edgeStart(g);
      // These are the two half-edges of the dual edge that crosses e, one for each direction. Both
      // always get the same treatment below.
      const unsigned ab = d.findEdge(s.map[t], s.map[g / 3]), ba = d.findEdge(s.map[g / 3], s.map[t]);
      if (!tree(u, v)) {
        if (ab == kInvalidId || ba == kInvalidId) continue;
        // The weight is the negated length of the loop from the root to u, over e to v and back.
        // With distances 2 and 2.5 and an edge weight of 0.5 it is -5. The smallest weight is
        // taken first, so the edges of long loops go into the cotree and those of short ones are
        // left over for the basis.
        const float w = -(m.getPointGeodesicValue(u) + m.getPointGeodesicValue(v) +
                          orbRawMeshTools::computeEdgeWeight(s.mesh, e));
        d.setEdgeWeight(ab, w);
        d.setEdgeWeight(ba, w);
      } else {
        // A dual edge that crosses a tree edge is closed to the cotree, so the two trees never use
        // the same edge.
        if (ab != kInvalidId) dualAllowed.unset(ab);
        if (ba != kInvalidId) dualAllowed.unset(ba);
      }
    }
  // Spokes weigh 0.
  std::set<unsigned> centres;
  for (const auto& [t, c] : s.map) centres.insert(c);
  for (unsigned t : d.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k;
      // A half-edge with at most one centre among its ends is a spoke. At weight 0 it comes after
      // the dual edges, whose weights are negated lengths.
      if (!(centres.count(d.edgeStart(h)) && centres.count(d.edgeEnd(h)))) d.setEdgeWeight(h, 0.0);
    }
  std::set<unsigned> unvisited;
  // Collects the points from which an allowed half-edge starts. The bits can also cover slots
  // without a valid triangle, so validity is checked before the start is read.
  for (std::size_t h = 0; h < dualAllowed.size(); ++h)
    if (dualAllowed[h] && d.isValidTriangle(unsigned(h / 3))) unvisited.insert(d.edgeStart(unsigned(h)));
  using Entry = std::pair<float, unsigned>;
  // std::greater puts the smallest weight on top, and among equal weights the smallest half-edge
  // id. This fixed order decides which edges enter the cotree on ties, and so which loops result.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  // Takes a point into the cotree and queues the allowed half-edges that lead from it to points
  // not yet taken.
  auto add = [&](unsigned v) {
    unvisited.erase(v);
    for (unsigned h : d.backRefs(v)) {
      if (!dualAllowed.test(h) || !unvisited.count(d.edgeEnd(h))) continue;
      queue.push({float(d.getEdgeWeight(h)), h});
      // The twin is queued as well, so an edge can come up in either direction. It needs no test
      // of its own, as both directions were closed together above.
      if (d.regularEdge(h)) queue.push({float(d.getEdgeWeight(d.neighbor(h))), d.neighbor(h)});
    }
  };
  // The set is ordered, so growth starts at the smallest id. Centres are numbered after the mesh's
  // own points, so the start, which gets no predecessor, is one of those points and every centre
  // can still get one.
  add(*unvisited.begin());
  while (!unvisited.empty() && !queue.empty()) {
    const unsigned h = queue.top().second;
    queue.pop();
    const unsigned a = d.edgeStart(h), b = d.edgeEnd(h);
    // The end not yet taken receives the other as predecessor. Where both were taken since the
    // entry was queued, neither branch applies and the entry is dropped; using it would close a
    // cycle.
    if (unvisited.count(b)) {
      d.setPointPredecessor(b, a);
      add(b);
    } else if (unvisited.count(a)) {
      d.setPointPredecessor(a, b);
      add(a);
    }
  }
  // The traces below stop at this one marked point, the root.
  BitField target(std::size_t(m.maxPointId()) + 1);
  target.set(root);
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k, g = m.neighbor(e);
      if (!IRawMesh::regularNeighbor(g)) continue;
      const unsigned u = m.edgeStart(e), v = m.edgeEnd(e);
      const unsigned a = s.map[t], b = s.map[g / 3];
      // Tree edges close no loop, and a point without a predecessor is either the root or was not
      // reached. The second group is only met when the tree test has already failed.
      if (tree(u, v) || m.getPointPredecessor(u) == kInvalidId || m.getPointPredecessor(v) == kInvalidId)
        continue;
      // Edges crossed by the cotree are left out too. What remains is in neither tree, and these
      // edges give the basis.
      if (d.getPointPredecessor(a) == b || d.getPointPredecessor(b) == a) continue;
      if (d.getPointPredecessor(a) == kInvalidId || d.getPointPredecessor(b) == kInvalidId) continue;
      // A takes the way from u to the root; B begins with e and then takes the way from v.
      std::vector<unsigned> A, B{e};
      orbRawMeshTools::tracePathToTargets(s.mesh, u, A, target, m.getPointPredecessorArrayID(), all);
      orbRawMeshTools::tracePathToTargets(s.mesh, v, B, target, m.getPointPredecessorArrayID(), all);
      // Appending B backwards gives u to root, root to v, and e as the last entry. If u reaches
      // the root over p and v reaches it directly, the loop is u-p, p-root, root-v, e. A stretch
      // shared by both ways is listed twice.
      A.insert(A.end(), B.rbegin(), B.rend());
      out.loops.push_back(A);
      const unsigned ab = d.findEdge(a, b);
      // Turning the sign of the dual weight gives the loop length back. It is measured in dihedral
      // weights, not as a distance in space.
      out.lengths.push_back(ab == kInvalidId ? FLT_MAX : float(-d.getEdgeWeight(ab)));
    }
  return out;
}

TEST(HomotopyBasis, AgreesWithTheWholeMeshFormOnClosedMeshes) {
  for (auto raw :
       {orb::test::torus(18, 9), orb::test::torus(7, 5, 1.0f, 0.5f), orb::test::holedPlate(2, 2)}) {
    DualSetup s(raw);
    const BitField allowed = s.allowed();
    for (unsigned root : {0u, 3u, 31u, 60u}) {
      // The smaller torus has 7 * 5 = 35 points, so root 60 does not exist there and is skipped.
      if (!s.mesh->isValidPoint(root)) continue;
      // Both forms work in the same arrays, one after the other. The expected loops and lengths
      // are copies, so the second run may overwrite the trees.
      const WholeMeshBasis expected = wholeMeshBasis(s, root);
      Loops loops;
      std::vector<float> lengths;
      utils::computeHomotopyBasis(s.mesh, s.dual, s.map, root, allowed, loops, lengths);
      // Loops are compared with their order and lengths without tolerance, so both forms have to
      // meet the edges in the same order and settle ties alike.
      EXPECT_EQ(loops, expected.loops) << "root " << root;
      EXPECT_EQ(lengths, expected.lengths) << "root " << root;
    }
  }
}

}  // namespace
