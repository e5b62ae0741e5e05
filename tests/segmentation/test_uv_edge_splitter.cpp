#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/UVEditorEdgeSplitter.h"
#include "orbuv/tools/ChartMeshes.h"

namespace {

using namespace orb::test;
using orb::uv::orbUVEditorEdgeSplitter;
using orb::uv::UVMesh;

struct UVGrid {
  Grid grid;
  std::shared_ptr<UVMesh> mesh;
};

UVGrid makeUVGrid(unsigned nx, unsigned ny) {
  UVGrid g{makeGrid(nx, ny), nullptr};
  g.mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(g.grid.mesh));
  EXPECT_TRUE(g.mesh->createUVTriangles(0));
  return g;
}

std::set<unsigned> uvPointsAt(const UVMesh& m, unsigned point) {
  std::set<unsigned> uvs;
  for (unsigned c : m.backRefs(point)) uvs.insert(m.edgeUVPoint(c, 0));
  return uvs;
}

// After a cut along grid row `row`, every point of the row has one UV point and one texture
// coordinate per side, different across the sides, at unchanged positions.
void expectRowSeparated(const UVGrid& g, unsigned row, unsigned i0, unsigned i1) {
  const UVMesh& m = *g.mesh;
  for (unsigned i = i0; i <= i1; ++i) {
    const unsigned p = g.grid.point(i, row);
    std::set<unsigned> uvUp, uvDown, texUp, texDown;
    for (unsigned c : m.backRefs(p)) {
      const bool up = g.grid.centroid(c / 3).y > float(row);
      (up ? uvUp : uvDown).insert(m.edgeUVPoint(c, 0));
      (up ? texUp : texDown).insert(m.edgeStartTexCoordId(c, 0));
      EXPECT_EQ(m.edgeStartTexCoord(c, 0), Vec2f(float(i), float(row)));
      EXPECT_EQ(m.getPointOfUVPoint(m.edgeUVPoint(c, 0)), p);
    }
    ASSERT_EQ(uvUp.size(), 1u) << i;
    ASSERT_EQ(uvDown.size(), 1u) << i;
    EXPECT_NE(*uvUp.begin(), *uvDown.begin()) << i;
    ASSERT_EQ(texUp.size(), 1u) << i;
    ASSERT_EQ(texDown.size(), 1u) << i;
    EXPECT_NE(*texUp.begin(), *texDown.begin()) << i;
  }
}

TEST(UVEditorEdgeSplitter, BoundaryToBoundaryCutSeparatesTheSides) {
  UVGrid g = makeUVGrid(4, 4);
  const unsigned before = g.mesh->numUVPoints();
  orbUVEditorEdgeSplitter splitter(g.mesh, 0);
  EXPECT_TRUE(splitter.split(horizontalCut(g.grid, 2, 0, 4), {}));
  expectRowSeparated(g, 2, 0, 4);
  EXPECT_EQ(g.mesh->numUVPoints(), before + 5);
  EXPECT_TRUE(g.mesh->validateUVPoints(0));
  // Points off the cut keep their single UV point.
  EXPECT_EQ(uvPointsAt(*g.mesh, g.grid.point(2, 1)).size(), 1u);
  EXPECT_EQ(uvPointsAt(*g.mesh, g.grid.point(2, 3)).size(), 1u);
}

TEST(UVEditorEdgeSplitter, CutThroughTheInteriorSeparatesOnlyThePathPoints) {
  UVGrid g = makeUVGrid(4, 4);
  const unsigned before = g.mesh->numUVPoints();
  orbUVEditorEdgeSplitter splitter(g.mesh, 0);
  // An open path from (1, 2) to (3, 2): only its interior point (2, 2) has two listed half-edges.
  EXPECT_TRUE(splitter.split(horizontalCut(g.grid, 2, 1, 3), {}));
  expectRowSeparated(g, 2, 2, 2);
  EXPECT_EQ(uvPointsAt(*g.mesh, g.grid.point(1, 2)).size(), 1u);
  EXPECT_EQ(uvPointsAt(*g.mesh, g.grid.point(3, 2)).size(), 1u);
  EXPECT_EQ(g.mesh->numUVPoints(), before + 1);
}

