#include <gtest/gtest.h>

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
