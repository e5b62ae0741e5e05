/*
 * Cuts and merges the UV layouts of meshes loaded by name, checking that corners keep their
 * texture coordinate values and that their UV points still belong to their own mesh points. A
 * half-edge id is 3 * triangle + corner, so one id names both an edge and the corner it starts at.
 * Both tests record corner values in triangle order first, then walk the triangles in the same
 * order again, so the comparison relies on the triangle sequence staying unchanged.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/SplitIndices.h"
#include "polykit/WydUuid.h"

namespace {

using orb::geometry::kInvalidId;
using orb::geometry::RawMesh;
using orb::uv::Chart;
using orb::uv::IUVMesh;
using orb::uv::UVMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3u = orb::math::Vec3<unsigned>;

// Reads a mesh, gives it one texture coordinate per point (x, y) when it has none, builds the
// neighbour information. Null when the file is missing.
std::shared_ptr<RawMesh> load(const std::string& name) {
  auto mesh = orb::test::loadRawMesh(name);
  if (!mesh) return nullptr;
  // Corners that share a mesh point share one coordinate id here, so a generated layout starts
  // without seams and the only UV cuts are the ones a test makes.
  if (!mesh->hasTexCoords(0)) {
    std::map<unsigned, unsigned> ids;
    for (unsigned p : mesh->points())
      ids[p] = mesh->addTexCoord(Vec2f(mesh->point(p).x, mesh->point(p).y), 0);
    for (unsigned t : mesh->triangles()) {
      const Vec3u& tr = mesh->triangle(t);
      mesh->setTexCoordIndices(t, Vec3u(ids[tr.x], ids[tr.y], ids[tr.z]), 0, false);
    }
  }
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

// Every half-edge of the first n valid triangles (a ragged region boundary full of split points).
std::vector<unsigned> regionCut(const orb::geometry::IRawMesh& mesh, unsigned n) {
  std::vector<unsigned> cut;
  for (unsigned t : mesh.triangles()) {
    // The test comes before the decrement: n = 0 gives an empty cut, and a mesh with fewer than n
    // triangles simply ends the loop.
    if (n-- == 0) break;
    for (unsigned k = 0; k < 3; ++k) {
      cut.push_back(3 * t + k);
      const unsigned twin = mesh.neighbor(3 * t + k);
      // A neighbour value need not be a usable half-edge id, so it is checked before it goes in.
      // An edge between two region triangles can be reached from both, so the list may hold
      // duplicates.
      if (orb::geometry::IRawMesh::regularNeighbor(twin)) cut.push_back(twin);
    }
  }
  return cut;
}

class RealMeshSplit : public ::testing::TestWithParam<const char*> {};

TEST_P(RealMeshSplit, CutsKeepPositionsAndPointsOfUVPoints) {
  auto raw = load(GetParam());
  if (!raw) ORBUV_MESH_MISSING(GetParam());
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(raw));
  ASSERT_TRUE(mesh->createUVTriangles(0));
  std::vector<Vec2f> before;
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) before.push_back(mesh->edgeStartTexCoord(3 * t + k, 0));
  const unsigned uvPoints = mesh->numUVPoints();
  // A third of the triangles, at least one: 12 triangles give 4, while 2 would give 0 and an empty
  // cut without the max.
  const auto cut = regionCut(*mesh, std::max(1u, mesh->numTriangles() / 3));
  orb::uv::utils::splitEdges(mesh, cut, {}, 0);
  EXPECT_GE(mesh->numUVPoints(), uvPoints);
  std::size_t i = 0;
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k, ++i) {
      const unsigned e = 3 * t + k;
      // Compares values, not ids, since a cut may move a corner to a new coordinate at the same
      // position.
      EXPECT_EQ(mesh->edgeStartTexCoord(e, 0), before[i]);
      const unsigned uv = mesh->edgeUVPoint(e, 0);
      // Stops the test here, before an invalid id is used to look up a mesh point.
      ASSERT_NE(uv, kInvalidId);
      EXPECT_EQ(mesh->getPointOfUVPoint(uv), mesh->edgeStart(e));
    }
  // Joining the cut again keeps every corner on a UV point of its own mesh point.
  orb::uv::utils::mergeEdges(mesh, cut, 0);
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k)
      EXPECT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(3 * t + k, 0)), mesh->edgeStart(3 * t + k));

  // The split-index form on the same cut.
  const orb::geometry::ArrayContainer::ArrayID id(
      orb::geometry::WydUuid("{7A0D4E21-3B6C-4F19-8D2E-5C1B9A7E3F42}"), "TestRealSplitIndices", 1);
  // One unsigned per triangle corner; the array must be attached under this id before the split,
  // which finds it by the same id.
  raw->connectToTriangles(raw->createArray(orb::geometry::ArrayMemBase::UnsignedId, 3, nullptr, id));
  orbRawMeshTools::splitEdges(raw, cut, {}, 0, id);
}

TEST_P(RealMeshSplit, PerChartSplitAndMergeRoundTrip) {
  auto raw = load(GetParam());
  if (!raw) ORBUV_MESH_MISSING(GetParam());
  auto mesh = std::make_shared<UVMesh>(std::shared_ptr<orb::geometry::IRawMesh>(raw));
  ASSERT_TRUE(mesh->createUVTriangles(0));
  ASSERT_TRUE(mesh->createChartIdxArray(0));
  // Charts of consecutive triangle ids.
  std::vector<std::shared_ptr<Chart>> charts{std::make_shared<Chart>(0, mesh, 0)};
  // With 72 triangles each chart takes 10, and the last 2 go to an eighth chart; with fewer than 7
  // triangles each gets its own chart.
  const unsigned perChart = std::max(1u, mesh->numTriangles() / 7);
  for (unsigned t : mesh->triangles()) {
    // Chart 0 stays empty so that a chart's position in the vector equals its id, which the
    // charts[id] lookup below needs. The size check opens chart 1 for the first triangle.
    if (charts.size() == 1 || charts.back()->triangles.size() == perChart)
      charts.push_back(std::make_shared<Chart>(static_cast<unsigned>(charts.size()), mesh, 0));
    charts.back()->triangles.push_back(t);
    mesh->setChartIdx(t, 0, charts.back()->id);
  }
  std::vector<Vec2f> before;
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) before.push_back(mesh->edgeStartTexCoord(3 * t + k, 0));
  std::map<unsigned, std::shared_ptr<IUVMesh>> meshes;
  ASSERT_TRUE(orb::uv::utils::splitIntoMeshesPerChart(mesh, charts, meshes, {0}));
  for (auto& [id, m] : meshes) {
    ASSERT_EQ(m->numTriangles(), charts[id]->triangles.size());
    // Every per-chart mesh now calls its only chart 1, so the merge has to renumber: were the
    // index just copied, the triangles of chart 2 would come back as 1.
    for (unsigned t : m->triangles()) m->setChartIdx(t, 0, 1);
  }
  ASSERT_TRUE(orb::uv::utils::mergeChartMeshes(meshes, charts, mesh, 0, {}));
  // One chart per per-chart mesh, numbered on in map order: chart c keeps id c.
  for (const auto& c : charts)
    for (unsigned t : c->triangles) EXPECT_EQ(mesh->getChartIdx(t, 0), c->id);
  std::size_t i = 0;
  for (unsigned t : mesh->triangles())
    for (unsigned k = 0; k < 3; ++k, ++i) {
      const unsigned e = 3 * t + k;
      EXPECT_EQ(mesh->edgeStartTexCoord(e, 0), before[i]);
      EXPECT_EQ(mesh->getPointOfUVPoint(mesh->edgeUVPoint(e, 0)), mesh->edgeStart(e));
    }
}

INSTANTIATE_TEST_SUITE_P(Meshes, RealMeshSplit,
                         ::testing::Values("spot.obj", "faulty/double_sided.obj", "faulty/duplicate_edge.obj",
                                           "faulty/degenerate_edge.obj", "faulty/zero_area_face.obj",
                                           "faulty/zero_length_edge.obj", "faulty/cube.obj"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "faulty/cube.obj" becomes "faulty_cube_obj". Names must
                           // also stay distinct after the replacement.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