TEST(UVEditorEdgeSplitter, SplittingAgainAddsNoUVPoint) {
  UVGrid g = makeUVGrid(3, 3);
  orbUVEditorEdgeSplitter splitter(g.mesh, 0);
  const auto cut = horizontalCut(g.grid, 1, 0, 3);
  EXPECT_TRUE(splitter.split(cut, {}));
  const unsigned after = g.mesh->numUVPoints();
  const unsigned texCoords = g.mesh->numTexCoords(0);
  EXPECT_TRUE(splitter.split(cut, {}));
  EXPECT_EQ(g.mesh->numUVPoints(), after);
  EXPECT_EQ(g.mesh->numTexCoords(0), texCoords);
}

TEST(UVEditorEdgeSplitter, EmptyListsChangeNothing) {
  UVGrid g = makeUVGrid(2, 2);
  const unsigned before = g.mesh->numUVPoints();
  std::vector<unsigned> uvs;
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) uvs.push_back(g.mesh->edgeUVPoint(e, 0));
  orbUVEditorEdgeSplitter splitter(g.mesh, 0);
  EXPECT_TRUE(splitter.split({}, {}));
  EXPECT_EQ(g.mesh->numUVPoints(), before);
  for (unsigned e = 0; e <= g.mesh->maxEdgeId(); ++e) EXPECT_EQ(g.mesh->edgeUVPoint(e, 0), uvs[e]);
}

TEST(UVEditorEdgeSplitter, RefusesUnitsItCannotCut) {
  // No UV triangles.
  Grid grid = makeGrid(2, 2);
  auto noUV = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
  EXPECT_FALSE(orbUVEditorEdgeSplitter(noUV, 0).split(horizontalCut(grid, 1, 0, 2), {}));
  EXPECT_FALSE(noUV->hasUVTriangles(0));
  EXPECT_FALSE(orbUVEditorEdgeSplitter(noUV, 9).split(horizontalCut(grid, 1, 0, 2), {}));
  EXPECT_FALSE(orbUVEditorEdgeSplitter(nullptr, 0).split({}, {}));

  // UV triangles but no texture coordinates in the unit.
  auto noTex = std::make_shared<UVMesh>(3);
  for (unsigned i = 0; i < 3; ++i) noTex->addPoint(Vec3f(float(i % 2), float(i / 2), 0));
  noTex->addTriangle(0, 1, 2);
  noTex->buildNeighborInfo(true, true);
  ASSERT_TRUE(noTex->createUVTriangles(1, true));
  ASSERT_FALSE(noTex->hasTexCoords(1));
  EXPECT_FALSE(orbUVEditorEdgeSplitter(noTex, 1).split({0, 1}, {}));
  EXPECT_EQ(noTex->numTexCoords(1), 0u);
}

// A 2 x 2 grid whose vertical middle line x = 1 is already a UV seam (the right half is shifted by
// 0.5 in u). Cutting the horizontal middle line crosses it at the centre, where each side of the
// new cut holds both old UV points: each gets its own new one.
TEST(UVEditorEdgeSplitter, FanCrossedByAnOldSeamGetsTwoNewUVPoints) {
  Grid grid = makeGrid(2, 2);
  RawMesh& m = *grid.mesh;
  std::map<unsigned, unsigned> rightCopy;  // point on x = 1 -> texture coordinate of the right side
  for (unsigned t = 0; t <= m.maxTriangleId(); ++t) {
    if (grid.centroid(t).x < 1.0f) continue;
    Vec3u ids = m.texCoordTriIndices(t, 0);
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned p = m.triangle(t)[k];
      const Vec3f& pos = m.point(p);
      if (pos.x == 1.0f) {
        if (!rightCopy.count(p)) rightCopy[p] = m.addTexCoord(Vec2f(pos.x + 0.5f, pos.y), 0);
        ids[k] = rightCopy[p];
      } else {
        m.setTexCoord(ids[k], Vec2f(pos.x + 0.5f, pos.y), 0);
      }
    }
    m.setTexCoordIndices(t, ids, 0, false);
  }
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
  ASSERT_TRUE(mesh->createUVTriangles(0));
  const unsigned centre = grid.point(1, 1);
  ASSERT_EQ(uvPointsAt(*mesh, centre).size(), 2u);
  std::vector<Vec2f> positions;
  for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) positions.push_back(mesh->edgeStartTexCoord(e, 0));

  orbUVEditorEdgeSplitter splitter(mesh, 0);
  EXPECT_TRUE(splitter.split(horizontalCut(grid, 1, 0, 2), {}));
  EXPECT_EQ(uvPointsAt(*mesh, centre).size(), 4u);
  // The four quadrants at the centre each have one UV point of their own.
  std::map<std::pair<bool, bool>, std::set<unsigned>> quadrants;
  for (unsigned c : mesh->backRefs(centre)) {
    const Vec3f q = grid.centroid(c / 3);
    quadrants[{q.x > 1.0f, q.y > 1.0f}].insert(mesh->edgeUVPoint(c, 0));
  }
  std::set<unsigned> all;
  for (const auto& [quadrant, uvs] : quadrants) {
    EXPECT_EQ(uvs.size(), 1u);
    all.insert(uvs.begin(), uvs.end());
  }
  EXPECT_EQ(all.size(), 4u);
  for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) EXPECT_EQ(mesh->edgeStartTexCoord(e, 0), positions[e]);
}

// Fans of many spokes cut along some of them (spoke s joins the centre and ring point s and lies
// between triangles s - 1 and s): at the centre two corners share a UV point exactly when no cut
// spoke lies between their triangles, at a cut spoke's ring point its two triangles get UV points of
// their own, elsewhere nothing changes; texture coordinate ids follow the UV points and every
// position stays where it was.
TEST(UVEditorEdgeSplitter, HighValenceFanSplitsIntoItsSectors) {
  struct Case {
    unsigned spokes;
    bool closed;
    unsigned every;  // cut every spoke whose number is a multiple of it (0: a random third)
  };
  std::mt19937 rng(3);
  for (const Case& c : {Case{800, true, 1}, Case{800, true, 0}, Case{600, false, 1}, Case{600, false, 0},
                        Case{900, true, 7}}) {
    const unsigned n = c.spokes, numTriangles = c.closed ? n : n - 1;
    auto raw = fan(n, c.closed);
    setSeamlessTexCoords(*raw, 0);
    auto mesh = wrap(raw);
    ASSERT_TRUE(mesh->createUVTriangles(0));
    std::vector<Vec2f> positions;
    for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) positions.push_back(mesh->edgeStartTexCoord(e, 0));

    // An open fan's first and last spokes are on the border: only inner spokes are cut there.
    std::vector<bool> cut(n, false);
    std::vector<unsigned> halfEdges;
    for (unsigned s = c.closed ? 0 : 1; s < (c.closed ? n : n - 1); ++s) {
      cut[s] = c.every ? s % c.every == 0 : rng() % 3 == 0;
      if (!cut[s]) continue;
      halfEdges.push_back(raw->findEdge(0, 1 + s));
      halfEdges.push_back(raw->findEdge(1 + s, 0));
    }
    ASSERT_GE(halfEdges.size(), 4u);
    orbUVEditorEdgeSplitter splitter(mesh, 0);
    ASSERT_TRUE(splitter.split(halfEdges, {}));
    ASSERT_TRUE(mesh->validateUVPoints(0));

    // The corner of triangle t at point p.
    auto corner = [&](unsigned t, unsigned p) {
      for (unsigned k = 0; k < 3; ++k)
        if (raw->triangle(t)[k] == p) return 3 * t + k;
      return kInvalidId;
    };
    // Whether a cut spoke lies between triangles i < j, going up from i (and, closed, also going
    // up from j around to i).
    std::vector<unsigned> cutsUpTo(n + 1, 0);
    for (unsigned s = 0; s < n; ++s) cutsUpTo[s + 1] = cutsUpTo[s] + (cut[s] ? 1 : 0);
    auto separated = [&](unsigned i, unsigned j) {
      const bool between = cutsUpTo[j + 1] - cutsUpTo[i + 1] > 0;
      const bool around = cutsUpTo[n] - (cutsUpTo[j + 1] - cutsUpTo[i + 1]) > 0;
      return c.closed ? between && around : between;
    };
    std::vector<unsigned> sample;
    for (unsigned t = 0; t < numTriangles; t += 1 + rng() % 9) sample.push_back(t);
    for (std::size_t x = 0; x < sample.size(); ++x)
      for (std::size_t y = x + 1; y < sample.size(); ++y) {
        const unsigned ci = corner(sample[x], 0), cj = corner(sample[y], 0);
        const bool same = mesh->edgeUVPoint(ci, 0) == mesh->edgeUVPoint(cj, 0);
        ASSERT_EQ(same, !separated(sample[x], sample[y])) << n << " " << sample[x] << " " << sample[y];
        ASSERT_EQ(same, mesh->edgeStartTexCoordId(ci, 0) == mesh->edgeStartTexCoordId(cj, 0));
      }
    std::set<unsigned> centre;
    for (unsigned t = 0; t < numTriangles; ++t) centre.insert(mesh->edgeUVPoint(corner(t, 0), 0));
    EXPECT_EQ(centre.size(), std::size_t(cutsUpTo[n] + (c.closed ? 0 : 1)));
    for (unsigned s = 0; s < n; ++s) {
      const unsigned before = s == 0 ? (c.closed ? n - 1 : kInvalidId) : s - 1;
      if (before == kInvalidId || s >= numTriangles) continue;
      const bool same = mesh->edgeUVPoint(corner(before, 1 + s), 0) == mesh->edgeUVPoint(corner(s, 1 + s), 0);
      EXPECT_EQ(same, !cut[s]) << n << " " << s;
    }
    for (unsigned e = 0; e <= mesh->maxEdgeId(); ++e) {
      ASSERT_EQ(mesh->edgeStartTexCoord(e, 0), positions[e]);
      ASSERT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e));
    }
  }
}

TEST(UVEditorEdgeSplitter, UtilsEntryPointsCutAndMergeAgain) {
  UVGrid g = makeUVGrid(4, 4);
  const auto cut = horizontalCut(g.grid, 2, 0, 4);
  orb::uv::utils::splitEdges(g.mesh, cut, {}, 0);
  expectRowSeparated(g, 2, 0, 4);
  // Joining the seam again leaves one UV point per point of the row and one texture coordinate.
  orb::uv::utils::mergeEdges(g.mesh, cut, 0);
  for (unsigned i = 0; i <= 4; ++i) {
    const unsigned p = g.grid.point(i, 2);
    EXPECT_EQ(uvPointsAt(*g.mesh, p).size(), 1u) << i;
    std::set<unsigned> tex;
    for (unsigned c : g.mesh->backRefs(p)) {
      tex.insert(g.mesh->edgeStartTexCoordId(c, 0));
      EXPECT_EQ(g.mesh->edgeStartTexCoord(c, 0), Vec2f(float(i), 2.0f));
    }
    EXPECT_EQ(tex.size(), 1u) << i;
  }
}

TEST(UVEditorEdgeSplitter, GroupPreservingSplitKeepsDuplicatesOfOneGroupTogether) {
  UVGrid g = makeUVGrid(3, 3);
  std::vector<unsigned> groupCalls;
  orb::uv::utils::splitEdgesPreservingTriangleGroup(g.mesh, horizontalCut(g.grid, 1, 0, 3), {}, 0,
                                                    [&](unsigned t) {
                                                      groupCalls.push_back(t);
                                                      return 0u;
                                                    });
  expectRowSeparated(g, 1, 0, 3);
  // A mesh without UV triangles is left alone, and the group function is not consulted.
  Grid grid = makeGrid(2, 2);
  auto noUV = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(grid.mesh));
  groupCalls.clear();
  orb::uv::utils::splitEdgesPreservingTriangleGroup(noUV, horizontalCut(grid, 1, 0, 2), {}, 0,
                                                    [&](unsigned t) {
                                                      groupCalls.push_back(t);
                                                      return 0u;
                                                    });
  EXPECT_TRUE(groupCalls.empty());
  EXPECT_FALSE(noUV->hasUVTriangles(0));
}

}  // namespace
